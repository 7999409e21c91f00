// The generations a close-out keeps, inside the test process over the in-memory
// host: a failure of any host call of theirs changes nothing of the close-out but
// one warning line; the books of a close-out stopped part way are recognised by
// the retry rule, and nothing else is; CLOSEOUT_GENERATIONS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "books/close_out_writes.h"
#include "books/generations.h"
#include "host/faulty_file_system.h"
#include "host/forwarding_file_system.h"
#include "host/memory_file_system.h"
#include "support/account_set.h"
#include "support/bare_file_system.h"
#include "support/in_memory_run.h"
#include "support/memory_files.h"
#include "support/sweep_books.h"
#include "support/tracing_file_system.h"

namespace closeout {
namespace {

using testing::AccountSetBuilder;
using testing::Bytes;
using testing::bytesOf;
using testing::HostCall;

constexpr const char* kKey = "/books/ACME.KEY";
constexpr const char* kAge = "/books/ACME.AGE";
constexpr const char* kSetDirectory = "/books/.closeout/ACME";

using Outcome = testing::RunOutcome;

class GenerationsInProcess : public ::testing::Test {
 protected:
  void putBooks(const AccountSetBuilder& set) { runs.putBooks(set); }

  Outcome run(HostFileSystem& files, const std::vector<std::string>& settings = {}) {
    return runs.runOn(files, settings);
  }

  // The numbers of the generation folders kept, each checked whole: its two
  // files and its record, and nothing half made beside them.
  std::vector<int> wholeGenerations() {
    std::vector<int> numbers;
    for (const std::string& directory : memory.directories()) {
      const std::string prefix = std::string(kSetDirectory) + "/";
      if (directory.rfind(prefix, 0) != 0) continue;
      const std::string name = directory.substr(prefix.size());
      if (name.rfind(".gone-", 0) == 0) continue;  // an old one, removed after the next close-out
      EXPECT_TRUE(name.find_first_not_of("0123456789") == std::string::npos)
          << "left behind: " << directory;
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      for (const char* file : {"/ACME.KEY", "/ACME.AGE", "/GENERATION"}) {
        EXPECT_TRUE(memory.has(directory + file)) << directory << file;
      }
      numbers.push_back(std::stoi(name));
    }
    return numbers;
  }

  testing::InMemoryRun runs;
  MemoryFileSystem& memory = runs.files();
  const AccountSetBuilder books = testing::sweepBooks();
  const AccountSetBuilder closed = testing::sweepBooksClosedOut();
};

// A host with the calls every file system must have and nothing more, which
// refuses the others as not supported: the close-out needs no more and is done as
// on any host; the generations need the others, and the run says that it keeps
// none rather than pretending it did.
TEST_F(GenerationsInProcess, AHostWithOnlyTheRequiredCallsClosesOutAndSaysNoGenerationIsKept) {
  putBooks(books);
  const Outcome withGenerations = run(memory, {"CLOSEOUT_GENERATIONS=0"});
  putBooks(books);
  testing::BareFileSystem bare(memory);
  const Outcome outcome = run(bare);
  ASSERT_TRUE(outcome.handedOver);
  EXPECT_EQ(outcome.rows, withGenerations.rows);
  EXPECT_EQ(memory.contents(kKey), closed.keyFile());
  EXPECT_EQ(memory.contents(kAge), closed.ageFile());
  // The summary says why no generation is saved: the warnings above, not the setting.
  ASSERT_FALSE(outcome.lines.empty());
  std::string summary = withGenerations.lines.back();
  const std::string turnedOff = "no generation saved (CLOSEOUT_GENERATIONS=0)";
  ASSERT_NE(summary.find(turnedOff), std::string::npos) << summary;
  summary.replace(summary.find(turnedOff), turnedOff.size(),
                  "no generation saved (the warning above says why)");
  EXPECT_EQ(outcome.lines.back(), summary);
  // Beside the other lines of a run without generations, warnings alone, each
  // naming the call refused; one says that no generation is kept.
  std::vector<std::string> warnings;
  for (const std::string& line :
       std::vector<std::string>(outcome.lines.begin(), outcome.lines.end() - 1)) {
    if (std::find(withGenerations.lines.begin(), withGenerations.lines.end(), line) ==
        withGenerations.lines.end()) {
      warnings.push_back(line);
    }
  }
  EXPECT_EQ(outcome.lines.size(), withGenerations.lines.size() + warnings.size());
  ASSERT_FALSE(warnings.empty());
  for (const std::string& line : warnings) {
    EXPECT_TRUE(line.starts_with("closeout: warning: ")) << line;
    EXPECT_NE(line.find(": look up: Operation not supported; "), std::string::npos) << line;
  }
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
    return line.ends_with("the close-out goes on unlocked and without a generation");
  }));
}

