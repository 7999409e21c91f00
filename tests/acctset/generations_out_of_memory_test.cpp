// Memory running out inside acctset generations and acctset restore, at each
// allocation in turn (support/allocation_failure.h): the command ends in
// std::bad_alloc (acctset says "out of memory", status 2), everything it made is
// released, and a restore leaves both books as they were or both restored.
#include <gtest/gtest.h>

#include <new>
#include <string>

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

TEST(GenerationsOutOfMemory, ARestoreLeavesBothBooksAsTheyWereOrBothRestored) {
  const ClosedOutBooks original;
  const long allocations = failEachAllocation([&] {
    MemoryFileSystem host;
    copyInto(host, original.memory);
    try {
      (void)acctset::restoreGeneration(host, kSet, {std::nullopt, true, 4}, kClosedOutAt + 1);
    } catch (const std::bad_alloc&) {
      const auto holds = [&](const Bytes& key, const Bytes& age) {
        return host.contents(kBooksKey) == key && host.contents(kBooksAge) == age;
      };
      EXPECT_TRUE(holds(original.key, original.age) ||
                  holds(original.keyAfter, original.ageAfter));
      throw;
    }
    return filesText(host);
  });
  EXPECT_GT(allocations, 0);
}

}  // namespace
}  // namespace closeout::testing
