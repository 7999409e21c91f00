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

// The names of the two files in a change.
inline constexpr std::string_view kKeyFileLabel = "KEY";
inline constexpr std::string_view kAgeFileLabel = "AGE";

struct Change {
  std::string_view file;  // kKeyFileLabel or kAgeFileLabel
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

// What the changes come to, counted as they go by, for the line that ends
// diff's and preview's text: "10 period totals changed, 2 header fields changed,
// 11 bucket records cleared, 22 zeros rewritten as zeros (bytes only)". Each
// change is counted once: a period total, a header field, an amount of a bucket
// record (one that becomes zero clears its record; a bucket record is counted
// once however many of its amounts are cleared), any other field, or, when both
// sides are the same number in other bytes, a zero rewritten as a zero.
class ChangeSummary {
 public:
  // Whether the change only rewrites the bytes of an equal value: both sides
  // hold a number, the same number.
  static bool bytesOnly(const Change& change);

  void count(const Change& change);
  bool empty() const { return counted_ == 0; }
  // The summary and its line feed; "" when nothing was counted.
  std::string line() const;

 private:
  std::size_t counted_ = 0;
  std::size_t periodTotals_ = 0;
  std::size_t headerFields_ = 0;
  std::size_t bucketsCleared_ = 0;
  std::size_t amounts_ = 0;
  std::size_t others_ = 0;
  std::size_t zeros_ = 0;
  std::string_view lastClearedFile_;
  std::size_t lastClearedRecord_ = 0;
};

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