// Any host call of the generations failed, with any errno, once: the screen, the
// books and the end of the run are those of the run without the failure, with
// one warning line more (none where only the room could not be measured), and no
// generation is left in part.
TEST_F(GenerationsInProcess, AFailingGenerationCallChangesNothingButOneWarningLine) {
  // One generation is kept, and an older one is there to be removed.
  auto putOldGeneration = [this] {
    for (const char* directory : {"/books/.closeout", kSetDirectory, "/books/.closeout/ACME/1"}) {
      memory.addDirectory(directory);
    }
    GenerationRecord record;
    record.number = 1;
    record.files = {{"ACME.KEY", 0, {}}, {"ACME.AGE", 0, {}}};
    const std::string text = generationRecordText(record);
    memory.put("/books/.closeout/ACME/1/GENERATION", Bytes(text.begin(), text.end()));
    memory.put("/books/.closeout/ACME/1/ACME.KEY", {});
    memory.put("/books/.closeout/ACME/1/ACME.AGE", {});
    memory.put("/books/.closeout/ACME/1/COMMITTED", {});
  };
  const std::vector<std::string> keepOne = {"CLOSEOUT_GENERATIONS=1"};
  putBooks(books);
  putOldGeneration();
  testing::TracingFileSystem tracing(memory);
  const Outcome clean = run(tracing, keepOne);
  ASSERT_TRUE(clean.handedOver);
  ASSERT_EQ(wholeGenerations(), std::vector<int>{2});
  std::vector<std::size_t> generationCalls;
  for (std::size_t k = 0; k < tracing.trace().size(); ++k) {
    if (tracing.trace()[k].path.rfind("/books/.closeout", 0) == 0) generationCalls.push_back(k);
  }
  ASSERT_GT(generationCalls.size(), 20u);

  std::set<HostOperation> failed;
  for (int errorCode : {ENOSPC, EROFS, EACCES, EIO, EMFILE, ENAMETOOLONG}) {
    for (std::size_t k : generationCalls) {
      const HostCall& call = tracing.trace()[k];
      SCOPED_TRACE("errno " + std::to_string(errorCode) + " at call " + std::to_string(k + 1) +
                   " (" + hostOperationName(call.operation) + " " + call.path + ")");
      memory = MemoryFileSystem();
      memory.addDirectory("/books");
      putBooks(books);
      putOldGeneration();
      FaultyFileSystem faulty(memory,
                              Fault{std::nullopt, static_cast<int>(k + 1), errorCode, false});
      const Outcome outcome = run(faulty, keepOne);
      EXPECT_TRUE(outcome.handedOver);
      EXPECT_EQ(outcome.rows, clean.rows);
      EXPECT_EQ(memory.contents(kKey), closed.keyFile());
      EXPECT_EQ(memory.contents(kAge), closed.ageFile());
      // Room that cannot be measured leaves it to the copy, which finds it here.
      if (call.operation == HostOperation::Measure) {
        EXPECT_EQ(outcome.lines, clean.lines);
        continue;
      }
      ASSERT_EQ(outcome.lines.size(), clean.lines.size() + 1)
          << ::testing::PrintToString(outcome.lines);
      // The summary stays the last line; it names the generation that holds the
      // books before, or says that the warning tells why there is none.
      std::string summary = clean.lines.back();
      const std::string saved =
          "generation 2 saved (acctset restore /books/ACME undoes this "
          "close-out)";
      ASSERT_NE(summary.find(saved), std::string::npos) << summary;
      const bool savedHere = memory.has(std::string(kSetDirectory) + "/2/ACME.KEY");
      if (!savedHere) {
        summary.replace(summary.find(saved), saved.size(),
                        "no generation saved (the warning above says why)");
      }
      EXPECT_EQ(outcome.lines.back(), summary);
      int warnings = 0;
      for (const std::string& line : outcome.lines) {
        if (line.rfind("closeout: warning: ", 0) == 0) ++warnings;
      }
      EXPECT_EQ(warnings, 1);
      const std::vector<int> kept = wholeGenerations();
      EXPECT_LE(kept.size(), 2u);
      for (int number : kept) {
        if (number == 1) continue;  // the old one, which a failure may leave
        const std::string folder = std::string(kSetDirectory) + "/" + std::to_string(number);
        EXPECT_EQ(memory.contents(folder + "/ACME.KEY"), books.keyFile());
        EXPECT_EQ(memory.contents(folder + "/ACME.AGE"), books.ageFile());
      }
      failed.insert(call.operation);
    }
  }
  for (HostOperation operation :
       {HostOperation::Lookup, HostOperation::MakeDirectory, HostOperation::Lock,
        HostOperation::List, HostOperation::Copy, HostOperation::Read, HostOperation::Create,
        HostOperation::Write, HostOperation::Flush, HostOperation::Close, HostOperation::Rename,
        HostOperation::Delete}) {
    EXPECT_EQ(failed.count(operation), 1u) << hostOperationName(operation);
  }
}

