// A restore's replacement of the books stopped part way (the process killed
// between two host calls), then the next acctset command of the set: it settles
// the replacement under the set's lock before anything else. Where both new
// files are still there it completes it; where a new file is lost it puts the old
// pair back; where the files are neither pair, or the record is no record, it
// changes nothing and refuses; where the host fails, it is an error. The books
// are never left a mixed pair by the command, and the restore's own generation
// is kept (committed) or removed with the pair it belongs to.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "closed_out_books.h"
#include "host/faulty_file_system.h"
#include "set_lock.h"
#include "support/tracing_file_system.h"

namespace closeout::testing {
namespace {

using acctset::InputError;
using acctset::Refusal;

constexpr int kIoError = 5;
const acctset::SetName kSet = acctset::setName("/data/ACME");
const std::string kRecord = "/data/.closeout/ACME/replacing";
const std::string kNewKey = "/data/ACME.KEY.tmp-1";
const std::string kNewAge = "/data/ACME.AGE.tmp-1";
const std::string kStopped =
    "/data/ACME: a replacement of the set's files was stopped part way (" + kRecord + ")";

// Stops the process dead before the call a fault names: that call and every
// later one never reach the files.
class StoppedBefore final : public InterceptingFileSystem {
 public:
  StoppedBefore(HostFileSystem& target, Fault at)
      : InterceptingFileSystem(target), at_(std::move(at)) {}
  std::optional<HostFailure> intercept(const FileSystemCall& call) override {
    if (stopped_) return HostFailure{call.operation, kIoError, call.path};
    if (at_.covers(call) && ++seen_ == at_.failingCall) {
      stopped_ = true;
      throw RunStopped{};
    }
    return std::nullopt;
  }

