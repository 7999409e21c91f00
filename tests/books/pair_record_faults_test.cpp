// A pair replacement that keeps its record, with the host failing the calls
// that write the record, and the settling of a record found later with the
// host failing the calls that look at, rename and delete the files: what could
// not be done is said, and the names give the old pair or the new one, never a
// mix; a record is left only where the pair still needs settling.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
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
const Bytes kByHand{'x'};
const std::string kRecord = "set/replacing";

// A host that cannot give the record its owner, failing with errorCode.
class OwnerNotGiven : public FaultyFileSystem {
 public:
  OwnerNotGiven(HostFileSystem& target, std::vector<Fault> faults, int errorCode)
      : FaultyFileSystem(target, std::move(faults)), errorCode_(errorCode) {}

  HostResult<bool> giveOwnerOf(const std::string& like, const std::string& path) override {
    if (errorCode_ != 0) return HostFailure{HostOperation::Create, errorCode_, path};
    return FaultyFileSystem::giveOwnerOf(like, path);
  }

 private:
  int errorCode_;
};

// 'n' new, 'o' old, '-' none, '?' anything else.
char stateOf(const MemoryFileSystem& memory, const std::string& path, const Bytes& oldBytes,
             const Bytes& newBytes) {
  if (!memory.has(path)) return '-';
  if (memory.contents(path) == newBytes) return 'n';
  return memory.contents(path) == oldBytes ? 'o' : '?';
}

std::set<std::string> pathsOf(const MemoryFileSystem& memory) {
  std::set<std::string> paths;
  for (const auto& [path, bytes] : memory.files()) paths.insert(path);
  return paths;
}

struct RecordWriteCase {
  const char* name;
  std::vector<Fault> faults;
  int ownerError;  // of giving the record its owner, 0 for none
  bool replaced;
  int errorCode;  // of the failure, 0 for none
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const RecordWriteCase& c, std::ostream* out) { *out << c.name; }

class RecordNotWritten : public ::testing::TestWithParam<RecordWriteCase> {};

TEST_P(RecordNotWritten, LeavesTheOldPairAndNoRecord) {
  const RecordWriteCase& c = GetParam();
  MemoryFileSystem memory;
  memory.addDirectory("set");
  memory.put("S.KEY", kOldKey);
  memory.put("S.AGE", kOldAge);
  memory.put("S.KEY.new-1", kNewKey);
  memory.put("S.AGE.new-1", kNewAge);
  OwnerNotGiven host(memory, c.faults, c.ownerError);

  const PairOutcome outcome =
      replaceFilePair(host, {"S.KEY.new-1", "S.KEY"}, {"S.AGE.new-1", "S.AGE"}, true, kRecord, "p");

  ASSERT_EQ(outcome.ok(), c.replaced);
  const char expected = c.replaced ? 'n' : 'o';
  EXPECT_EQ(stateOf(memory, "S.KEY", kOldKey, kNewKey), expected);
  EXPECT_EQ(stateOf(memory, "S.AGE", kOldAge, kNewAge), expected);
  if (!c.replaced) {
    EXPECT_FALSE(outcome.failure().mixed);
    EXPECT_EQ(outcome.failure().failure.errorCode, c.errorCode);
    EXPECT_TRUE(outcome.failure().leftBehind.empty());
  }
  // Nothing else: no record, no draft of one, the new files given up deleted.
  EXPECT_EQ(pathsOf(memory), (std::set<std::string>{"S.AGE", "S.KEY"}));
}

const RecordWriteCase kRecordWrites[] = {
    // A host that lets nobody give files away keeps the record its maker's.
    {"OwnerRefused", {}, EPERM, true, 0},
    {"OwnerNotLearned", {}, EIO, false, EIO},
    {"OldFileNotOpened", {{HostOperation::Open, 1, EIO, true, "S.KEY"}}, 0, false, EIO},
    {"OldFileNotRead", {{HostOperation::Read, 1, EIO, true, "S.AGE"}}, 0, false, EIO},
    {"NewFileNotOpened", {{HostOperation::Open, 1, EACCES, true, "S.AGE.new-1"}}, 0, false, EACCES},
    {"DiskFull", {{HostOperation::Write, 1, ENOSPC, true}}, 0, false, ENOSPC},
    {"NotFlushed", {{HostOperation::Flush, 1, EIO, true}}, 0, false, EIO},
    {"NotClosed", {{HostOperation::Close, 1, EIO, false}}, 0, false, EIO},
    {"NotNamed", {{HostOperation::Rename, 1, EIO, true}}, 0, false, EIO},
    {"NameNotFlushed", {{HostOperation::Flush, 2, EIO, false}}, 0, false, EIO},
};

