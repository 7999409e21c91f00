// The generations listing on the in-memory host: what a committed close-out left
// is taken from its mark, where the mark records it, without running the
// close-out again; a mark from before marks recorded it is still understood.
#include <gtest/gtest.h>

#include <string>

#include "books/digest.h"
#include "books/generations.h"
#include "closed_out_books.h"
#include "commands/generation_commands.h"

namespace closeout {
namespace {

using testing::Bytes;

GenerationFile fileOf(const std::string& name, const Bytes& bytes) {
  Sha256 digest;
  digest.add(bytes);
  return {name, bytes.size(), digest.finish()};
}

TEST(GenerationListing, WhatACloseOutLeftIsTakenFromItsMark) {
  testing::ClosedOutBooks books;
  const acctset::SetName set = acctset::setName("/data/ACME");
  const std::string holds = "committed  the books hold what it left\n";
  const std::string changed = "committed  the books changed since\n";
  auto listed = [&] { return acctset::generationsText(books.memory, set); };
  auto endsWith = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  };

  // A mark that records nothing: the close-out is run over the generation.
  ASSERT_TRUE(endsWith(listed(), holds)) << listed();

  // A mark that records other bytes than the close-out would leave: the mark is
  // what counts.
  const Bytes otherKey(std::size_t{57} * 4, 0x20);
  const Bytes otherAge(std::size_t{96} * 4, 0x30);
  SetGenerations generations(books.memory, SetLocation::of(books.keyPath, books.agePath));
  ASSERT_TRUE(
      generations.markCommitted(1, {fileOf("ACME.KEY", otherKey), fileOf("ACME.AGE", otherAge)})
          .ok());
  EXPECT_TRUE(endsWith(listed(), changed)) << listed();
  books.memory.put(books.keyPath, otherKey);
  books.memory.put(books.agePath, otherAge);
  EXPECT_TRUE(endsWith(listed(), holds)) << listed();
  // One byte of one file else.
  Bytes oneByte = otherAge;
  oneByte[7] ^= 0x01;
  books.memory.put(books.agePath, oneByte);
  EXPECT_TRUE(endsWith(listed(), changed)) << listed();
  // A book file missing is a change, not a failure of the listing.
  (void)books.memory.remove(books.agePath);
  EXPECT_TRUE(endsWith(listed(), changed)) << listed();
}

}  // namespace
}  // namespace closeout
