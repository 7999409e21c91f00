// The generation a restore saves of the books it replaces, as the replacement of
// the pair goes: committed once the new pair is in place, removed when the old
// pair stays, whether the replacement ends at once or is settled later; where the
// host will not let that be done, the outcome says what was left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "books/digest.h"
#include "books/file_pair.h"
#include "books/generations.h"
#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "support/sweep_books.h"

namespace closeout {
namespace {

using testing::Bytes;

const std::string kKey = "data/ACME.KEY";
const std::string kAge = "data/ACME.AGE";
const std::string kNewKey = "data/ACME.KEY.new-1";
const std::string kNewAge = "data/ACME.AGE.new-1";
const std::string kSetDirectory = "data/.closeout/ACME";
const std::string kRestored = kSetDirectory + "/1";

GenerationFile fileOf(const std::string& name, const Bytes& bytes) {
  Sha256 digest;
  digest.add(bytes);
  return {name, bytes.size(), digest.finish()};
}

// The sweep's books with a restore's generation 1 saved of them, and the pair
// the restore puts in their place beside them.
struct Restoring {
  MemoryFileSystem memory;
  SetLocation set = SetLocation::of(kKey, kAge);
  Bytes key = testing::sweepBooks().keyFile();
  Bytes age = testing::sweepBooks().ageFile();
  Bytes newKey = Bytes(key.begin(), key.end() - 1);
  Bytes newAge = Bytes(age.begin(), age.end() - 1);

  Restoring() {
    memory.addDirectory("data");
    memory.put(kKey, key);
    memory.put(kAge, age);
    SetGenerations plain(memory, set);
    EXPECT_TRUE(plain.prepare().ok());
    GenerationRecord record;
    record.savedAt = 1798162207;
    record.origin = GenerationOrigin::Restore;
    record.restoredFrom = 3;
    record.left = {fileOf("ACME.KEY", newKey), fileOf("ACME.AGE", newAge)};
    GenerationResult<GenerationRecord> saved = plain.save(record);
    EXPECT_TRUE(saved.ok() && saved.value().number == 1);
    memory.put(kNewKey, newKey);
    memory.put(kNewAge, newAge);
  }

  // 'n' the new pair, 'o' the old one, '?' anything else.
  char pair() const {
    if (memory.contents(kKey) == newKey && memory.contents(kAge) == newAge) return 'n';
    if (memory.contents(kKey) == key && memory.contents(kAge) == age) return 'o';
    return '?';
  }

  // 'c' committed, 'u' kept but never committed (an unfinished restore), '-' not kept.
  char generation() {
    SetGenerations plain(memory, set);
    GenerationResult<std::vector<KeptGeneration>> kept = plain.kept();
    EXPECT_TRUE(kept.ok());
    if (!kept.ok()) return '?';
    for (const KeptGeneration& generation : kept.value()) {
      if (generation.number == 1) return generation.committed ? 'c' : 'u';
    }
    return '-';
  }
};

// How the replacement goes: at once, or stopped with the key replaced and the
// age not (and the undo refused), then settled by the next one; with the age's
// new file lost meanwhile the old pair is put back.
enum class Course { AtOnce, SettledForward, SettledBack };

struct RestoreCase {
  const char* name;
  Course course;
  std::vector<Fault> faults;  // while replacing at once, or while settling
  char pairAfter;             // as Restoring::pair() tells it
  char generationAfter;       // as Restoring::generation() tells it
  std::size_t leftBehind;
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }

class RestoreReplacement : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreReplacement, CommitsOrRemovesTheSavedGeneration) {
  const RestoreCase& c = GetParam();
  Restoring books;
  std::vector<HostFailure> leftBehind;
  if (c.course == Course::AtOnce) {
    FaultyFileSystem host(books.memory, c.faults);
    SetGenerations generations(host, books.set);
    PairOutcome outcome = generations.replaceFiles({kNewKey, kKey}, {kNewAge, kAge}, true, 1);
    EXPECT_EQ(outcome.ok(), c.pairAfter == 'n');
    if (!outcome.ok()) {
      EXPECT_FALSE(outcome.failure().mixed);
    }
    leftBehind = outcome.ok() ? outcome.value().leftBehind : outcome.failure().leftBehind;
  } else {
    {
      // The record named, the key exchanged; the age's exchange and the key's undo refused.
      FaultyFileSystem host(books.memory, {HostOperation::Rename, 3, EIO, true});
      SetGenerations generations(host, books.set);
      PairOutcome outcome = generations.replaceFiles({kNewKey, kKey}, {kNewAge, kAge}, true, 1);
      ASSERT_FALSE(outcome.ok());
      ASSERT_TRUE(outcome.failure().mixed);
      EXPECT_EQ(books.generation(), 'u');
    }
    if (c.course == Course::SettledBack) {
      ASSERT_TRUE(books.memory.remove(kNewAge).ok());
    }
    FaultyFileSystem host(books.memory, c.faults);
    SetGenerations generations(host, books.set);
    EXPECT_TRUE(generations.replacementUnfinished().value());
    std::optional<PairRecoveryOutcome> settled = generations.finishReplacement();
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->state,
              c.course == Course::SettledForward ? PairRecovery::Completed : PairRecovery::PutBack);
    leftBehind = settled->leftBehind;
  }
  EXPECT_EQ(books.pair(), c.pairAfter);
  EXPECT_EQ(books.generation(), c.generationAfter);
  EXPECT_EQ(leftBehind.size(), c.leftBehind);
  for (const HostFailure& left : leftBehind) EXPECT_NE(left.errorCode, 0) << left.path;
  SetGenerations plain(books.memory, books.set);
  EXPECT_FALSE(plain.replacementUnfinished().value());
}