// A run stopped at each call keeps its generation for the next run: after it,
// exactly one generation, the books before, committed.
TEST_F(GenerationsInProcess, ARetryKeepsTheGenerationOfTheStoppedCloseOut) {
  putBooks(books);
  testing::TracingFileSystem tracing(memory);
  ASSERT_TRUE(run(tracing).handedOver);
  const std::size_t calls = tracing.trace().size();
  int kept = 0;
  for (std::size_t k = 0; k < calls; ++k) {
    SCOPED_TRACE("stopped before call " + std::to_string(k + 1));
    memory = MemoryFileSystem();
    memory.addDirectory("/books");
    putBooks(books);
    testing::TracingFileSystem stopping(memory, static_cast<int>(k + 1));
    ASSERT_TRUE(run(stopping).stopped);
    const bool savedBefore = memory.has(std::string(kSetDirectory) + "/1/GENERATION");
    if (!memory.has("./FILENAME")) memory.put("./FILENAME", bytesOf("ACME\r\n\x1a"));
    ASSERT_TRUE(run(memory).handedOver);
    EXPECT_EQ(memory.contents(kKey), closed.keyFile());
    const std::vector<int> generations = wholeGenerations();
    if (testing::committed(testing::contentsOf(memory, kAge)) && !savedBefore) continue;
    ASSERT_EQ(generations, std::vector<int>{1}) << "the generation of the first attempt is kept";
    EXPECT_EQ(memory.contents(std::string(kSetDirectory) + "/1/ACME.KEY"), books.keyFile());
    EXPECT_EQ(memory.contents(std::string(kSetDirectory) + "/1/ACME.AGE"), books.ageFile());
    if (savedBefore) ++kept;
  }
  EXPECT_GT(kept, 10);
}

// The retry rule against the real run: the books a close-out stopped after any
// of its writes leaves hold part of its close-out; books changed beyond that do not.
TEST_F(GenerationsInProcess, TheMixedStateIsExactlyWhatAStoppedCloseOutLeaves) {
  struct Case {
    const char* name;
    const char* period;
    std::int16_t accounts;  // the header's index record count; the file holds 5 accounts
    const char* buckets;
  } cases[] = {
      {"period 2", " 2", 6, " 7"},
      {"period 4 wraps to 1", " 4", 6, " 7"},
      {"period 0 rolls up period 1", " 0", 6, " 7"},
      {"period 9 selects period 1", " 9", 6, " 7"},
      {"counts beyond the files", " 3", 9, " 11"},
      {"no account", " 1", 1, " 7"},
      {"a period that selects no amounts", "-5", 6, " 7"},
      {"an index count that wraps after the roll-up", " 2", 32767, " 7"},
      {"nothing to roll up or clear, a period that selects no amounts", "-5", 1, " 1"},
      {"no account, a period of -1: the clearing runs", "-1", 1, " 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountSetBuilder set({.indexRecordCount = c.accounts,
                           .bucketCountText = c.buckets,
                           .periodText = c.period,
                           .flagText = "U"});
    for (int b = 2; b <= 7; ++b) {
      set.addBucketTexts(
          {"1.5", "2.25", "-3", "4", "5", "6.125", "7", "8", "9", "10", ".004", "200000000"});
    }
    for (int bucket : {3, 2, 7, 5, 3}) set.addAccount(static_cast<std::int16_t>(bucket));

    memory = MemoryFileSystem();
    memory.addDirectory("/books");
    memory.addDirectory("/before");
    memory.put("/before/ACME.KEY", set.keyFile());
    memory.put("/before/ACME.AGE", set.ageFile());
    putBooks(set);
    testing::TracingFileSystem tracing(memory);
    run(tracing, {"CLOSEOUT_GENERATIONS=0"});
    std::vector<std::size_t> writes;
    for (std::size_t k = 0; k < tracing.trace().size(); ++k) {
      const HostCall& call = tracing.trace()[k];
      if (call.operation == HostOperation::Write && (call.path == kKey || call.path == kAge)) {
        writes.push_back(k);
      }
    }
    auto holds = [&] {
      HostResult<std::unique_ptr<HostFile>> keyOpened = memory.open(kKey, FileAccess::ReadOnly);
      std::unique_ptr<HostFile> key = std::move(keyOpened.value());
      HostResult<std::unique_ptr<HostFile>> ageOpened = memory.open(kAge, FileAccess::ReadOnly);
      std::unique_ptr<HostFile> age = std::move(ageOpened.value());
      HostResult<std::unique_ptr<HostFile>> keyBeforeOpened =
          memory.open("/before/ACME.KEY", FileAccess::ReadOnly);
      std::unique_ptr<HostFile> keyBefore = std::move(keyBeforeOpened.value());
      HostResult<std::unique_ptr<HostFile>> ageBeforeOpened =
          memory.open("/before/ACME.AGE", FileAccess::ReadOnly);
      std::unique_ptr<HostFile> ageBefore = std::move(ageBeforeOpened.value());
      HostResult<bool> result = holdsPartOfCloseOut({*key, *age}, {*keyBefore, *ageBefore});
      EXPECT_TRUE(result.ok());
      return result.ok() && result.value();
    };
    // Stopped after each write, and after the whole run.
    for (std::size_t w = 0; w <= writes.size(); ++w) {
      SCOPED_TRACE("after " + std::to_string(w) + " writes");
      putBooks(set);
      const int stopAt = w < writes.size() ? static_cast<int>(writes[w] + 1) : 0;
      testing::TracingFileSystem stopping(memory, stopAt);
      run(stopping, {"CLOSEOUT_GENERATIONS=0"});
      EXPECT_TRUE(holds());
    }
    // The books after the whole close-out, then changed: a posting to an amount it
    // does not clear, a period total it did not write, a header half new.
    const Bytes key = testing::contentsOf(memory, kKey);
    const Bytes age = testing::contentsOf(memory, kAge);
    struct Change {
      const char* what;
      bool keyFile;
      std::size_t offset;
    } changes[] = {
        {"an amount of slot 2 of bucket record 3", false, 2 * 96 + 8},
        {"the account text of account 2", true, 57 + 30},
        {"the period total of account 3", true, 2 * 57 + 14 + 3},
        {"a byte past the end of the KEY file", true, key.size()},
        {"the header's flag back to U", false, 24},
    };
    for (const Change& change : changes) {
      SCOPED_TRACE(change.what);
      Bytes changedKey = key;
      Bytes changedAge = age;
      Bytes& bytes = change.keyFile ? changedKey : changedAge;
      if (change.offset >= bytes.size()) bytes.resize(change.offset + 128, 0);
      bytes[change.offset] =
          change.offset == 24 ? std::uint8_t{'U'} : std::uint8_t(bytes[change.offset] ^ 0x5a);
      if (!change.keyFile && change.offset == 24 && age[24] == 'U') continue;  // not committed
      memory.put(kKey, changedKey);
      memory.put(kAge, changedAge);
      EXPECT_FALSE(holds());
    }
  }
}

// The warning echoes a value it refuses in quotes, cut after 40 bytes with a
// mark and the whole length, so that no setting makes a line longer than that.
// Two old generations that cannot be removed (each holds a directory of its
// own): the close-out removes the other one all the same, and warns once.
TEST_F(GenerationsInProcess, PruningGoesOnPastGenerationsItCannotRemoveAndWarnsOnce) {
  for (int round = 0; round < 3; ++round) {
    putBooks(books);
    ASSERT_TRUE(run(memory).handedOver);
  }
  for (const char* number : {"/1", "/2"}) {
    memory.addDirectory(std::string(kSetDirectory) + number + "/stuck");
  }
  putBooks(books);
  const Outcome outcome = run(memory, {"CLOSEOUT_GENERATIONS=1"});
  ASSERT_TRUE(outcome.handedOver);
  int warnings = 0;
  for (const std::string& line : outcome.lines)
    warnings += line.find("warning") != std::string::npos;
  EXPECT_EQ(warnings, 1) << ::testing::PrintToString(outcome.lines);
  // Generation 3 removed, 1 and 2 no longer taken for generations.
  EXPECT_EQ(wholeGenerations(), std::vector<int>{4});
}

