// The figures an aging report of a set must show, worked out with exact
// arithmetic (GMP) from the roll-up's rules (close_out_oracle.h), apart from
// the report's own code.
#pragma once

#include <gmpxx.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "books/account_set.h"

namespace closeout::testing {

struct ExpectedAccount {
  std::size_t record = 0;
  std::array<mpq_class, 4> periods;  // the period totals, in the report's order
  mpq_class balance;
  // The oldest period back (1..3) whose total is above zero, of an account whose
  // balance is above zero; 0 otherwise, and for every account of a set not aged.
  int age = 0;
};

struct ExpectedAging {
  std::array<int, 4> periods{};  // period numbers: current first, or 1..4 when not aged
  std::array<std::array<mpq_class, 3>, 4> groups;
  std::array<mpq_class, 4> totals;
  std::array<mpq_class, 3> allGroups;
  mpq_class balance;
  std::vector<ExpectedAccount> accounts;   // those on a bucket record of 3 or more
  std::vector<std::size_t> apart;          // the records of the others
  std::array<std::size_t, 4> ageCounts{};  // accounts by age, 0 first
  std::array<mpq_class, 4> ageBalances;    // and their balances
};

// `currentPeriod` is the period the roll-up uses (1..4), or 0 for a set whose
// current period the run cannot use: the periods are then 1..4 in order.
ExpectedAging expectedAging(const AccountSet& set, int currentPeriod);

// An amount as the report shows it: rounded half away from zero to cents,
// grouped by thousands.
std::string shownCents(const mpq_class& value);

}  // namespace closeout::testing
