// The books of the failure and crash sweeps: a small due close-out whose KEY and
// AGE files span several blocks, with records that share a block, and what an
// uninterrupted close-out leaves in them, worked out with exact arithmetic.
#pragma once

#include <string>
#include <vector>

#include "support/account_set.h"

namespace closeout::testing {

// Five accounts (KEY records 2 to 6, three blocks) on bucket records 2 to 7 (six
// blocks), current period 2, a close-out due.
AccountSetBuilder sweepBooks();
// The same books after the close-out: the period-2 totals, the period-3 slots
// cleared, header " 3" and "I".
AccountSetBuilder sweepBooksClosedOut();
// Whether the AGE file starts with the closed-out header: the close-out committed.
bool committed(const Bytes& age);

// The records of the KEY and AGE files that differ from the sweep's old books, as
// "KEY 2", "AGE 1", ...; each part of a record within one 128-byte block must be
// its old or its closed-out bytes (checked with gtest).
std::vector<std::string> changedRecords(const Bytes& key, const Bytes& age);

}  // namespace closeout::testing