TEST_F(GenerationsInProcess, ARefusedSettingIsEchoedCutToFortyBytes) {
  const std::string forty(40, '9');
  const struct {
    std::string value;
    std::string echoed;
  } cases[] = {
      {"x", "\"x\""},
      {forty, "\"" + forty + "\""},
      {forty + "9", "\"" + forty + "...\" (41 bytes)"},
      {std::string(100000, '9'), "\"" + forty + "...\" (100000 bytes)"},
      {"\x1b[2J" + std::string(40, 'x'), "\"\\x1b[2J" + std::string(36, 'x') + "...\" (44 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.echoed);
    putBooks(books);
    const Outcome outcome = run(memory, {"CLOSEOUT_GENERATIONS=" + c.value});
    ASSERT_TRUE(outcome.handedOver);
    ASSERT_FALSE(outcome.lines.empty());
    EXPECT_EQ(outcome.lines.front(), "closeout: warning: CLOSEOUT_GENERATIONS=" + c.echoed +
                                         " is not a number from 0 to 9999; 4 generations are kept");
  }
}

TEST_F(GenerationsInProcess, TheSettingKeepsThatManyGenerationsAndZeroKeepsNone) {
  struct Case {
    std::vector<std::string> settings;
    std::vector<int> kept;
    int warnings;
  } cases[] = {
      {{}, {2, 3, 4, 5}, 0},
      {{"CLOSEOUT_GENERATIONS=1"}, {5}, 0},
      {{"CLOSEOUT_GENERATIONS=0"}, {}, 0},
      {{"CLOSEOUT_GENERATIONS=2"}, {4, 5}, 0},
      {{"CLOSEOUT_GENERATIONS=x"}, {2, 3, 4, 5}, 5},
      {{"CLOSEOUT_GENERATIONS=-1"}, {2, 3, 4, 5}, 5},
      {{"CLOSEOUT_GENERATIONS=10000"}, {2, 3, 4, 5}, 5},
      {{"CLOSEOUT_GENERATIONS="}, {2, 3, 4, 5}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.settings));
    memory = MemoryFileSystem();
    memory.addDirectory("/books");
    int warnings = 0;
    for (int round = 0; round < 5; ++round) {
      putBooks(books);
      const Outcome outcome = run(memory, c.settings);
      ASSERT_TRUE(outcome.handedOver);
      for (const std::string& line : outcome.lines)
        warnings += line.find("warning") != std::string::npos;
    }
    std::vector<int> kept = wholeGenerations();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_TRUE(memory.has(std::string(kSetDirectory) + "/lock"));
    EXPECT_FALSE(memory.locked(std::string(kSetDirectory) + "/lock")) << "released at the end";
  }
}

// The record of a generation, written and read back; records that are not one.
// The newest generation, not committed, kept for the retry only when it is whole,
// saved for a close-out, and the books hold part of that close-out; otherwise a
// new generation of the books as they are is saved beside it.
TEST_F(GenerationsInProcess, AnUncommittedGenerationIsKeptOnlyForTheCloseOutItWasSavedFor) {
  const std::string first = std::string(kSetDirectory) + "/1";
  const struct {
    const char* what;
    void (*spoil)(MemoryFileSystem&, const std::string&);
    bool kept;
  } cases[] = {
      {"whole", [](MemoryFileSystem&, const std::string&) {}, true},
      {"its record damaged",
       [](MemoryFileSystem& m, const std::string& g) { m.put(g + "/GENERATION", bytesOf("x\n")); },
       false},
      {"a byte of it changed",
       [](MemoryFileSystem& m, const std::string& g) {
         Bytes age = testing::contentsOf(m, g + "/ACME.AGE");
         age[100] ^= 1U;
         m.put(g + "/ACME.AGE", age);
       },
       false},
      {"saved by a restore",
       [](MemoryFileSystem& m, const std::string& g) {
         SetGenerations set(m, SetLocation::of(kKey, kAge));
         GenerationRecord record = set.record(1).value();
         record.origin = GenerationOrigin::Restore;
         record.restoredFrom = 1;
         record.left = record.files;
         const std::string text = generationRecordText(record);
         m.put(g + "/GENERATION", Bytes(text.begin(), text.end()));
       },
       false},
      {"of other books",
       [](MemoryFileSystem& m, const std::string&) {
         Bytes age = testing::contentsOf(m, kAge);
         age[2 * 96 + 8] ^= 1U;  // slot 2 of bucket record 3, which no close-out of period 2 writes
         m.put(kAge, age);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    memory = MemoryFileSystem();
    memory.addDirectory("/books");
    putBooks(books);
    SetGenerations set(memory, SetLocation::of(kKey, kAge));
    ASSERT_TRUE(set.prepare().ok());
    GenerationRecord record;
    record.before = {2, 'U'};
    record.after = {3, 'I'};
    ASSERT_TRUE(set.save(record).ok());
    c.spoil(memory, first);
    const Bytes keyBefore = testing::contentsOf(memory, kKey);
    const Bytes ageBefore = testing::contentsOf(memory, kAge);
    std::map<std::string, Bytes> firstBefore;
    for (const char* name : {"/ACME.KEY", "/ACME.AGE", "/GENERATION"})
      firstBefore[name] = testing::contentsOf(memory, first + name);

    const Outcome outcome = run(memory);
    ASSERT_TRUE(outcome.handedOver);
    for (const std::string& line : outcome.lines)
      EXPECT_EQ(line.find("warning"), std::string::npos);
    const std::string saved = c.kept ? first : std::string(kSetDirectory) + "/2";
    std::vector<int> numbers = wholeGenerations();
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, c.kept ? std::vector<int>{1} : (std::vector<int>{1, 2}));
    EXPECT_EQ(memory.contents(saved + "/ACME.KEY"), keyBefore);
    EXPECT_EQ(memory.contents(saved + "/ACME.AGE"), ageBefore);
    EXPECT_TRUE(memory.has(saved + "/COMMITTED"));
    if (c.kept) continue;
    EXPECT_FALSE(memory.has(first + "/COMMITTED"));
    for (const auto& [name, bytes] : firstBefore) EXPECT_EQ(memory.contents(first + name), bytes);
  }
}

// A generation that cannot be read while it is judged is not taken for the
// books before: a new one is saved, and the close-out is as ever.
TEST_F(GenerationsInProcess, AnUncommittedGenerationThatCannotBeReadIsNotKept) {
  const std::string first = std::string(kSetDirectory) + "/1/";
  // Its files' lengths: two while it is checked, then two more while the books
  // are compared with it.
  for (int failingLength : {1, 3}) {
    SCOPED_TRACE(failingLength);
    memory = MemoryFileSystem();
    memory.addDirectory("/books");
    putBooks(books);
    SetGenerations set(memory, SetLocation::of(kKey, kAge));
    ASSERT_TRUE(set.prepare().ok());
    ASSERT_TRUE(set.save(GenerationRecord{}).ok());
    FaultyFileSystem failing(memory,
                             Fault{HostOperation::Length, failingLength, EIO, false, first + "*"});
    const Outcome outcome = run(failing);
    ASSERT_TRUE(outcome.handedOver);
    EXPECT_EQ(memory.contents(kKey), closed.keyFile());
    EXPECT_EQ(memory.contents(kAge), closed.ageFile());
    std::vector<int> numbers = wholeGenerations();
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
    EXPECT_EQ(memory.contents(std::string(kSetDirectory) + "/2/ACME.KEY"), books.keyFile());
    EXPECT_TRUE(memory.has(std::string(kSetDirectory) + "/2/COMMITTED"));
    EXPECT_FALSE(memory.has(first + "COMMITTED"));
  }
}

// Another holder of the set's lock is waited for with one line; where the wait
// itself fails (the in-memory host cannot wait for a lock it holds), the run warns
// and goes on unlocked, without a generation, as it would without them.
TEST_F(GenerationsInProcess, AWaitForTheLockThatFailsGoesOnUnlocked) {
  putBooks(books);
  const Outcome clean = run(memory, {"CLOSEOUT_GENERATIONS=0"});
  ASSERT_TRUE(clean.handedOver);
  memory = MemoryFileSystem();
  memory.addDirectory("/books");
  putBooks(books);
  for (const char* directory : {"/books/.closeout", kSetDirectory}) memory.addDirectory(directory);
  const std::string lock = std::string(kSetDirectory) + "/lock";
  HostResult<LockAttempt> held = memory.tryLock(lock);
  ASSERT_TRUE(held.ok() && held.value().lock);

  const Outcome outcome = run(memory);
  ASSERT_TRUE(outcome.handedOver);
  EXPECT_EQ(outcome.rows, clean.rows);
  EXPECT_EQ(memory.contents(kKey), closed.keyFile());
  EXPECT_EQ(memory.contents(kAge), closed.ageFile());
  ASSERT_EQ(outcome.lines.size(), clean.lines.size() + 2)
      << ::testing::PrintToString(outcome.lines);
  EXPECT_EQ(outcome.lines[0],
            "closeout: waiting for another process, which holds the set's lock (" + lock +
                "): one close-out of a set at a time");
  EXPECT_EQ(outcome.lines[1].rfind("closeout: warning: locking " + lock + ": (" + lock + "): ", 0),
            0U)
      << outcome.lines[1];
  EXPECT_NE(outcome.lines[1].find("; the close-out goes on unlocked and without a generation"),
            std::string::npos)
      << outcome.lines[1];
  EXPECT_TRUE(wholeGenerations().empty());
}

// A replacement of the books (a restore: the books before the close-out put back
// in place of the closed-out ones) stopped after its first exchange leaves the
// KEY file of one state and the AGE file of the other. The next close-out
// settles it under the lock before it reads either file: it completes the
// replacement with one warning and then closes out the books the restore put
// back.
TEST_F(GenerationsInProcess, AReplacementStoppedPartWayIsCompletedBeforeTheRun) {
  putBooks(closed);
  memory.addDirectory("/books/.closeout");
  memory.addDirectory(kSetDirectory);
  memory.put("/books/ACME.KEY.tmp-1", books.keyFile());
  memory.put("/books/ACME.AGE.tmp-1", books.ageFile());
  const std::string record = std::string(kSetDirectory) + "/replacing";
  {
    // Stopped dead at the second exchange.
    class StoppedAtSecondExchange : public FileSystemWrapper {
     public:
      using FileSystemWrapper::FileSystemWrapper;
      HostStatus exchange(const std::string& first, const std::string& second) override {
        if (++exchanges_ == 2) throw testing::RunStopped{};
        return FileSystemWrapper::exchange(first, second);
      }

     private:
      int exchanges_ = 0;
    } stopping(memory);
    SetGenerations set(stopping, SetLocation::of(kKey, kAge));
    EXPECT_THROW((void)set.replaceFiles({"/books/ACME.KEY.tmp-1", kKey},
                                        {"/books/ACME.AGE.tmp-1", kAge}, true, 0),
                 testing::RunStopped);
  }
  ASSERT_EQ(memory.contents(kKey), books.keyFile());
  ASSERT_EQ(memory.contents(kAge), closed.ageFile()) << "one file of each state";
  ASSERT_TRUE(memory.has(record));

  const Outcome outcome = run(memory);
  EXPECT_TRUE(outcome.handedOver);
  ASSERT_FALSE(outcome.lines.empty());
  EXPECT_EQ(outcome.lines.front(),
            "closeout: warning: a replacement of the set's files was stopped part way (" + record +
                "); it is completed: the books are the new files");
  EXPECT_EQ(memory.contents(kKey), closed.keyFile());
  EXPECT_EQ(memory.contents(kAge), closed.ageFile());
  EXPECT_FALSE(memory.has(record));
  EXPECT_FALSE(memory.has("/books/ACME.KEY.tmp-1"));
  EXPECT_FALSE(memory.has("/books/ACME.AGE.tmp-1"));
}

// A set that is missing makes nothing: the run ends with error 53 at the step
// that opens the missing file, and the directory of generations is not made.
TEST_F(GenerationsInProcess, AMissingFileOfTheSetMakesNoDirectoryOfGenerations) {
  for (const char* missing : {kKey, kAge}) {
    SCOPED_TRACE(missing);
    memory = MemoryFileSystem();
    memory.addDirectory("/books");
    putBooks(books);
    ASSERT_TRUE(memory.remove(missing).ok());
    const Outcome outcome = run(memory);
    EXPECT_FALSE(outcome.handedOver);
    EXPECT_EQ(memory.directories().count("/books/.closeout"), 0u);
    EXPECT_EQ(memory.files().count(kKey) + memory.files().count(kAge), 1u);
  }
}

TEST(GenerationRecordTest, ARecordReadsBackAndOthersAreRefused) {
  GenerationRecord record;
  record.number = 12;
  record.savedAt = 1798162615;
  record.before = {2, 'U'};
  record.after = {3, 'I'};
  record.files = {{"ACME.KEY", 768, Digest{1, 2, 3}}, {"ACME.AGE", 1408, Digest{255}}};
  EXPECT_EQ(parseGenerationRecord(generationRecordText(record)), record);
  GenerationRecord restore = record;
  restore.origin = GenerationOrigin::Restore;
  restore.restoredFrom = 11;
  restore.before = {-3, 0};
  restore.left = {{"ACME.KEY", 5, Digest{}}};
  EXPECT_EQ(parseGenerationRecord(generationRecordText(restore)), restore);

  const std::string text = generationRecordText(record);
  EXPECT_EQ(text.substr(0, text.find('\n', text.find("saved"))),
            "closeout generation 12\nsaved 2026-12-25T01:36:55Z 1798162615");
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  const std::string refused[] = {
      "",
      text.substr(0, text.size() - 1),                           // the last line does not end
      replaced("generation 12", "generation 012"),               // not a generation's number
      replaced("2026-12-25T01:36:55Z", "2026-12-25T01:36:56Z"),  // the time disagrees
      replaced("by close-out", "by hand"),
      replaced("flag U", "flag UU"),
      replaced("period 2", "period 99999"),
      replaced("ACME.KEY", "../ACME.KEY"),  // a name out of the folder
      replaced("sha256 01", "sha256 0"),
      replaced("sha256 01", "sha256 0A"),
      text + "left ACME.KEY 5 sha256 " + std::string(64, '0') + "\n",  // a close-out left nothing
  };
  for (const std::string& bad : refused) {
    EXPECT_FALSE(parseGenerationRecord(bad).has_value()) << bad;
  }
}

// Before the copy, the room on the file system that holds .closeout: a
// generation is saved only where it leaves room for the close-out's writes,
// counted in whole blocks: the copies as long as the books (KEY 384 bytes, AGE
// 768), the books as far as the close-out may write into them (the KEY file to
// the block a record starting in it ends in, 512 bytes; the AGE file's seven
// records, 768), and a block for each of four small files. Too little is one
// warning, no generation and the close-out as without one; room that cannot be
// told leaves it to the copy.
TEST_F(GenerationsInProcess, AGenerationIsSavedOnlyWithRoomForItAndTheCloseOutsWrites) {
  ASSERT_EQ(books.keyFile().size(), 384u);
  ASSERT_EQ(books.ageFile().size(), 768u);
  struct Case {
    const char* what;
    std::optional<FileSystemRoom> room;
    bool measureFails;
    const char* shortOfRoom;  // nullptr: the generation is saved
  };
  // 4096-byte blocks: copies 1 + 1, writes 1 + 1, small files 4: 8 blocks.
  // 512-byte blocks: copies 1 + 2, writes 1 + 2, small files 4: 10 blocks.
  const Case cases[] = {
      {"8 blocks of 4096 free", FileSystemRoom{std::uint64_t{8} * 4096, 4096}, false, nullptr},
      {"a byte less", FileSystemRoom{std::uint64_t{8} * 4096 - 1, 4096}, false,
       "has 31 KiB free, the copy needs 8 KiB and the close-out's writes after it 24 KiB"},
      {"nothing free", FileSystemRoom{0, 4096}, false,
       "has 0 KiB free, the copy needs 8 KiB and the close-out's writes after it 24 KiB"},
      {"10 blocks of 512 free", FileSystemRoom{std::uint64_t{10} * 512, 512}, false, nullptr},
      {"9 blocks of 512 free", FileSystemRoom{std::uint64_t{9} * 512, 512}, false,
       "has 4 KiB free, the copy needs 2 KiB and the close-out's writes after it 4 KiB"},
      {"no blocks counted", std::nullopt, false, nullptr},
      {"a room that cannot be measured", FileSystemRoom{0, 4096}, true, nullptr},
  };
  putBooks(books);
  const Outcome plain = run(memory, {"CLOSEOUT_GENERATIONS=0"});
  ASSERT_TRUE(plain.handedOver);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory = MemoryFileSystem();
    memory.addDirectory("/books");
    putBooks(books);
    memory.setRoom(c.room);
    FaultyFileSystem faulty(memory, Fault{HostOperation::Measure, 1, EIO});
    const Outcome outcome = c.measureFails ? run(faulty) : run(memory);
    ASSERT_TRUE(outcome.handedOver);
    EXPECT_EQ(outcome.rows, plain.rows);
    EXPECT_EQ(memory.contents(kKey), closed.keyFile());
    EXPECT_EQ(memory.contents(kAge), closed.ageFile());
    ASSERT_EQ(outcome.lines.size(), plain.lines.size() + (c.shortOfRoom ? 1 : 0));
    std::string summary = plain.lines.back();
    const std::string turnedOff = "no generation saved (CLOSEOUT_GENERATIONS=0)";
    ASSERT_NE(summary.find(turnedOff), std::string::npos) << summary;
    if (!c.shortOfRoom) {
      summary.replace(summary.find(turnedOff), turnedOff.size(),
                      "generation 1 saved (acctset restore /books/ACME undoes this close-out)");
      EXPECT_EQ(outcome.lines.back(), summary);
      EXPECT_EQ(wholeGenerations(), std::vector<int>{1});
      EXPECT_EQ(memory.contents(std::string(kSetDirectory) + "/1/ACME.KEY"), books.keyFile());
      EXPECT_EQ(memory.contents(std::string(kSetDirectory) + "/1/ACME.AGE"), books.ageFile());
      continue;
    }
    summary.replace(summary.find(turnedOff), turnedOff.size(),
                    "no generation saved (the warning above says why)");
    EXPECT_EQ(outcome.lines.back(), summary);
    EXPECT_EQ(outcome.lines[outcome.lines.size() - 2],
              "closeout: warning: saving generation 1 in /books/.closeout/ACME: the file system "
              "holding .closeout " +
                  std::string(c.shortOfRoom) +
                  "; no generation saved; the close-out goes on without one");
    // Nothing of a generation was made: the set's directory holds its lock alone.
    EXPECT_EQ(memory.list(kSetDirectory).value(), std::vector<std::string>{"lock"});
  }
}

}  // namespace
}  // namespace closeout
