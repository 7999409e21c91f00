// A set saved while the host gets in its way after the checks: a set planted at
// the name between the check and the rename, a KEY with no old file that cannot
// be taken back, old files that cannot be deleted, and memory running out at
// every allocation of a save. Each ends with a message that says what the files
// are, and no file of the save is left behind but those it names.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "acctset/acctset_support.h"
#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "run_names.h"
#include "set_files.h"
#include "support/account_set.h"
#include "support/allocation_failure.h"

namespace closeout::testing {
namespace {

AccountSet smallSet() { return oneAccountSet(); }

std::vector<std::string> namesIn(const MemoryFileSystem& memory) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : memory.files()) names.push_back(withoutFreshNames(name));
  return names;
}

// Another program makes S.KEY once the save has looked for it: at the first call
// of the operation (creating the save's first new file, or its first rename).
class PlantsAKeyFile final : public InterceptingFileSystem {
 public:
  PlantsAKeyFile(MemoryFileSystem& memory, HostOperation at, MemoryFileSystem::Bytes planted)
      : InterceptingFileSystem(memory), memory_(memory), at_(at), planted_(std::move(planted)) {}
  std::optional<HostFailure> intercept(const FileSystemCall& call) override {
    if (call.operation == at_ && !done_) {
      memory_.put("S.KEY", planted_);
      done_ = true;
    }
    return std::nullopt;
  }

 private:
  MemoryFileSystem& memory_;
  HostOperation at_;
  MemoryFileSystem::Bytes planted_;
  bool done_ = false;
};

// Made while its new files are written, or replaced (with no S.KEY to replace,
// S.AGE there) just before the renames: the planted file is left as it is, and
// so is S.AGE.
TEST(SaveSet, AFilePlantedAfterTheCheckIsLeftAsItIs) {
  const MemoryFileSystem::Bytes planted = {'m', 'i', 'n', 'e'};
  const MemoryFileSystem::Bytes old = {'o', 'l', 'd'};
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    MemoryFileSystem memory;
    if (replace) memory.put("S.AGE", old);
    // A set replaced is replaced on record in its directory of generations,
    // which its lock made.
    memory.addDirectory("./.closeout");
    memory.addDirectory("./.closeout/S");
    PlantsAKeyFile host(memory, replace ? HostOperation::Rename : HostOperation::Create, planted);
    try {
      (void)acctset::saveSet(host, acctset::setName("S"), smallSet(), replace);
      ADD_FAILURE() << "saved";
    } catch (const acctset::InputError& failure) {
      EXPECT_STREQ(failure.what(),
                   replace ? "S.KEY: cannot rename: File exists; nothing was replaced: S.KEY and "
                             "S.AGE are as they were"
                           : "S.KEY: exists already (--force replaces it)");
    }
    EXPECT_EQ(memory.contents("S.KEY"), planted);
    const std::vector<std::string> left =
        replace ? std::vector<std::string>{"S.AGE", "S.KEY"} : std::vector<std::string>{"S.KEY"};
    EXPECT_EQ(namesIn(memory), left);
    if (replace) {
      EXPECT_EQ(memory.contents("S.AGE"), old);
    }
  }
}

// The note on a base name the close-out opens otherwise, built while memory
// runs out at each allocation in turn: a long name's texts do not fit in place.
TEST(RunNameNote, IsTheSameWhenMemoryRunsOutAndIsThere) {
  for (const char* set : {"books/ABCDEFGHIJKLMNOPQRSTUVWXYZ", "books/ABCDEFGHI", "books/ACME"}) {
    SCOPED_TRACE(set);
    const std::string note = acctset::runNameNote(acctset::setName(set)).value_or("none");
    EXPECT_EQ(note == "none", std::string(set) == "books/ACME") << note;
    EXPECT_GT(failEachAllocation(
                  [&] { return acctset::runNameNote(acctset::setName(set)).value_or("none"); }),
              0);
  }
}

struct LateFault {
  const char* name;
  bool keyThere;  // an old S.KEY to replace (S.AGE is always there)
  std::vector<Fault> faults;
  std::string message;                // the whole message, or "" for a save that stands
  std::vector<std::string> warnings;  // of a save that stands, or told before the message
  std::vector<std::string> files;     // on the host afterwards
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const LateFault& c, std::ostream* out) { *out << c.name; }