INSTANTIATE_TEST_SUITE_P(Faults, RecordNotWritten, ::testing::ValuesIn(kRecordWrites),
                         [](const auto& entry) { return std::string(entry.param.name); });

// How one name of the pair was found: 'o' its old file, the new one under its
// own name (not begun); 'n' its new file, the old one under the new file's name
// (exchanged); '-' no file, the new one under its own name (a new name not
// begun); 'N' its new file and nothing else (given a new name); 'L' its old
// file, the new one gone; 'x' a file written by hand, the new one under its own
// name; 'X' its new file, a file written by hand under the new file's name.
struct Laid {
  char key;
  char age;
};

void layOut(MemoryFileSystem& memory, PairRecordEntry& entry, char how, const Bytes& oldBytes,
            const Bytes& newBytes) {
  const std::string& name = entry.files.to;
  const std::string& newName = entry.files.from;
  const bool hadOld = std::string_view("onLxX").find(how) != std::string_view::npos;
  MemoryFileSystem scratch;
  scratch.put("old", oldBytes);
  scratch.put("new", newBytes);
  entry.oldFile = hadOld ? fileStateOf(scratch, "old").value() : FileState{};
  entry.newFile = fileStateOf(scratch, "new").value();
  switch (how) {
    case 'o':
      memory.put(name, oldBytes), memory.put(newName, newBytes);
      break;
    case 'n':
      memory.put(name, newBytes), memory.put(newName, oldBytes);
      break;
    case '-':
      memory.put(newName, newBytes);
      break;
    case 'N':
      memory.put(name, newBytes);
      break;
    case 'L':
      memory.put(name, oldBytes);
      break;
    case 'x':
      memory.put(name, kByHand), memory.put(newName, newBytes);
      break;
    case 'X':
      memory.put(name, newBytes), memory.put(newName, kByHand);
      break;
    default:
      FAIL() << how;
  }
}

struct SettleCase {
  const char* name;
  Laid laid;
  std::vector<Fault> faults;
  PairRecovery state;
  int errorCode;  // of the failure that stopped it, 0 for none
  std::string failedPath;
  char keyAfter;  // as stateOf() tells them
  char ageAfter;
  bool recordKept;
  std::size_t leftBehind;
};

void PrintTo(const SettleCase& c, std::ostream* out) { *out << c.name; }

class SettleRecord : public ::testing::TestWithParam<SettleCase> {};

TEST_P(SettleRecord, SaysWhatItCouldNotDo) {
  const SettleCase& c = GetParam();
  MemoryFileSystem memory;
  memory.addDirectory("set");
  PairRecord record;
  record.purpose = "restore 2";
  record.entries[0].files = {"S.KEY.new-1", "S.KEY"};
  record.entries[1].files = {"S.AGE.new-1", "S.AGE"};
  layOut(memory, record.entries[0], c.laid.key, kOldKey, kNewKey);
  layOut(memory, record.entries[1], c.laid.age, kOldAge, kNewAge);
  const std::string text = pairRecordText(record);
  memory.put(kRecord, Bytes(text.begin(), text.end()));
  const auto before = memory.files();
  FaultyFileSystem host(memory, c.faults);

  const std::optional<PairRecoveryOutcome> settled = finishPairReplacement(host, kRecord);

  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->state, c.state);
  ASSERT_EQ(settled->failure.has_value(), c.errorCode != 0);
  if (settled->failure) {
    EXPECT_EQ(settled->failure->errorCode, c.errorCode);
    EXPECT_EQ(settled->failure->path, c.failedPath);
  }
  EXPECT_EQ(settled->leftBehind.size(), c.leftBehind);
  EXPECT_EQ(memory.has(kRecord), c.recordKept);
  if (c.state == PairRecovery::Stuck) {
    // Stopped before any rename: every file as it was found.
    EXPECT_EQ(memory.files().size(), before.size());
    for (const auto& [path, bytes] : before) EXPECT_EQ(memory.contents(path), *bytes) << path;
    EXPECT_NE(settled->failure.has_value(), !settled->reason.empty());
    return;
  }
  EXPECT_EQ(settled->purpose, "restore 2");
  EXPECT_EQ(stateOf(memory, "S.KEY", kOldKey, kNewKey), c.keyAfter);
  EXPECT_EQ(stateOf(memory, "S.AGE", kOldAge, kNewAge), c.ageAfter);
  // Beside the pair only what the outcome names as not deleted.
  std::set<std::string> named{"S.KEY", "S.AGE"};
  for (const HostFailure& left : settled->leftBehind) {
    if (left.operation == HostOperation::Delete) named.insert(left.path);
  }
  named.erase("S.KEY"), named.erase("S.AGE");
  std::set<std::string> others = pathsOf(memory);
  others.erase("S.KEY"), others.erase("S.AGE");
  EXPECT_EQ(others, named);
}