 private:
  Fault at_;
  int seen_ = 0;
  bool stopped_ = false;
};

enum class Pair { Old, New, Mixed };
enum class Command { Replacing, Reading };  // lockSet, settleSet

struct SettleCase {
  const char* name;
  // Where the restore was stopped, and what became of its files meanwhile.
  Fault stoppedAt;
  std::vector<std::string> lostMeanwhile;
  std::optional<std::string> recordText;
  // The next command, and the host calls failing under it.
  Command command;
  std::vector<Fault> failing;
  // What it ends with.
  int status;  // 0 settled, 1 refused, 2 an error
  std::vector<std::string> message;
  Pair books;
  bool recordKept;
  std::vector<std::string> leftBehind;  // the files beside the books a settled pair leaves
  std::optional<bool> restoreGenerationCommitted;  // nullopt: removed
};

void PrintTo(const SettleCase& c, std::ostream* out) { *out << c.name; }

Fault exchangeOf(const std::string& newFile) {
  return Fault{HostOperation::Rename, 1, 0, false, newFile};
}
Fault failing(HostOperation operation, std::string path) {
  return Fault{operation, 1, kIoError, true, std::move(path)};
}

const SettleCase kCases[] = {
    {"BothNewFilesThereIsCompleted",
     exchangeOf(kNewAge),
     {},
     std::nullopt,
     Command::Replacing,
     {},
     0,
     {kStopped + "; it is completed: /data/ACME.KEY and /data/ACME.AGE are the new files"},
     Pair::New,
     false,
     {},
     true},
    {"ANewFileLostIsPutBack",
     exchangeOf(kNewAge),
     {kNewAge},
     std::nullopt,
     Command::Replacing,
     {},
     0,
     {kStopped +
      "; the old files are put back: /data/ACME.KEY and /data/ACME.AGE are as they were"},
     Pair::Old,
     false,
     {},
     std::nullopt},
    {"ANewFileLostBeforeAnyExchangeIsPutBack",
     exchangeOf(kNewKey),
     {kNewKey},
     std::nullopt,
     Command::Replacing,
     {},
     0,
     {kStopped +
      "; the old files are put back: /data/ACME.KEY and /data/ACME.AGE are as they were"},
     Pair::Old,
     false,
     {},
     std::nullopt},
    {"AReadingCommandCompletesItToo",
     exchangeOf(kNewAge),
     {},
     std::nullopt,
     Command::Reading,
     {},
     0,
     {kStopped + "; it is completed: /data/ACME.KEY and /data/ACME.AGE are the new files"},
     Pair::New,
     false,
     {},
     true},
    {"AnOldFileNotDeletedIsAWarning",
     exchangeOf(kNewAge),
     {},
     std::nullopt,
     Command::Replacing,
     {failing(HostOperation::Delete, kNewKey)},
     0,
     {kStopped + "; it is completed: /data/ACME.KEY and /data/ACME.AGE are the new files",
      kNewKey + ": cannot delete: Input/output error"},
     Pair::New,
     false,
     {kNewKey},
     true},
    {"NeitherPairIsRefused",
     exchangeOf(kNewAge),
     {kNewKey, kNewAge},
     std::nullopt,
     Command::Replacing,
     {},
     1,
     {kStopped + " and cannot be settled: the set's files are neither what they were nor what "
                 "was to replace them; nothing was changed"},
     Pair::Mixed,
     true,
     {},
     false},
    {"ADamagedRecordIsRefused",
     exchangeOf(kNewAge),
     {},
     "replacing ACME\n",
     Command::Replacing,
     {},
     1,
     {kStopped +
      " and cannot be settled: it is not a record of a replacement; nothing was changed"},
     Pair::Mixed,
     true,
     {},
     false},
    {"ARecordThatCannotBeReadIsAnError",
     exchangeOf(kNewAge),
     {},
     std::nullopt,
     Command::Replacing,
     {failing(HostOperation::Open, kRecord)},
     2,
     {kStopped + " and cannot be settled: " + kRecord + ": cannot open: Input/output error"},
     Pair::Mixed,
     true,
     {},
     false},
    {"ARecordThatCannotBeLookedForIsAnError",
     exchangeOf(kNewAge),
     {},
     std::nullopt,
     Command::Replacing,
     {failing(HostOperation::Lookup, kRecord)},
     2,
     {"looking for " + kRecord},
     Pair::Mixed,
     true,
     {},
     false},
    // The reading command's own reading of the set then says what is wrong.
    {"AReadingCommandThatCannotLookLeavesItAlone",
     exchangeOf(kNewAge),
     {},
     std::nullopt,
     Command::Reading,
     {failing(HostOperation::Lookup, kRecord)},
     0,
     {},
     Pair::Mixed,
     true,
     {},
     false},
};

class ReplacementSettling : public ::testing::TestWithParam<SettleCase> {};

TEST_P(ReplacementSettling, EndsWithOnePairOrChangesNothingAndSaysSo) {
  const SettleCase& c = GetParam();
  ClosedOutBooks books;
  SetGenerations generations(books.memory, SetLocation::of(kBooksKey, kBooksAge));
  // The restore of generation 1: the books saved first as generation 2, then the
  // generation's files beside the books, then the pair replaced.
  GenerationRecord saved;
  saved.savedAt = kClosedOutAt + 1;
  saved.origin = GenerationOrigin::Restore;
  saved.restoredFrom = 1;
  saved.before = {3, 'I'};
  saved.after = {2, 'U'};
  saved.left = generations.record(1).value().files;
  ASSERT_TRUE(generations.save(saved).ok());
  books.memory.put(kNewKey, books.key);
  books.memory.put(kNewAge, books.age);
  {
    StoppedBefore stopping(books.memory, c.stoppedAt);
    SetGenerations restoring(stopping, generations.set());
    EXPECT_THROW((void)restoring.replaceFiles({kNewKey, kBooksKey}, {kNewAge, kBooksAge}, true, 2),
                 RunStopped);
  }
  ASSERT_TRUE(books.memory.has(kRecord));
  for (const std::string& path : c.lostMeanwhile) ASSERT_TRUE(books.memory.remove(path).ok());
  if (c.recordText) books.memory.put(kRecord, Bytes(c.recordText->begin(), c.recordText->end()));
  const auto before = books.memory.files();

  FaultyFileSystem host(books.memory, c.failing);
  std::string message;
  int status = 0;
  try {
    const std::vector<std::string> warnings =
        c.command == Command::Replacing
            ? acctset::lockSet(host, kSet, LockHolder::AcctsetRestore).warnings
            : acctset::settleSet(host, kSet);
    for (const std::string& warning : warnings) message += warning + "\n";
  } catch (const Refusal& refusal) {
    message = std::string(refusal.what()) + "\n";
    status = 1;
  } catch (const InputError& error) {
    message = std::string(error.what()) + "\n";
    status = 2;
  }
  EXPECT_EQ(status, c.status) << message;
  std::string expected;
  for (const std::string& line : c.message) expected += line + "\n";
  if (c.status == 2) {
    EXPECT_EQ(message.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
  } else {
    EXPECT_EQ(message, expected);
  }

  switch (c.books) {
    case Pair::Old:
      EXPECT_TRUE(books.hold(books.keyAfter, books.ageAfter));
      break;
    case Pair::New:
      EXPECT_TRUE(books.hold(books.key, books.age));
      break;
    case Pair::Mixed:
      // As the stop left them: nothing was changed.
      for (const std::string& path : {kBooksKey, kBooksAge, kNewKey, kNewAge, kRecord}) {
        EXPECT_EQ(books.memory.contents(path),
                  before.count(path) != 0 ? std::optional<Bytes>(*before.at(path)) : std::nullopt)
            << path;
      }
      break;
  }
  EXPECT_EQ(books.memory.has(kRecord), c.recordKept);
  if (c.books != Pair::Mixed) {
    for (const std::string& path : {kNewKey, kNewAge}) {
      EXPECT_EQ(books.memory.has(path),
                std::find(c.leftBehind.begin(), c.leftBehind.end(), path) != c.leftBehind.end())
          << path;
    }
  }
  const bool restoreKept = books.memory.isDirectory("/data/.closeout/ACME/2").value();
  EXPECT_EQ(restoreKept, c.restoreGenerationCommitted.has_value());
  if (c.restoreGenerationCommitted) {
    EXPECT_EQ(books.memory.has("/data/.closeout/ACME/2/COMMITTED"), *c.restoreGenerationCommitted);
  }
  // The generation the restore put back is kept whatever happened.
  EXPECT_EQ(books.memory.contents("/data/.closeout/ACME/1/ACME.KEY"), books.key);
  EXPECT_EQ(books.memory.contents("/data/.closeout/ACME/1/ACME.AGE"), books.age);
}

INSTANTIATE_TEST_SUITE_P(Stops, ReplacementSettling, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SettleCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace closeout::testing
