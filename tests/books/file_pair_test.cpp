// Two files replaced together, with the host failing each call in turn: the
// pair ends both new or both as it was, and when even the undo fails the
// outcome says which file is which and where the old one is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "books/file_pair.h"
#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"

namespace closeout::testing {
namespace {

using Bytes = MemoryFileSystem::Bytes;

const Bytes kOldKey{'k'};
const Bytes kOldAge{'a'};
const Bytes kNewKey{'K', 'K'};
const Bytes kNewAge{'A', 'A'};

// What the outcome says of the pair.
enum class Shape { Replaced, Unchanged, Mixed };

Shape shapeOf(const PairOutcome& outcome) {
  if (outcome.ok()) return Shape::Replaced;
  return outcome.failure().mixed ? Shape::Mixed : Shape::Unchanged;
}

struct PairCase {
  const char* name;
  bool keyThere;  // S.KEY and S.AGE exist before
  bool ageThere;
  bool replace;
  std::vector<Fault> faults;
  Shape shape;
  // What S.KEY and S.AGE give afterwards: 'n' new, 'o' old, '-' no file.
  char keyAfter;
  char ageAfter;
  int errorCode;           // of the failure, 0 for none
  std::size_t leftBehind;  // files the outcome names as not deleted, or a flush that failed
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

const PairCase kCases[] = {
    {"BothReplaced", true, true, true, {}, Shape::Replaced, 'n', 'n', 0, 0},
    {"BothNew", false, false, false, {}, Shape::Replaced, 'n', 'n', 0, 0},
    {"KeyReplacedAgeNew", true, false, true, {}, Shape::Replaced, 'n', 'n', 0, 0},
    {"FirstRenameFails",
     true,
     true,
     true,
     {{HostOperation::Rename, 1, EIO, true}},
     Shape::Unchanged,
     'o',
     'o',
     EIO,
     0},
    {"SecondRenameFailsAndIsUndone",
     true,
     true,
     true,
     {{HostOperation::Rename, 2, EPERM, false}},
     Shape::Unchanged,
     'o',
     'o',
     EPERM,
     0},
    {"SecondNewNameFailsAndIsUndone",
     false,
     false,
     false,
     {{HostOperation::Rename, 2, EEXIST, false}},
     Shape::Unchanged,
     '-',
     '-',
     EEXIST,
     0},
    {"SecondRenameAndTheUndoFail",
     true,
     true,
     true,
     {{HostOperation::Rename, 2, EPERM, true}},
     Shape::Mixed,
     'n',
     'o',
     EPERM,
     0},
    {"SecondNewNameAndTheUndoFail",
     false,
     false,
     false,
     {{HostOperation::Rename, 2, EIO, true}},
     Shape::Mixed,
     'n',
     '-',
     EIO,
     0},
    {"AgeTakenWithoutReplace", false, true, false, {}, Shape::Unchanged, '-', 'o', EEXIST, 0},
    {"LookupFails",
     true,
     true,
     true,
     {{HostOperation::Lookup, 1, EIO, true}},
     Shape::Unchanged,
     'o',
     'o',
     EIO,
     0},
    {"OldFilesNotDeleted",
     true,
     true,
     true,
     {{HostOperation::Delete, 1, EBUSY, true}},
     Shape::Replaced,
     'n',
     'n',
     0,
     2},
    {"DirectoryNotSynced",
     true,
     true,
     true,
     {{HostOperation::Flush, 1, EIO, true}},
     Shape::Replaced,
     'n',
     'n',
     0,
     1},
    // Given up, the new files cannot be deleted: they stay, and the outcome names them.
    {"NewFilesNotDeletedAfterAFailedRename",
     true,
     true,
     true,
     {{HostOperation::Rename, 1, EIO, true}, {HostOperation::Delete, 1, EBUSY, true}},
     Shape::Unchanged,
     'o',
     'o',
     EIO,
     2},
    {"SecondNewFileNotDeletedWhenLeftMixed",
     true,
     true,
     true,
     {{HostOperation::Rename, 2, EPERM, true}, {HostOperation::Delete, 1, EBUSY, true}},
     Shape::Mixed,
     'n',
     'o',
     EPERM,
     1},
};

class ReplacePair : public ::testing::TestWithParam<PairCase> {};

TEST_P(ReplacePair, EndsBothNewOrBothOld) {
  const PairCase& c = GetParam();
  MemoryFileSystem memory;
  if (c.keyThere) memory.put("S.KEY", kOldKey);
  if (c.ageThere) memory.put("S.AGE", kOldAge);
  memory.put("S.KEY.new-1", kNewKey);
  memory.put("S.AGE.new-1", kNewAge);
  FaultyFileSystem host(memory, c.faults);

  const PairOutcome outcome =
      replaceFilePair(host, {"S.KEY.new-1", "S.KEY"}, {"S.AGE.new-1", "S.AGE"}, c.replace);

  EXPECT_EQ(shapeOf(outcome), c.shape);
  EXPECT_EQ(outcome.ok() ? 0 : outcome.failure().failure.errorCode, c.errorCode);
  const std::vector<HostFailure>& leftBehind =
      outcome.ok() ? outcome.value().leftBehind : outcome.failure().leftBehind;
  EXPECT_EQ(leftBehind.size(), c.leftBehind);
  auto after = [&](const char* path, const Bytes& oldBytes, const Bytes& newBytes) {
    if (!memory.has(path)) return '-';
    if (memory.contents(path) == newBytes) return 'n';
    return memory.contents(path) == oldBytes ? 'o' : '?';
  };
  EXPECT_EQ(after("S.KEY", kOldKey, kNewKey), c.keyAfter);
  EXPECT_EQ(after("S.AGE", kOldAge, kNewAge), c.ageAfter);

  // What is left beside the pair: an old file the mixed outcome names as kept,
  // and every file the outcome names as not deleted.
  std::vector<std::string> others;
  for (const auto& [path, bytes] : memory.files()) {
    if (path != "S.KEY" && path != "S.AGE") others.push_back(path);
  }
  std::vector<std::string> named;
  for (const HostFailure& left : leftBehind) {
    if (left.operation == HostOperation::Delete) named.push_back(left.path);
  }
  if (c.shape == Shape::Mixed) {
    const PairMixed& mixed = *outcome.failure().mixed;
    // The first name's old file is kept under the new file's name, when it had one.
    EXPECT_EQ(mixed.keptOldFirst, c.keyThere ? "S.KEY.new-1" : "");
    if (c.keyThere) {
      EXPECT_EQ(memory.contents("S.KEY.new-1"), kOldKey);
      named.push_back(mixed.keptOldFirst);
    }
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(others, named);
}

INSTANTIATE_TEST_SUITE_P(Faults, ReplacePair, ::testing::ValuesIn(kCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing
