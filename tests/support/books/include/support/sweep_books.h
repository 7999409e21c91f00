// The books of the failure and crash sweeps: a small due close-out whose KEY and
// AGE files span several blocks, with records that share a block, and what an
// uninterrupted close-out leaves in them, worked out with exact arithmetic.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/account_set.h"

namespace closeout::testing {

// Five accounts (KEY records 2 to 6, three blocks) on bucket records 2 to 7 (six
// blocks), current period 2, a close-out due.
AccountSetBuilder sweepBooks();
// The same books after the close-out: the period-2 totals, the period-3 slots
// cleared, header " 3" and "I".
AccountSetBuilder sweepBooksClosedOut();
// Books of one pattern in any size, for runs of the real program: accounts on KEY
// records 2 to `accounts`, each on the bucket record of its own number (bucket
// record 2 takes no total), every bucket record 2 to `buckets` holding 1, 2 and
// 3 in the slots of period 1 (1, 5, 9) and 5 in slot 2; current period 1.
AccountSetBuilder periodOneBooks(int accounts, int buckets, std::string_view flag = "U");
// The same books after the close-out: totals of 6 from KEY record 3 on, slots 2,
// 6 and 10 cleared in every bucket record, header " 2" and "I".
AccountSetBuilder periodOneBooksClosedOut(int accounts, int buckets);

// Whether the AGE file starts with the closed-out header: the close-out committed.
bool committed(const Bytes& age);

// The records of the KEY and AGE files that differ from the sweep's old books, as
// "KEY 2", "AGE 1", ...; each part of a record within one 128-byte block must be
// its old or its closed-out bytes (checked with gtest).
std::vector<std::string> changedRecords(const Bytes& key, const Bytes& age);

}  // namespace closeout::testing
