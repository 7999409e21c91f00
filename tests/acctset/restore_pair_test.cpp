// acctset restore on the in-memory host, with chosen host calls failing: the
// generation's files go in place of the books as a pair, so the books end whole,
// either as they were or as the generation holds them; where even putting the
// first file back fails, the message says which file is which and where the old
// one is kept, and the generation saved first puts them back. Also: the listing
// writes nothing whatever fails, and a lock another process holds is a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "books/account_files.h"
#include "closed_out_books.h"
#include "commands/generation_commands.h"
#include "files/run_error.h"
#include "host/faulty_file_system.h"
#include "set_files.h"

namespace closeout::testing {
namespace {

using acctset::InputError;
using acctset::Refusal;
using acctset::RestoreRequest;

constexpr int kIoError = 5;
const std::string kIoErrorText = "Input/output error";
const RestoreRequest kForced{std::nullopt, true, 4};
const acctset::SetName kSet = acctset::setName("/data/ACME");
const std::string kGenerationOne = "/data/.closeout/ACME/1/";
const std::string kGenerationTwo = "/data/.closeout/ACME/2/";

// Calls of one operation on paths that start with `path` (a whole path unless it
// ends in '*'): the nth such call fails, and every later one when sticky; or,
// with `removes`, it goes through once another process has deleted that file.
// The nth call of the operation on the path (a prefix when it ends in '*')
// fails with an input/output error; every later one too when sticky.
Fault failing(HostOperation operation, std::string path, int nth = 1, bool sticky = false) {
  return Fault{operation, nth, kIoError, sticky, std::move(path)};
}

// The host with the faults, on which another process deletes a file at the
// first call `when` covers.
class DeletedMeanwhile final : public FaultyFileSystem {
 public:
  DeletedMeanwhile(MemoryFileSystem& target, std::vector<Fault> faults,
                   std::optional<Fault> when = std::nullopt, std::string deleted = {})
      : FaultyFileSystem(target, std::move(faults)),
        memory_(target),
        when_(std::move(when)),
        deleted_(std::move(deleted)) {}

  std::optional<HostFailure> intercept(const FileSystemCall& call) override {
    if (when_ && when_->covers(call)) {
      (void)memory_.remove(deleted_);
      when_.reset();
    }
    return FaultyFileSystem::intercept(call);
  }

 private:
  MemoryFileSystem& memory_;
  std::optional<Fault> when_;
  std::string deleted_;
};

// The files whose names hold ".tmp-", with their bytes.
std::map<std::string, Bytes> temporaryFiles(const MemoryFileSystem& memory) {
  std::map<std::string, Bytes> found;
  for (const auto& [path, bytes] : memory.files())
    if (path.find(".tmp-") != std::string::npos) found[path] = *bytes;
  return found;
}

enum class Books { AsTheyWere, Restored, KeyRestoredAgeNot, KeyGone };

struct PairCase {
  const char* name;
  std::vector<Fault> failing;
  Books books;
  // What the message holds, in order: the error or refusal, or the warnings of a
  // restore that is done; "" for one that is done with nothing left over.
  std::vector<std::string> message;
  // The books' old files left under temporary names: "KEY", "AGE".
  std::vector<std::string> oldFilesKept;
  bool undoGenerationSaved = true;
  int status = 0;  // 0 done, 1 refused, 2 an error
  // A call at which another process deletes the books' KEY file.
  std::optional<Fault> keyDeletedAt = std::nullopt;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

const PairCase kPairCases[] = {
    {"nothing fails", {}, Books::Restored, {}, {}},
    {"the lock cannot be had at all: the restore is refused",
     {failing(HostOperation::Lock, "/data/.closeout/ACME/lock")},
     Books::AsTheyWere,
     {"/data/ACME: cannot take the set's lock: ", kIoErrorText, "; nothing was changed"},
     {},
     false,
     1},
    {"the books cannot be saved first",
     {failing(HostOperation::Copy, "/data/.closeout/ACME/.new/ACME.AGE")},
     Books::AsTheyWere,
     {"saving generation 2", kIoErrorText, "; nothing was restored"},
     {},
     false,
     2},
    {"the KEY file's copy cannot be made",
     {failing(HostOperation::Copy, "/data/ACME.KEY.tmp-*")},
     Books::AsTheyWere,
     {"/data/ACME.KEY.tmp-", ": cannot copy: " + kIoErrorText,
      "; nothing was restored: /data/ACME.KEY and /data/ACME.AGE are as they were"},
     {},
     false,
     2},
    {"the AGE file's copy is not flushed",
     {failing(HostOperation::Flush, "/data/ACME.AGE.tmp-*")},
     Books::AsTheyWere,
     {"/data/ACME.AGE.tmp-", ": cannot flush: " + kIoErrorText, "; nothing was restored"},
     {},
     false,
     2},
    {"the AGE file's copy is not closed",
     {failing(HostOperation::Close, "/data/ACME.AGE.tmp-*")},
     Books::AsTheyWere,
     {"/data/ACME.AGE.tmp-", ": cannot close: " + kIoErrorText, "; nothing was restored"},
     {},
     false,
     2},
    {"the KEY file is not swapped",
     {failing(HostOperation::Rename, "/data/ACME.KEY.tmp-*")},
     Books::AsTheyWere,
     {"/data/ACME.KEY: cannot rename: " + kIoErrorText +
      "; nothing was restored: /data/ACME.KEY and /data/ACME.AGE are as they were"},
     {},
     false,
     2},
    {"the AGE file is not swapped: the KEY file is put back",
     {failing(HostOperation::Rename, "/data/ACME.AGE.tmp-*")},
     Books::AsTheyWere,
     {"/data/ACME.AGE: cannot rename: " + kIoErrorText +
      "; nothing was restored: /data/ACME.KEY and /data/ACME.AGE are as they were"},
     {},
     false,
     2},
    {"the AGE file is not swapped and the KEY file not put back",
     {failing(HostOperation::Rename, "/data/ACME.AGE.tmp-*"),
      failing(HostOperation::Rename, "/data/ACME.KEY.tmp-*", 2)},
     Books::KeyRestoredAgeNot,
     {"/data/ACME.AGE: cannot rename: " + kIoErrorText +
          "; and /data/ACME.KEY could not be put back (cannot rename: " + kIoErrorText +
          "): /data/ACME.KEY is generation 1's file and /data/ACME.AGE the books' own; the "
          "books' /data/ACME.KEY is kept as /data/ACME.KEY.tmp-",
      "; the replacement is on record in /data/.closeout/ACME/replacing, and the next acctset "
      "command or close-out of the set completes it"},
     {"KEY"},
     true,
     2},
    {"the KEY file deleted meanwhile: nothing is restored",
     {},
     Books::KeyGone,
     {"/data/ACME.KEY: no such file"},
     {},
     false,
     2,
     Fault{HostOperation::Copy, 1, 0, false, "/data/ACME.AGE.tmp-*"}},
    {"the books' directory is not flushed",
     {failing(HostOperation::Flush, "/data")},
     Books::Restored,
     {"/data: cannot flush: " + kIoErrorText +
      " (/data/ACME.KEY and /data/ACME.AGE are restored from generation 1)"},
     {}},
    {"the old KEY file is not deleted",
     {failing(HostOperation::Delete, "/data/ACME.KEY.tmp-*")},
     Books::Restored,
     {"/data/ACME.KEY.tmp-", ": cannot delete: " + kIoErrorText +
                                 " (/data/ACME.KEY and /data/ACME.AGE are restored from "
                                 "generation 1)"},
     {"KEY"}},
    {"neither old file is deleted",
     {failing(HostOperation::Delete, "/data/ACME.*", 1, true)},
     Books::Restored,
     {"/data/ACME.KEY.tmp-", ": cannot delete: " + kIoErrorText, "/data/ACME.AGE.tmp-",
      ": cannot delete: " + kIoErrorText},
     {"KEY", "AGE"}},
};

class RestorePair : public ::testing::TestWithParam<PairCase> {};

TEST_P(RestorePair, EndsWithBothBooksOldOrNewOrSaysWhichIsWhich) {
  const PairCase& c = GetParam();
  ClosedOutBooks books;
  DeletedMeanwhile host(books.memory, c.failing, c.keyDeletedAt, kBooksKey);
  std::string message;
  int status = 0;
  try {
    const acctset::RestoreOutcome outcome =
        acctset::restoreGeneration(host, kSet, kForced, kClosedOutAt);
    EXPECT_EQ(outcome.saved, 2);
    for (const std::string& warning : outcome.warnings) {
      message += (message.empty() ? "" : "; ") + warning;
    }
  } catch (const Refusal& refusal) {
    message = refusal.what();
    status = 1;
  } catch (const InputError& error) {
    message = error.what();
    status = 2;
  }
  EXPECT_EQ(status, c.status) << message;
  if (c.message.empty()) {
    EXPECT_EQ(message, "");
  } else {
    std::size_t at = 0;
    for (const std::string& part : c.message) {
      const std::size_t found = message.find(part, at);
      ASSERT_NE(found, std::string::npos) << "\"" << part << "\" in: " << message;
      at = found + part.size();
    }
  }

  switch (c.books) {
    case Books::AsTheyWere:
      EXPECT_TRUE(books.hold(books.keyAfter, books.ageAfter));
      break;
    case Books::Restored:
      EXPECT_TRUE(books.hold(books.key, books.age));
      break;
    case Books::KeyRestoredAgeNot:
      EXPECT_TRUE(books.hold(books.key, books.ageAfter));
      break;
    case Books::KeyGone:
      EXPECT_FALSE(books.memory.has("/data/ACME.KEY"));
      EXPECT_EQ(books.memory.contents("/data/ACME.AGE"), books.ageAfter);
      break;
  }
  // The old files kept are whole and named in the message; beside them only the
  // generation's copy a replacement on record still needs.
  std::map<std::string, Bytes> kept = temporaryFiles(books.memory);
  std::erase_if(kept, [&](const auto& entry) {
    return entry.second == books.key || entry.second == books.age;
  });
  ASSERT_EQ(kept.size(), c.oldFilesKept.size());
  for (const std::string& file : c.oldFilesKept) {
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& entry) {
      return entry.first.rfind("/data/ACME." + file + ".tmp-", 0) == 0;
    });
    ASSERT_NE(found, kept.end()) << file;
    EXPECT_EQ(found->second, file == "KEY" ? books.keyAfter : books.ageAfter);
    EXPECT_NE(message.find(found->first), std::string::npos) << found->first;
  }
  EXPECT_EQ(books.memory.contents(kGenerationOne + "ACME.KEY"), books.key);
  EXPECT_EQ(books.memory.contents(kGenerationOne + "ACME.AGE"), books.age);
  EXPECT_EQ(books.memory.contents(kGenerationTwo + "ACME.KEY"),
            c.undoGenerationSaved ? std::optional<Bytes>(books.keyAfter) : std::nullopt);
  EXPECT_EQ(books.memory.contents(kGenerationTwo + "ACME.AGE"),
            c.undoGenerationSaved ? std::optional<Bytes>(books.ageAfter) : std::nullopt);
  EXPECT_FALSE(books.memory.isDirectory("/data/.closeout/ACME/.new").value());

