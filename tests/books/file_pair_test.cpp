// Two files replaced together, with the host failing each call in turn: the
// pair ends both new or both as it was, and when even the undo fails the
// outcome says which file is which and where the old one is kept.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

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

struct PairCase {
  const char* name;
  bool keyThere;  // S.KEY and S.AGE exist before
  bool ageThere;
  bool replace;
  Fault fault;
  PairState state;
  // What S.KEY and S.AGE give afterwards: 'n' new, 'o' old, '-' no file.
  char keyAfter;
  char ageAfter;
  int errorCode;  // of the failure, 0 for none
  std::size_t leftBehind;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

const PairCase kCases[] = {
    {"BothReplaced", true, true, true, {}, PairState::Replaced, 'n', 'n', 0, 0},
    {"BothNew", false, false, false, {}, PairState::Replaced, 'n', 'n', 0, 0},
    {"KeyReplacedAgeNew", true, false, true, {}, PairState::Replaced, 'n', 'n', 0, 0},
    {"FirstRenameFails",
     true,
     true,
     true,
     {HostOperation::Rename, 1, EIO, true},
     PairState::Unchanged,
     'o',
     'o',
     EIO,
     0},
    {"SecondRenameFailsAndIsUndone",
     true,
     true,
     true,
     {HostOperation::Rename, 2, EPERM, false},
     PairState::Unchanged,
     'o',
     'o',
     EPERM,
     0},
    {"SecondNewNameFailsAndIsUndone",
     false,
     false,
     false,
     {HostOperation::Rename, 2, EEXIST, false},
     PairState::Unchanged,
     '-',
     '-',
     EEXIST,
     0},
    {"SecondRenameAndTheUndoFail",
     true,
     true,
     true,
     {HostOperation::Rename, 2, EPERM, true},
     PairState::Mixed,
     'n',
     'o',
     EPERM,
     0},
    {"SecondNewNameAndTheUndoFail",
     false,
     false,
     false,
     {HostOperation::Rename, 2, EIO, true},
     PairState::Mixed,
     'n',
     '-',
     EIO,
     0},
    {"AgeTakenWithoutReplace", false, true, false, {}, PairState::Unchanged, '-', 'o', EEXIST, 0},
    {"LookupFails",
     true,
     true,
     true,
     {HostOperation::Lookup, 1, EIO, true},
     PairState::Unchanged,
     'o',
     'o',
     EIO,
     0},
    {"OldFilesNotDeleted",
     true,
     true,
     true,
     {HostOperation::Delete, 1, EBUSY, true},
     PairState::Replaced,
     'n',
     'n',
     0,
     2},
    {"DirectoryNotSynced",
     true,
     true,
     true,
     {HostOperation::Flush, 1, EIO, true},
     PairState::Replaced,
     'n',
     'n',
     0,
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
  FaultyFileSystem host(memory, c.fault);

  const PairOutcome outcome =
      replaceFilePair(host, {"S.KEY.new-1", "S.KEY"}, {"S.AGE.new-1", "S.AGE"}, c.replace);

  EXPECT_EQ(outcome.state, c.state);
  EXPECT_EQ(outcome.failure ? outcome.failure->errorCode : 0, c.errorCode);
  EXPECT_EQ(outcome.leftBehind.size(), c.leftBehind);
  auto after = [&](const char* path, const Bytes& oldBytes, const Bytes& newBytes) {
    if (!memory.has(path)) return '-';
    if (memory.contents(path) == newBytes) return 'n';
    return memory.contents(path) == oldBytes ? 'o' : '?';
  };
  EXPECT_EQ(after("S.KEY", kOldKey, kNewKey), c.keyAfter);
  EXPECT_EQ(after("S.AGE", kOldAge, kNewAge), c.ageAfter);

  // What is left beside the pair: only an old file the outcome names.
  std::size_t others =
      memory.files().size() - (memory.has("S.KEY") ? 1 : 0) - (memory.has("S.AGE") ? 1 : 0);
  if (c.state == PairState::Mixed) {
    ASSERT_TRUE(outcome.undoFailure.has_value());
    // The first name's old file is kept under the new file's name, when it had one.
    EXPECT_EQ(outcome.keptOldFirst, c.keyThere ? "S.KEY.new-1" : "");
    if (c.keyThere) {
      EXPECT_EQ(memory.contents("S.KEY.new-1"), kOldKey);
    }
    EXPECT_EQ(others, c.keyThere ? 1u : 0u);
  } else {
    EXPECT_EQ(others, c.leftBehind == 2 ? 2u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ReplacePair, ::testing::ValuesIn(kCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing
