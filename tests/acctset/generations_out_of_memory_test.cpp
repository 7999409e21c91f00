// Memory running out inside acctset generations and acctset restore, at each
// allocation in turn (support/allocation_failure.h): the command ends in
// std::bad_alloc (acctset says "out of memory", status 2), everything it made is
// released, and a restore leaves both books as they were or both restored.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "closed_out_books.h"
#include "commands/generation_commands.h"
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

// A generation no longer kept, as pruning leaves it.
void removeGeneration(MemoryFileSystem& memory, const std::string& directory) {
  for (const char* file : {"ACME.KEY", "ACME.AGE", "GENERATION", "COMMITTED"})
    (void)memory.remove(directory + "/" + file);
  ASSERT_TRUE(memory.removeDirectory(directory).ok());
}

// Generation 2, saved by restoring 1, which is no longer kept; generation 3
// damaged. No close-out's generation: listing one runs the close-out over it in
// memory, too many allocations to fail each in turn.
TEST(GenerationsOutOfMemory, TheListingReleasesEverythingAndGivesTheSameText) {
  ClosedOutBooks books;
  ASSERT_EQ(acctset::restoreGeneration(books.memory, kSet, {}, kClosedOutAt + 1).saved, 2);
  removeGeneration(books.memory, "/data/.closeout/ACME/1");
  SetGenerations generations(books.memory, SetLocation::of(books.keyPath, books.agePath));
  ASSERT_TRUE(generations.save(GenerationRecord{}).ok());
  books.memory.put("/data/.closeout/ACME/3/GENERATION", {'n', 'o'});
  books.memory.put(books.keyPath, books.keyAfter);
  const std::string before = filesText(books.memory);
  const std::string listed = acctset::generationsText(books.memory, kSet);
  EXPECT_EQ(listed.substr(0, 12), "3  damaged: ") << listed;
  EXPECT_NE(listed.find("\n2  "), std::string::npos) << listed;
  EXPECT_GT(failEachAllocation([&] { return acctset::generationsText(books.memory, kSet); }), 0);
  EXPECT_EQ(filesText(books.memory), before);
}

// The books in a directory whose paths are too long to be kept without an
// allocation of their own; restoring generation 2, saved by restoring 1, gives
// back the closed-out books (restoring a close-out's generation runs the
// close-out over it first, too many allocations to fail each in turn).
TEST(GenerationsOutOfMemory, ARestoreLeavesBothBooksAsTheyWereOrBothRestored) {
  ClosedOutBooks original("/data/accounts");
  const acctset::SetName set = acctset::setName("/data/accounts/ACME");
  ASSERT_EQ(acctset::restoreGeneration(original.memory, set, {}, kClosedOutAt + 1).saved, 2);
  const long allocations = failEachAllocation([&] {
    MemoryFileSystem host;
    copyInto(host, original.memory);
    try {
      (void)acctset::restoreGeneration(host, set, {2, false, 4}, kClosedOutAt + 2);
    } catch (const std::bad_alloc&) {
      const auto holds = [&](const Bytes& key, const Bytes& age) {
        return host.contents(original.keyPath) == key && host.contents(original.agePath) == age;
      };
      EXPECT_TRUE(holds(original.key, original.age) || holds(original.keyAfter, original.ageAfter));
      throw;
    }
    std::string files = filesText(host);
    EXPECT_TRUE(host.contents(original.keyPath) == original.keyAfter &&
                host.contents(original.agePath) == original.ageAfter);
    return files;
  });
  EXPECT_GT(allocations, 0);
}

// A refusal or bad input, each message built whole or not at all.
TEST(GenerationsOutOfMemory, RefusalsAndBadInputReleaseEverythingAndGiveTheSameMessage) {
  ClosedOutBooks locked("/data/accounts");
  HostResult<LockAttempt> held = locked.memory.tryLock("/data/accounts/.closeout/ACME/lock");
  ASSERT_TRUE(held.ok() && held.value().lock);
  ClosedOutBooks kept("/data/accounts");
  kept.memory.put("/data/accounts/.closeout/ACME/lock", {});  // as a close-out leaves it
  ClosedOutBooks noGenerations("/data/accounts");
  removeGeneration(noGenerations.memory, "/data/accounts/.closeout/ACME/1");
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
      {"no such generation", kept.memory, 7},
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
  // No lock to be had at all (.closeout is a file): a refusal, and nothing written.
  const std::string before = filesText(unlockable);
  EXPECT_GT(
      failEachAllocation([&] {
        try {
          return std::string(acctset::lockSet(unlockable, set, LockHolder::AcctsetRestore).lock
                                 ? "locked"
                                 : "unlocked");
        } catch (const acctset::Refusal& refusal) {
          return std::string(refusal.what());
        }
      }),
      0);
  EXPECT_EQ(filesText(unlockable), before);
}

}  // namespace
}  // namespace closeout::testing