  // A failed restore leaves no generation of its own: the newest is the
  // close-out's, for a bare restore and the close-out's retry rule alike.
  EXPECT_FALSE(books.memory.isDirectory("/data/.closeout/ACME/3").value());
  // Generation 2 puts the books back as they were, once the replacement on
  // record is completed.
  if (c.undoGenerationSaved) {
    (void)acctset::restoreGeneration(books.memory, kSet, RestoreRequest{2, true, 4},
                                     kClosedOutAt + 1);
    EXPECT_TRUE(books.hold(books.keyAfter, books.ageAfter));
    EXPECT_TRUE(temporaryFiles(books.memory).empty() || !c.oldFilesKept.empty());
    EXPECT_FALSE(books.memory.has("/data/.closeout/ACME/replacing"));
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, RestorePair, ::testing::ValuesIn(kPairCases),
                         [](const ::testing::TestParamInfo<PairCase>& param) {
                           std::string name;
                           for (const char* c = param.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                           }
                           return name;
                         });

// Every file and directory of the host, bytes and all.
std::pair<std::map<std::string, Bytes>, std::set<std::string>> everything(
    const MemoryFileSystem& memory) {
  std::map<std::string, Bytes> files;
  for (const auto& [path, bytes] : memory.files()) files[path] = *bytes;
  return {files, memory.directories()};
}

TEST(GenerationsListing, WritesNothingAndNamesTheFailureWhicheverCallFails) {
  const std::string whole = [] {
    BooksWithFourGenerations books;
    return acctset::generationsText(books.memory, kSet);
  }();
  EXPECT_EQ(whole.substr(0, 3), "4  ");
  EXPECT_NE(whole.find("not committed  the books hold part of what it left\n3  damaged: "),
            std::string::npos)
      << whole;
  EXPECT_NE(whole.find("\n2  "), std::string::npos) << whole;
  EXPECT_NE(whole.find("\n1  "), std::string::npos) << whole;

  // Each call fails, and every one after it (a disk that stays broken).
  for (int failingCall = 1;; ++failingCall) {
    SCOPED_TRACE("failing call " + std::to_string(failingCall));
    BooksWithFourGenerations books;
    const auto before = everything(books.memory);
    FaultyFileSystem faulty(books.memory, Fault{std::nullopt, failingCall, kIoError, true});
    std::string text;
    try {
      text = acctset::generationsText(faulty, kSet);
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(kIoErrorText), std::string::npos) << error.what();
    } catch (const RunError& error) {
      // Ends acctset with status 2 and the host's failure, as an InputError does.
      ASSERT_TRUE(error.cause().has_value()) << error.what();
      EXPECT_EQ(error.cause()->errorCode, kIoError);
    }
    EXPECT_EQ(everything(books.memory), before);
    if (!text.empty()) {
      // Every generation has its line, whatever could not be read of it.
      EXPECT_EQ(text.substr(0, 3), "4  ") << text;
      EXPECT_NE(text.find("\n3  "), std::string::npos) << text;
      EXPECT_NE(text.find("\n2  "), std::string::npos) << text;
      EXPECT_NE(text.find("\n1  "), std::string::npos) << text;
    }
    if (faulty.calls() < failingCall) {
      EXPECT_EQ(text, whole);
      break;
    }
  }
}

TEST(RestoreRefusal, ALockAHostCannotNameTheHolderOfIsHeldByAnotherProcess) {
  ClosedOutBooks books;
  HostResult<LockAttempt> held = books.memory.tryLock("/data/.closeout/ACME/lock");
  ASSERT_TRUE(held.ok() && held.value().lock);
  const auto before = everything(books.memory);
  try {
    (void)acctset::restoreGeneration(books.memory, kSet, kForced, kClosedOutAt);
    ADD_FAILURE() << "restored under a lock";
  } catch (const Refusal& refusal) {
    EXPECT_EQ(std::string(refusal.what()),
              "/data/ACME: another process holds the set's lock (/data/.closeout/ACME/lock); try "
              "again when it has ended");
    EXPECT_EQ(refusal.report(), "");
  }
  EXPECT_EQ(everything(books.memory), before);
}

// A close-out stopped part way (its generation not committed), then a posting:
// the books hold more than part of what it writes, so the listing says they
// changed and a restore is refused with the change shown.
TEST(RestoreRefusal, AStoppedCloseOutThenAPostingIsRefusedWithTheChangeShown) {
  ClosedOutBooks books;
  ASSERT_TRUE(books.memory.remove(kGenerationOne + "COMMITTED").value());
  Bytes posted = books.ageAfter;
  posted[kAgeRecordLength * 3 + 9] ^= 0x01;  // AGE record 4, amount slot 2
  books.memory.put(kBooksAge, posted);
  books.memory.put("/data/.closeout/ACME/lock", {});  // as the close-out left it
  const std::string listed = acctset::generationsText(books.memory, kSet);
  EXPECT_NE(listed.find("  not committed  the books changed since\n"), std::string::npos) << listed;
  const auto before = everything(books.memory);
  try {
    (void)acctset::restoreGeneration(books.memory, kSet, RestoreRequest{}, kClosedOutAt + 1);
    ADD_FAILURE() << "restored";
  } catch (const Refusal& refusal) {
    EXPECT_NE(std::string(refusal.what()).find("the books hold changes made since generation 1"),
              std::string::npos)
        << refusal.what();
    EXPECT_NE(refusal.report().find("AGE record 4, amount slot 2"), std::string::npos)
        << refusal.report();
  }
  EXPECT_EQ(everything(books.memory), before);
}

// Restoring generation 2 (saved by restoring 1) over books changed since: what
// it left is compared with generation 1's files; a failure to look for them is
// an error, not a refusal nor a restore.
TEST(RestoreRefusal, AFailureToFindWhatARestoreLeftIsAnErrorAndChangesNothing) {
  ClosedOutBooks books;
  ASSERT_EQ(
      acctset::restoreGeneration(books.memory, kSet, RestoreRequest{}, kClosedOutAt + 1).saved, 2);
  books.memory.put(kBooksKey, books.keyAfter);
  const auto before = everything(books.memory);
  FaultyFileSystem host(books.memory, failing(HostOperation::Lookup, kGenerationOne + "ACME.KEY"));
  try {
    (void)acctset::restoreGeneration(host, kSet, RestoreRequest{2, false, 4}, kClosedOutAt + 2);
    ADD_FAILURE() << "restored";
  } catch (const InputError& error) {
    EXPECT_EQ(std::string(error.what()),
              kGenerationOne + "ACME.KEY: cannot look up: " + kIoErrorText);
  }
  EXPECT_EQ(everything(books.memory), before);
}

}  // namespace
}  // namespace closeout::testing