const LateFault kLateFaults[] = {
    // S.KEY is new: taking it back is deleting it, which fails too.
    // The first rename names the record of the replacement.
    {"NewKeyCannotBeTakenBack",
     false,
     {{HostOperation::Rename, 3, EPERM, true}},
     "S.AGE: cannot rename: Operation not permitted; and S.KEY could not be put back (cannot "
     "rename: Operation not permitted): S.KEY is the new file and S.AGE the old one; the "
     "replacement is on record in ./.closeout/S/replacing, and the next acctset command or "
     "close-out of the set completes it",
     {},
     {"./.closeout/S/replacing", "S.AGE", "S.AGE.tmp-*", "S.KEY"}},
    {"OldKeyCannotBeDeleted",
     true,
     {{HostOperation::Delete, 1, EIO, false}},
     "",
     {"S.KEY.tmp-*: cannot delete: Input/output error (S.KEY and S.AGE are the new files)"},
     {"S.AGE", "S.KEY", "S.KEY.tmp-*"}},
    {"NeitherOldFileCanBeDeleted",
     true,
     {{HostOperation::Delete, 1, EACCES, true}},
     "",
     {"S.KEY.tmp-*: cannot delete: Permission denied (S.KEY and S.AGE are the new files)",
      "S.AGE.tmp-*: cannot delete: Permission denied (S.KEY and S.AGE are the new files)",
      "./.closeout/S/replacing: cannot delete: Permission denied (S.KEY and S.AGE are the new "
      "files)"},
     {"./.closeout/S/replacing", "S.AGE", "S.AGE.tmp-*", "S.KEY", "S.KEY.tmp-*"}},
    // Given up, the save cannot delete what it made: each file is named.
    {"NewFilesCannotBeDeletedAfterAFailedWrite",
     true,
     {{HostOperation::Write, 1, ENOSPC, true, "S.AGE.tmp-*"},
      {HostOperation::Delete, 1, EIO, true}},
     "S.AGE.tmp-*: cannot write: No space left on device; nothing was replaced",
     {"S.KEY.tmp-*: cannot delete: Input/output error (S.KEY and S.AGE are as they were)",
      "S.AGE.tmp-*: cannot delete: Input/output error (S.KEY and S.AGE are as they were)"},
     {"S.AGE", "S.AGE.tmp-*", "S.KEY", "S.KEY.tmp-*"}},
    {"NewFilesCannotBeDeletedAfterAFailedRename",
     true,
     {{HostOperation::Rename, 1, EPERM, true, "S.KEY.tmp-*"},
      {HostOperation::Delete, 1, EIO, true}},
     "S.KEY: cannot rename: Operation not permitted; nothing was replaced: S.KEY and S.AGE are as "
     "they were",
     {"S.KEY.tmp-*: cannot delete: Input/output error (S.KEY and S.AGE are as they were)",
      "S.AGE.tmp-*: cannot delete: Input/output error (S.KEY and S.AGE are as they were)",
      "./.closeout/S/replacing: cannot delete: Input/output error (S.KEY and S.AGE are as they "
      "were)"},
     {"./.closeout/S/replacing", "S.AGE", "S.AGE.tmp-*", "S.KEY", "S.KEY.tmp-*"}},
};

class SaveAfterTheChecks : public ::testing::TestWithParam<LateFault> {};

TEST_P(SaveAfterTheChecks, SaysWhatTheFilesAre) {
  MemoryFileSystem memory;
  writeAccountSet(memory, {"S.KEY", "S.AGE"}, smallSet());
  memory.addDirectory("./.closeout");
  memory.addDirectory("./.closeout/S");
  if (!GetParam().keyThere) (void)memory.remove("S.KEY");
  FaultyFileSystem host(memory, GetParam().faults);
  AccountSet other = smallSet();
  other.key.records.at(0).indexCount = 7;
  std::vector<std::string> warnings;
  try {
    warnings = acctset::saveSet(host, acctset::setName("S"), other, true);
    EXPECT_EQ(GetParam().message, "") << "saved";
  } catch (const acctset::InputError& failure) {
    EXPECT_EQ(withoutFreshNames(failure.what()), GetParam().message);
    warnings = failure.warnings();
  }
  for (std::string& warning : warnings) warning = withoutFreshNames(warning);
  EXPECT_EQ(warnings, GetParam().warnings);
  EXPECT_EQ(namesIn(memory), GetParam().files);
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveAfterTheChecks, ::testing::ValuesIn(kLateFaults),
                         [](const auto& entry) { return std::string(entry.param.name); });

// The set's own files and what they hold.
std::map<std::string, MemoryFileSystem::Bytes> setFilesIn(const MemoryFileSystem& memory) {
  std::map<std::string, MemoryFileSystem::Bytes> files;
  for (const char* name : {"d/S.KEY", "d/S.AGE"}) {
    if (std::optional<MemoryFileSystem::Bytes> bytes = memory.contents(name)) files[name] = *bytes;
  }
  return files;
}

// Memory running out at any allocation of the save of a new set whose first
// rename is refused: no file of the set is ever there, and with memory to spare
// the refusal is told.
TEST(SaveSet, MakesNoFileOfTheSetWhenMemoryRunsOut) {
  EXPECT_GT(failEachAllocation([] {
              MemoryFileSystem memory;
              memory.addDirectory("d");
              FaultyFileSystem host(memory, Fault{HostOperation::Rename, 1, EIO, true});
              try {
                (void)acctset::saveSet(host, acctset::setName("d/S"), smallSet(), false);
              } catch (const std::bad_alloc&) {
                EXPECT_TRUE(setFilesIn(memory).empty());
                throw;
              } catch (const acctset::InputError& failure) {
                EXPECT_TRUE(setFilesIn(memory).empty());
                return withoutFreshNames(failure.what());
              }
              return std::string("saved");
            }),
            0);
}

}  // namespace
}  // namespace closeout::testing
