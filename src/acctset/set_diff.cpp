/*
 * Compares two account sets field by field and turns the differences into text, a one-line summary
 * or JSON. compareFile does the work for one pair of files and takes its input through length,
 * header, next and tail, so sets held in memory, wrapped in HeldFile, and files read from a host
 * go the same way. Differences leave as Change values through a ChangeSink, KEY file first, then
 * AGE. Record 0 marks a change of the length or of the bytes past the records, and the output
 * functions rely on that mark.
 */
#include "set_diff.h"

#include <nlohmann/json.hpp>

#include "books/set_file_reader.h"
#include "number_forms.h"

namespace closeout::acctset {
namespace {

constexpr std::string_view kLength = "length";
constexpr std::string_view kTail = "bytes past the records";

// A file length, as its decimal digits.
Field lengthField(std::uint64_t length) {
  // A Field carries bytes, so a length of 1280 travels as '1', '2', '8', '0'; sideText and
  // changeJson turn it back.
  const std::string digits = std::to_string(length);
  return Field{kLength, FieldKind::Text, {digits.begin(), digits.end()}, 0};
}

// At least one side must be there, and two sides must list the same fields in the same order, as
// they are matched by index. A record on one side only gives a change for each of its fields, with
// the other side empty.
void compareFields(const ChangeSink& changes, std::string_view file, std::size_t record,
                   const std::optional<std::vector<Field>>& before,
                   const std::optional<std::vector<Field>>& after) {
  const std::vector<Field>& names = before ? *before : *after;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::optional<Field> old = before ? std::optional((*before)[i]) : std::nullopt;
    std::optional<Field> now = after ? std::optional((*after)[i]) : std::nullopt;
    if (old && now && old->sameAs(*now)) continue;
    changes(Change{file, record, names[i].name, std::move(old), std::move(now)});
  }
}

// A file held whole, read as a SetFileReader reads one from the host.
template <class Contents>
class HeldFile {
 public:
  explicit HeldFile(const Contents& contents) : contents_(contents) {}
  std::uint64_t length() const { return contents_.fileLength(); }
  const auto& header() const { return contents_.header; }
  const auto* next() {
    // Past the end the index stays put and every further call gives nullptr again. compareFile
    // needs this, as it keeps asking the shorter file until the longer one has ended too.
    return next_ < contents_.records.size() ? &contents_.records[next_++] : nullptr;
  }
  const ByteString& tail() const { return contents_.tail; }

 private:
  const Contents& contents_;
  std::size_t next_ = 0;
};

// Two files of one kind, record by record, each read once in order.
template <class Contents, class Before, class After>
void compareFile(const ChangeSink& changes, std::string_view file, Before& before, After& after) {
  if (before.length() != after.length()) {
    changes(Change{file, 0, kLength, lengthField(before.length()), lengthField(after.length())});
  }
  compareFields(changes, file, kHeaderRecord, fieldsOf(before.header()), fieldsOf(after.header()));
  // With 3 records before and 5 after, rounds 0 to 2 compare pairs, rounds 3 and 4 have only the
  // new record, and round 5 finds both ended.
  for (std::size_t i = 0;; ++i) {
    const auto* oldRecord = before.next();
    const auto* newRecord = after.next();
    if (oldRecord == nullptr && newRecord == nullptr) break;
    std::optional<std::vector<Field>> old, now;
    if (oldRecord != nullptr) old = fieldsOf(*oldRecord);
    if (newRecord != nullptr) now = fieldsOf(*newRecord);
    compareFields(changes, file, static_cast<std::size_t>(Contents::recordNumber(i)), old, now);
  }
  // Asked for only after both files have run out of records, in keeping with reading each file
  // once from front to back.
  const ByteString oldTail = before.tail();
  const ByteString newTail = after.tail();
  if (oldTail != newTail) {
    // Both sides are filled in even when one tail is empty; sideText shows the empty one as
    // "(none)".
    changes(Change{file, 0, kTail, Field{kTail, FieldKind::Text, oldTail, 0},
                   Field{kTail, FieldKind::Text, newTail, 0}});
  }
}

bool isLengthOrTail(const Change& change) { return change.record == 0; }

std::string sideText(const Change& change, const std::optional<Field>& side,
                     const std::optional<Field>& other) {
  if (!side) return "(none)";
  if (isLengthOrTail(change)) {
    if (change.field == kLength) return std::string(side->bytes.begin(), side->bytes.end());
    if (side->bytes.empty()) return "(none)";
    return hexText(side->bytes);
  }
  std::string text = fieldText(*side, NumberStyle::Suite);
  // Numbers that read alike are told apart by their bytes.
  if (side->kind != FieldKind::Number || !other) return text;
  // The other side's plain text is compared before any bytes are added. changeLine calls this once
  // for each side, so two numbers that look alike both get their bytes.
  const std::string otherText = fieldText(*other, NumberStyle::Suite);
  if (otherText == text) text += " (" + hexText(side->bytes) + ")";
  return text;
}

}  // namespace

