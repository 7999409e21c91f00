// What differs between two account sets, record by record and field by field.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "books/account_set.h"
#include "fields.h"
#include "host/host_file_system.h"
#include "text_sink.h"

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

// Where the changes go, one at a time: the KEY file's, then the AGE file's, each
// file's length first, then its records in order, then the bytes past them.
using ChangeSink = std::function<void(Change)>;

void compareSets(const AccountSet& before, const AccountSet& after, const ChangeSink& changes);
std::vector<Change> compareSets(const AccountSet& before, const AccountSet& after);
// The same of two sets on hosts, each file read once, a piece at a time, so that
// neither set is ever held whole. Host failures raise RunError as readKeyFile's.
void compareSetFiles(HostFileSystem& beforeHost, const AccountSetPaths& before,
                     HostFileSystem& afterHost, const AccountSetPaths& after,
                     const ChangeSink& changes);

// One line per change: "KEY record 2, period total: 12.5 -> 0". Numbers in the
// suite's print form, followed by their bytes when the two print alike.
std::string changeLine(const Change& change);
std::string diffText(const std::vector<Change>& changes);

// The changes as a JSON array of {file, record, field, old, new}, values in the
// description's forms (null for a side without the record), as nlohmann's
// dump(2) of the whole array writes it, written change by change.
class DiffJsonWriter {
 public:
  explicit DiffJsonWriter(TextSink& sink) : sink_(sink) {}
  void add(const Change& change);
  // The end of the array: every change has been added.
  void finish();

 private:
  TextSink& sink_;
  std::size_t changes_ = 0;
};
std::string diffJson(const std::vector<Change>& changes);

}  // namespace closeout::acctset
