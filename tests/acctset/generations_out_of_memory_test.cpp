// Memory running out inside acctset generations and acctset restore, at each
// allocation in turn (support/allocation_failure.h): the command ends in
// std::bad_alloc (acctset says "out of memory", status 2), everything it made is
// released, and a restore leaves both books as they were or both restored.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "books/account_files.h"
#include "closed_out_books.h"
#include "generation_commands.h"
#include "support/allocation_failure.h"

namespace closeout::testing {
namespace {

const acctset::SetName kSet = acctset::setName("/data/ACME");

// A host of its own with the same files and directories.
void copyInto(MemoryFileSystem& copy, const MemoryFileSystem& original) {
  for (const std::string& directory : original.directories()) copy.addDirectory(directory);
  for (const auto& [path, bytes] : original.files()) copy.put(path, *bytes);
}

// Every file with its length and first bytes' sum, for comparing whole hosts.
std::string filesText(const MemoryFileSystem& memory) {
  std::string text;
  for (const auto& [path, bytes] : memory.files()) {
    unsigned sum = 0;
    for (const std::uint8_t byte : *bytes) sum = sum * 31 + byte;
    text += path + " " + std::to_string(bytes->size()) + " " + std::to_string(sum) + "\n";
  }
  return text;
}

TEST(GenerationsOutOfMemory, TheListingReleasesEverythingAndGivesTheSameText) {
  BooksWithFourGenerations books;
  const std::string before = filesText(books.memory);
  EXPECT_GT(failEachAllocation([&] { return acctset::generationsText(books.memory, kSet); }), 0);
  EXPECT_EQ(filesText(books.memory), before);
}

// The books in a directory whose paths are too long to be kept without an
// allocation of their own.
TEST(GenerationsOutOfMemory, ARestoreLeavesBothBooksAsTheyWereOrBothRestored) {
  const ClosedOutBooks original("/data/accounts");
  const acctset::SetName set = acctset::setName("/data/accounts/ACME");
  const long allocations = failEachAllocation([&] {
    MemoryFileSystem host;
    copyInto(host, original.memory);
    try {
      (void)acctset::restoreGeneration(host, set, {std::nullopt, true, 4}, kClosedOutAt + 1);
    } catch (const std::bad_alloc&) {
      const auto holds = [&](const Bytes& key, const Bytes& age) {
        return host.contents(original.keyPath) == key && host.contents(original.agePath) == age;
      };
      EXPECT_TRUE(holds(original.key, original.age) || holds(original.keyAfter, original.ageAfter));
      throw;
    }
    return filesText(host);
  });
  EXPECT_GT(allocations, 0);
}

// A refusal or bad input, each message built whole or not at all.
TEST(GenerationsOutOfMemory, RefusalsAndBadInputReleaseEverythingAndGiveTheSameMessage) {
  ClosedOutBooks locked("/data/accounts");
  HostResult<LockAttempt> held = locked.memory.tryLock("/data/accounts/.closeout/ACME/lock");
  ASSERT_TRUE(held.ok() && held.value().lock);
  ClosedOutBooks posted("/data/accounts");
  Bytes changed = posted.ageAfter;
  changed[kAgeRecordLength * 3 + 9] ^= 0x01;
  posted.memory.put(posted.agePath, changed);
  posted.memory.put("/data/accounts/.closeout/ACME/lock", {});  // as a close-out leaves it
  ClosedOutBooks noGenerations("/data/accounts");
  for (const char* file : {"ACME.KEY", "ACME.AGE", "GENERATION", "COMMITTED"})
    (void)noGenerations.memory.remove(std::string("/data/accounts/.closeout/ACME/1/") + file);
  ASSERT_TRUE(noGenerations.memory.removeDirectory("/data/accounts/.closeout/ACME/1").ok());
  MemoryFileSystem unlockable;
  for (const char* directory : {"/", "/data", "/data/accounts"}) unlockable.addDirectory(directory);
  unlockable.put("/data/accounts/.closeout", {'m', 'i', 'n', 'e'});

  const acctset::SetName set = acctset::setName("/data/accounts/ACME");
  struct Case {
    const char* name;
    MemoryFileSystem& host;
    std::optional<int> number;
  } cases[] = {
      {"locked", locked.memory, std::nullopt},
      {"changed since", posted.memory, std::nullopt},
      {"no such generation", posted.memory, 7},
      {"no generation kept", noGenerations.memory, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = filesText(c.host);
    EXPECT_GT(
        failEachAllocation([&] {
          try {
            (void)acctset::restoreGeneration(c.host, set, {c.number, false, 4}, kClosedOutAt + 1);
          } catch (const acctset::Refusal& refusal) {
            return std::string(refusal.what()) + "\n" + refusal.report();
          } catch (const acctset::InputError& error) {
            return std::string(error.what());
          }
          return std::string("restored");
        }),
        0);
    EXPECT_EQ(filesText(c.host), before);
  }
  // No lock to be had at all (.closeout is a file): none, and nothing written.
  const std::string before = filesText(unlockable);
  EXPECT_GT(failEachAllocation([&] {
              return std::string(acctset::lockSet(unlockable, set) ? "locked" : "unlocked");
            }),
            0);
  EXPECT_EQ(filesText(unlockable), before);
}

}  // namespace
}  // namespace closeout::testing