void compareSets(const AccountSet& before, const AccountSet& after, const ChangeSink& changes) {
  HeldFile oldKey(before.key), newKey(after.key);
  // The contents type is named because it cannot be deduced: it only supplies recordNumber.
  compareFile<KeyFileContents>(changes, kKeyFileLabel, oldKey, newKey);
  HeldFile oldAge(before.age), newAge(after.age);
  compareFile<AgeFileContents>(changes, kAgeFileLabel, oldAge, newAge);
}

std::vector<Change> compareSets(const AccountSet& before, const AccountSet& after) {
  std::vector<Change> changes;
  compareSets(before, after, [&](Change change) { changes.push_back(std::move(change)); });
  return changes;
}

void compareSetFiles(HostFileSystem& beforeHost, const AccountSetPaths& before,
                     HostFileSystem& afterHost, const AccountSetPaths& after,
                     const ChangeSink& changes) {
  {
    // The inner block ends the KEY readers before the AGE readers are made, so just one pair
    // exists at a time.
    KeyFileReader oldKey(beforeHost, before.key);
    KeyFileReader newKey(afterHost, after.key);
    compareFile<KeyFileContents>(changes, kKeyFileLabel, oldKey, newKey);
  }
  AgeFileReader oldAge(beforeHost, before.age);
  AgeFileReader newAge(afterHost, after.age);
  compareFile<AgeFileContents>(changes, kAgeFileLabel, oldAge, newAge);
}

// A length change from 1280 to 1408 ends in "file, length: 1280 -> 1408"; other changes name their
// record instead.
std::string changeLine(const Change& change) {
  std::string text(change.file);
  if (isLengthOrTail(change)) {
    text += " file, ";
  } else {
    text += " record " + std::to_string(change.record) + ", ";
  }
  text += change.field;
  text += ": " + sideText(change, change.before, change.after) + " -> " +
          sideText(change, change.after, change.before) + "\n";
  return text;
}

std::string diffText(const std::vector<Change>& changes) {
  std::string text;
  for (const Change& change : changes) text += changeLine(change);
  return text;
}

bool ChangeSummary::bytesOnly(const Change& change) {
  if (isLengthOrTail(change) || !change.before || !change.after) return false;
  if (change.before->kind != FieldKind::Number || change.after->kind != FieldKind::Number) {
    return false;
  }
  // The exact texts can agree while the bytes differ: in Microsoft Binary Format a zero exponent
  // byte makes a number 0 whatever its other bytes hold.
  return fieldText(*change.before, NumberStyle::Exact) ==
         fieldText(*change.after, NumberStyle::Exact);
}