const Fault kMarkNotMade{HostOperation::Create, 1, ENOSPC, true, kRestored + "/*"};
const Fault kNotRenamedAway{HostOperation::Rename, 1, EACCES, true, kRestored};
const Fault kNotDeleted{HostOperation::Delete, 1, EBUSY, true, kSetDirectory + "/.gone-1*"};

const RestoreCase kRestores[] = {
    {"Replaced", Course::AtOnce, {}, 'n', 'c', 0},
    {"ReplacedMarkNotMade", Course::AtOnce, {kMarkNotMade}, 'n', 'u', 1},
    {"NotReplaced",
     Course::AtOnce,
     {{HostOperation::Create, 1, ENOSPC, true, kSetDirectory + "/replacing*"}},
     'o',
     '-',
     0},
    // Kept, it is taken for an unfinished restore's by the next restore.
    {"NotReplacedGenerationNotRemoved",
     Course::AtOnce,
     {{HostOperation::Create, 1, ENOSPC, true, kSetDirectory + "/replacing*"}, kNotRenamedAway},
     'o',
     'u',
     1},
    {"SettledForward", Course::SettledForward, {}, 'n', 'c', 0},
    {"SettledForwardMarkNotMade", Course::SettledForward, {kMarkNotMade}, 'n', 'u', 1},
    {"SettledBack", Course::SettledBack, {}, 'o', '-', 0},
    {"SettledBackGenerationNotRemoved", Course::SettledBack, {kNotRenamedAway}, 'o', 'u', 1},
    // Renamed away first, a generation removed in part is none.
    {"SettledBackGenerationRemovedInPart", Course::SettledBack, {kNotDeleted}, 'o', '-', 1},
};

INSTANTIATE_TEST_SUITE_P(Courses, RestoreReplacement, ::testing::ValuesIn(kRestores),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST(RestoreReplacementTest, NoRecordIsNothingToSettle) {
  Restoring books;
  SetGenerations generations(books.memory, books.set);
  EXPECT_FALSE(generations.finishReplacement());
  EXPECT_EQ(books.pair(), 'o');
  EXPECT_EQ(books.generation(), 'u');
}

TEST(RestoreReplacementTest, ACloseoutDirectoryThatIsAFileHoldsNoReplacement) {
  MemoryFileSystem memory;
  memory.addDirectory("data");
  memory.put("data/.closeout", Bytes{'x'});
  SetGenerations generations(memory, SetLocation::of(kKey, kAge));
  GenerationResult<bool> unfinished = generations.replacementUnfinished();
  ASSERT_TRUE(unfinished.ok());
  EXPECT_FALSE(unfinished.value());
}

// A record whose purpose names no generation a restore could have saved: the
// pair is settled, and no generation is committed or removed for it.
class PurposeOfNoGeneration : public ::testing::TestWithParam<const char*> {};

TEST_P(PurposeOfNoGeneration, TouchesNoGeneration) {
  Restoring books;
  PairRecord record;
  record.purpose = GetParam();
  record.entries[0].files = {kNewKey, kKey};
  record.entries[1].files = {kNewAge, kAge};
  for (PairRecordEntry& entry : record.entries) {
    entry.oldFile = fileStateOf(books.memory, entry.files.to).value();
    entry.newFile = fileStateOf(books.memory, entry.files.from).value();
  }
  const std::string text = pairRecordText(record);
  books.memory.put(kSetDirectory + "/replacing", Bytes(text.begin(), text.end()));
  SetGenerations generations(books.memory, books.set);

  std::optional<PairRecoveryOutcome> settled = generations.finishReplacement();

  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->state, PairRecovery::Completed);
  EXPECT_TRUE(settled->leftBehind.empty());
  EXPECT_EQ(books.pair(), 'n');
  EXPECT_EQ(books.generation(), 'u');
}

INSTANTIATE_TEST_SUITE_P(Purposes, PurposeOfNoGeneration,
                         ::testing::Values("restore saved as 1x", "restore saved as 0",
                                           "restore saved as -1", "restore saved as ",
                                           "restore saved as 99999999999", "restore saved as 1 ",
                                           "restore of 1"),
                         [](const auto& entry) { return "Purpose" + std::to_string(entry.index); });

struct RemovalCase {
  const char* name;
  Fault fault;
  char generationAfter;  // as Restoring::generation() tells it
};

void PrintTo(const RemovalCase& c, std::ostream* out) { *out << c.name; }

class UnfinishedRestoreNotRemoved : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(UnfinishedRestoreNotRemoved, IsAProblemNamingTheGeneration) {
  Restoring books;
  FaultyFileSystem host(books.memory, GetParam().fault);
  SetGenerations generations(host, books.set);

  GenerationResult<std::vector<int>> removed = generations.removeUnfinishedRestores();

  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.failure().cause->errorCode, GetParam().fault.errorCode);
  EXPECT_NE(removed.failure().text().find("removing generation 1 in " + kSetDirectory),
            std::string::npos)
      << removed.failure().text();
  EXPECT_EQ(books.pair(), 'o');
  EXPECT_EQ(books.generation(), GetParam().generationAfter);
}

const RemovalCase kRemovals[] = {
    {"NotRenamedAway", kNotRenamedAway, 'u'},
    {"RemovedInPart", kNotDeleted, '-'},
    {"DirectoryNotFlushed", {HostOperation::Flush, 1, EIO, true, kSetDirectory}, '-'},
};

INSTANTIATE_TEST_SUITE_P(Faults, UnfinishedRestoreNotRemoved, ::testing::ValuesIn(kRemovals),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout
