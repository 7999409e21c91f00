// What differs between two account sets, record by record and field by field.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "books/account_set.h"
#include "fields.h"

namespace closeout::acctset {

struct Change {
  std::string_view file;  // "KEY" or "AGE"
  // The record number, or 0 for the file's length and the bytes past its last
  // whole record.
  std::size_t record = 0;
  std::string_view field;  // "length" and "bytes past the records" for record 0
  // Absent on the side whose file does not hold the record.
  std::optional<Field> before;
  std::optional<Field> after;
};

std::vector<Change> compareSets(const AccountSet& before, const AccountSet& after);

// One line per change: "KEY record 2, period total: 12.5 -> 0". Numbers in the
// suite's print form, followed by their bytes when the two print alike.
std::string diffText(const std::vector<Change>& changes);
// The changes as a JSON array of {file, record, field, old, new}, values in the
// description's forms (null for a side without the record).
std::string diffJson(const std::vector<Change>& changes);

}  // namespace closeout::acctset