// Puts a change in the first group that fits, so the order of the tests matters: a zero rewritten
// in the header counts as a zero, not as a header field. Changes with one side missing, and those
// of length or tail, end up among the others.
void ChangeSummary::count(const Change& change) {
  ++counted_;
  if (bytesOnly(change)) {
    ++zeros_;
    return;
  }
  const bool inRecord = !isLengthOrTail(change) && change.before && change.after;
  if (inRecord && change.record == static_cast<std::size_t>(kHeaderRecord)) {
    ++headerFields_;
  } else if (inRecord && change.file == kKeyFileLabel &&
             change.field == keyField(KeyField::PeriodTotal).name) {
    ++periodTotals_;
  } else if (inRecord && change.file == kAgeFileLabel && change.after->kind == FieldKind::Number) {
    if (fieldText(*change.after, NumberStyle::Exact) != "0") {
      // Amounts that became 0 are counted by bucket record: three slots cleared in record 5 add 1.
      // Only the last cleared record is remembered, so the changes of a record must arrive
      // together, as compareFile sends them.
      ++amounts_;
    } else if (change.record != lastClearedRecord_ || change.file != lastClearedFile_) {
      ++bucketsCleared_;
      lastClearedFile_ = change.file;
      lastClearedRecord_ = change.record;
    }
  } else {
    ++others_;
  }
}

std::string ChangeSummary::line() const {
  if (empty()) return {};
  std::string text;
  // Leaves out groups with a count of 0. Two period totals and one cleared record give "2 period
  // totals changed, 1 bucket record cleared".
  const auto part = [&](std::size_t count, std::string_view one, std::string_view many) {
    if (count == 0) return;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + std::string(count == 1 ? one : many);
  };
  part(periodTotals_, "period total changed", "period totals changed");
  part(headerFields_, "header field changed", "header fields changed");
  part(bucketsCleared_, "bucket record cleared", "bucket records cleared");
  part(amounts_, "amount changed", "amounts changed");
  part(others_, "other field changed", "other fields changed");
  part(zeros_, "zero rewritten as a zero (bytes only)", "zeros rewritten as zeros (bytes only)");
  return text + "\n";
}

namespace {

nlohmann::ordered_json changeJson(const Change& change) {
  // The return type is written out because the branches give null, numbers and strings. A missing
  // side becomes null, and a length a JSON number.
  auto value = [&](const std::optional<Field>& side) -> nlohmann::ordered_json {
    if (!side) return nullptr;
    if (isLengthOrTail(change)) {
      if (change.field == kLength) {
        return std::stoull(std::string(side->bytes.begin(), side->bytes.end()));
      }
      return hexText(side->bytes);
    }
    if (side->kind == FieldKind::Int16) return side->integer;
    return descriptionText(*side);
  };
  // The ordered type keeps the keys in the order they are set here.
  nlohmann::ordered_json entry;
  entry["file"] = change.file;
  if (change.record != 0) entry["record"] = change.record;
  entry["field"] = change.field;
  entry["old"] = value(change.before);
  entry["new"] = value(change.after);
  return entry;
}

}  // namespace

// Writes the opening or the comma ahead of the entry, so no comma is left after the last one; the
// array is complete only once finish has run.
void DiffJsonWriter::add(const Change& change) {
  sink_.write(changes_ == 0 ? "[\n  " : ",\n  ");
  ++changes_;
  // Each entry as dump(2) of the whole array writes it, one level in.
  const std::string entry = changeJson(change).dump(2);
  std::size_t start = 0;
  // Puts two blanks after each line break. JSON strings hold their own line breaks escaped, so the
  // breaks found here are only those of the layout.
  for (std::size_t end = entry.find('\n'); end != std::string::npos;
       start = end + 1, end = entry.find('\n', start)) {
    sink_.write(std::string_view(entry).substr(start, end + 1 - start));
    sink_.write("  ");
  }
  sink_.write(std::string_view(entry).substr(start));
}

// With no entry added, nothing has been opened yet, so the whole empty array is written here.
void DiffJsonWriter::finish() { sink_.write(changes_ == 0 ? "[]\n" : "\n]\n"); }

std::string diffJson(const std::vector<Change>& changes) {
  KeptText text;
  DiffJsonWriter json(text);
  for (const Change& change : changes) json.add(change);
  json.finish();
  return std::move(text.kept);
}

}  // namespace closeout::acctset