const SettleCase kSettles[] = {
    {"NewPairNamed", {'-', '-'}, {}, PairRecovery::Completed, 0, "", 'n', 'n', false, 0},
    {"NewPairHalfNamed", {'N', '-'}, {}, PairRecovery::Completed, 0, "", 'n', 'n', false, 0},
    // The age's new file lost: the key's new file goes back under its own name, then is deleted.
    {"NewPairPutBack", {'N', 'L'}, {}, PairRecovery::PutBack, 0, "", '-', 'o', false, 0},
    {"ExchangedPairPutBack", {'n', 'L'}, {}, PairRecovery::PutBack, 0, "", 'o', 'o', false, 0},
    {"NameNotLookedAt",
     {'n', 'o'},
     {{HostOperation::Open, 1, EIO, true, "S.KEY"}},
     PairRecovery::Stuck,
     EIO,
     "S.KEY",
     'n',
     'o',
     true,
     0},
    {"NewNameNotLookedAt",
     {'n', 'o'},
     {{HostOperation::Open, 1, EACCES, true, "S.AGE.new-1"}},
     PairRecovery::Stuck,
     EACCES,
     "S.AGE.new-1",
     'n',
     'o',
     true,
     0},
    // A failed rename is told of by the name that was to give the file.
    {"NotRenamed",
     {'n', 'o'},
     {{HostOperation::Rename, 1, EIO, true}},
     PairRecovery::Stuck,
     EIO,
     "S.AGE",
     'n',
     'o',
     true,
     0},
    {"NotPutBack",
     {'N', 'L'},
     {{HostOperation::Rename, 1, EIO, true}},
     PairRecovery::Stuck,
     EIO,
     "S.KEY",
     'n',
     'o',
     true,
     0},
    {"WrittenByHand", {'x', 'L'}, {}, PairRecovery::Stuck, 0, "", '?', 'o', true, 0},
    {"NewNameWrittenByHand", {'X', 'L'}, {}, PairRecovery::Stuck, 0, "", 'n', 'o', true, 0},
    {"SecondWrittenByHand", {'L', 'x'}, {}, PairRecovery::Stuck, 0, "", 'o', '?', true, 0},
    {"DirectoryNotFlushed",
     {'n', 'o'},
     {{HostOperation::Flush, 1, EIO, false}},
     PairRecovery::Completed,
     0,
     "",
     'n',
     'n',
     false,
     1},
    {"OldFileNotDeleted",
     {'n', 'o'},
     {{HostOperation::Delete, 1, EBUSY, true, "S.KEY.new-1"}},
     PairRecovery::Completed,
     0,
     "",
     'n',
     'n',
     false,
     1},
    // Kept, the record is settled again by the next one to find it: both names give their new
    // files.
    {"RecordNotDeleted",
     {'n', 'o'},
     {{HostOperation::Delete, 1, EBUSY, true, "set/replacing"}},
     PairRecovery::Completed,
     0,
     "",
     'n',
     'n',
     true,
     1},
};

INSTANTIATE_TEST_SUITE_P(Found, SettleRecord, ::testing::ValuesIn(kSettles),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing
