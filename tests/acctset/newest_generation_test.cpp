// The newest generation a set's status names: the newest one to go back to (a
// restore that never got to the books left none), nothing where none is kept,
// and the problem where the generations cannot be trusted, listed or read; the
// listing, which passes over an unfinished restore too.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "books/generations.h"
#include "commands/generation_commands.h"
#include "host/faulty_file_system.h"
#include "host/forwarding_file_system.h"
#include "host/memory_file_system.h"
#include "set_files.h"

namespace closeout::testing {
namespace {

const SetLocation kSet = SetLocation::of("books/ACME.KEY", "books/ACME.AGE");

// The in-memory host whose isDirectory fails with EIO on the set's directory.
class UnsureOfTheSetsDirectory final : public FileSystemWrapper {
 public:
  explicit UnsureOfTheSetsDirectory(HostFileSystem& below) : FileSystemWrapper(below) {}
  HostResult<bool> isDirectory(const std::string& path) override {
    if (path == kSet.setDirectory()) return HostFailure(HostOperation::Lookup, EIO, path);
    return FileSystemWrapper::isDirectory(path);
  }
};

// Books with generations saved, oldest first, one letter each: C a close-out
// committed, c one stopped part way, R a restore committed, r one unfinished.
void keep(MemoryFileSystem& memory, const std::string& kept) {
  SetGenerations generations(memory, kSet);
  ASSERT_TRUE(generations.prepare().ok());
  GenerationResult<SetLockAttempt> lock = generations.tryLock(LockHolder::CloseOut);
  ASSERT_TRUE(lock.ok() && lock.value().lock != nullptr);
  for (std::size_t at = 0; at < kept.size(); ++at) {
    const bool restore = kept[at] == 'R' || kept[at] == 'r';
    GenerationRecord record;
    record.savedAt = 1798162207 + static_cast<std::int64_t>(at);
    record.origin = restore ? GenerationOrigin::Restore : GenerationOrigin::CloseOut;
    if (restore) {
      // A restore's record names the files it puts in place.
      record.restoredFrom = 1;
      record.left = {{"ACME.KEY", 1, {}}, {"ACME.AGE", 1, {}}};
    }
    record.before = {2, 'U'};
    record.after = {3, 'I'};
    GenerationResult<GenerationRecord> saved = generations.save(record);
    ASSERT_TRUE(saved.ok()) << saved.failure().text();
    if (kept[at] == 'C' || kept[at] == 'R') {
      ASSERT_TRUE(generations.markCommitted(saved.value().number).ok());
    }
  }
}

std::map<std::string, MemoryFileSystem::Bytes> contents(const MemoryFileSystem& memory) {
  std::map<std::string, MemoryFileSystem::Bytes> files;
  for (const auto& [name, bytes] : memory.files()) files[name] = *bytes;
  return files;
}

struct Newest {
  const char* name;
  std::string kept;  // as keep() takes it; none: no .closeout
  std::vector<Fault> faults;
  bool unsureOfTheDirectory = false;
  int newest = 0;       // the generation named, 0 for none
  std::string problem;  // "" when there is none
};

void PrintTo(const Newest& c, std::ostream* out) { *out << c.name; }

std::string newestName(const ::testing::TestParamInfo<Newest>& info) { return info.param.name; }

const Newest kNewest[] = {
    {"NoneKept", "", {}, false, 0, ""},
    {"TheNewestCommitted", "CR", {}, false, 2, ""},
    // A restore saved, never marked: the books are still what generation 1 left.
    {"AnUnfinishedRestoreIsPassedOver", "Cr", {}, false, 1, ""},
    {"ACloseOutStoppedPartWayIsOneToGoBackTo", "Cc", {}, false, 2, ""},
    {"OnlyUnfinishedRestores", "rr", {}, false, 0, ""},
    {"ADirectoryThatCannotBeLookedAt",
     "C",
     {},
     true,
     0,
     "looking for books/.closeout/ACME: (books/.closeout/ACME): look up: Input/output error"},
    // The look at the place lists the set's directory first; then the listing.
    {"AListingThatFails",
     "C",
     {{HostOperation::List, 2, EIO, true}},
     false,
     0,
     "listing the generations in books/.closeout/ACME: (books/.closeout/ACME): list: "
     "Input/output error"},
    {"ARecordThatCannotBeRead",
     "C",
     {{HostOperation::Open, 1, EIO, true, "books/.closeout/ACME/1/GENERATION"}},
     false,
     0,
     "reading books/.closeout/ACME/1/GENERATION: (books/.closeout/ACME/1/GENERATION): open: "
     "Input/output error"},
    {"AMarkThatCannotBeLookedFor",
     "Cr",
     {{HostOperation::Lookup, 1, EIO, true, "books/.closeout/ACME/2/COMMITTED"}},
     false,
     0,
     "listing the generations in books/.closeout/ACME: (books/.closeout/ACME/2/COMMITTED): look "
     "up: Input/output error"},
};

class NewestGeneration : public ::testing::TestWithParam<Newest> {};

TEST_P(NewestGeneration, IsTheNewestToGoBackToOrTheProblem) {
  const Newest& c = GetParam();
  MemoryFileSystem memory;
  memory.addDirectory("books");
  memory.put("books/ACME.KEY", {'k'});
  memory.put("books/ACME.AGE", {'a'});
  if (!c.kept.empty()) keep(memory, c.kept);
  const std::map<std::string, MemoryFileSystem::Bytes> before = contents(memory);
  FaultyFileSystem faulty(memory, c.faults);
  UnsureOfTheSetsDirectory unsure(faulty);
  HostFileSystem& host = c.unsureOfTheDirectory ? static_cast<HostFileSystem&>(unsure) : faulty;
  const GenerationResult<std::optional<GenerationRecord>> newest =
      acctset::newestGeneration(host, acctset::setName("books/ACME"));
  if (!c.problem.empty()) {
    ASSERT_FALSE(newest.ok());
    EXPECT_EQ(newest.failure().text(), c.problem);
  } else {
    ASSERT_TRUE(newest.ok()) << newest.failure().text();
    ASSERT_EQ(newest.value().has_value(), c.newest != 0);
    if (c.newest != 0) {
      EXPECT_EQ(newest.value()->number, c.newest);
    }
  }
  // Only looked at.
  EXPECT_EQ(contents(memory), before);
}

// A .closeout that is no directory keeps nothing the status may read.
TEST(NewestGenerationPlace, AnUntrustedPlaceIsTheProblem) {
  MemoryFileSystem memory;
  memory.addDirectory("books");
  memory.put("books/ACME.KEY", {'k'});
  memory.put("books/ACME.AGE", {'a'});
  memory.put("books/.closeout", {'x'});
  const GenerationResult<std::optional<GenerationRecord>> newest =
      acctset::newestGeneration(memory, acctset::setName("books/ACME"));
  ASSERT_FALSE(newest.ok());
  EXPECT_EQ(newest.failure().text(),
            "keeping generations in books/.closeout: it is not a directory");
}

// The listing passes over an unfinished restore as the status does, and a set's
// directory the host cannot look at is an error naming it.
TEST(GenerationListingOfTheHost, PassesOverAnUnfinishedRestoreAndNamesAFailedLook) {
  MemoryFileSystem memory;
  memory.addDirectory("books");
  memory.put("books/ACME.KEY", {'k'});
  memory.put("books/ACME.AGE", {'a'});
  keep(memory, "Cr");
  std::string listed;
  try {
    listed = acctset::generationsText(memory, acctset::setName("books/ACME"));
  } catch (const acctset::InputError& failure) {
    listed = failure.what();
  }
  EXPECT_EQ(listed.rfind("1  ", 0), 0U) << listed;
  EXPECT_EQ(listed.find("\n2  "), std::string::npos) << listed;
  UnsureOfTheSetsDirectory unsure(memory);
  try {
    (void)acctset::generationsText(unsure, acctset::setName("books/ACME"));
    ADD_FAILURE() << "listed";
  } catch (const acctset::InputError& failure) {
    EXPECT_STREQ(failure.what(), "books/.closeout/ACME: Input/output error");
  }
}

INSTANTIATE_TEST_SUITE_P(Host, NewestGeneration, ::testing::ValuesIn(kNewest), newestName);

}  // namespace
}  // namespace closeout::testing
