// The description as export writes it, a record at a time, is exactly what
// nlohmann's dump(2) makes of the document it parses to, for sets of every
// shape: the writer never builds the whole document, and this holds it to the
// library's form. Each set is random bytes of random lengths read as the run
// reads a set, so that texts outside ASCII, odd numbers, short files and tails
// all come by; the description also makes the same files again.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "books/account_set.h"
#include "description/description.h"
#include "host/memory_file_system.h"
#include "support/sweep_books.h"

namespace closeout::testing {
namespace {

constexpr int kSets = 60;

// Bytes of a file of `records` records of `recordLength` and a few more; the
// header's count field left random or set to the records held.
std::vector<std::uint8_t> randomFile(std::mt19937& random, std::size_t recordLength) {
  std::uniform_int_distribution<std::size_t> records(0, 24);
  std::uniform_int_distribution<std::size_t> extra(0, recordLength + 140);
  std::uniform_int_distribution<int> byte(0, 255);
  std::bernoulli_distribution zeros(0.3);
  std::vector<std::uint8_t> bytes(records(random) * recordLength + extra(random));
  const bool mostlyZero = zeros(random);
  for (std::uint8_t& b : bytes) {
    const int value = byte(random);
    b = static_cast<std::uint8_t>(mostlyZero && value < 200 ? 0 : value);
  }
  return bytes;
}

AccountSet randomSet(unsigned seed) {
  std::mt19937 random(seed);
  MemoryFileSystem files;
  files.put("S.KEY", randomFile(random, kKeyRecordLength));
  files.put("S.AGE", randomFile(random, kAgeRecordLength));
  return readAccountSet(files, {"S.KEY", "S.AGE"});
}

void expectDumpForm(const AccountSet& set) {
  const std::string text = acctset::exportJson(set);
  EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(2) + "\n", text);
  const AccountSet back = acctset::setFromDescription(text, "d.json");
  EXPECT_EQ(keyFileBytes(back.key), keyFileBytes(set.key));
  EXPECT_EQ(ageFileBytes(back.age), ageFileBytes(set.age));
}

TEST(DescriptionDump, OfRandomSetsIsNlohmannsDumpOfIt) {
  for (unsigned seed = 1; seed <= kSets; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expectDumpForm(randomSet(seed));
  }
}

TEST(DescriptionDump, OfTheBuiltSetsIsNlohmannsDumpOfIt) {
  expectDumpForm(sweepBooks().set());
  expectDumpForm(sweepBooksClosedOut().set());
  expectDumpForm(periodOneBooks(300, 200).set());
  expectDumpForm(AccountSet{});
}

}  // namespace
}  // namespace closeout::testing
