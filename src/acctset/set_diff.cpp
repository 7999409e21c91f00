/*
 * Compares two account sets field by field and shows the differences as text or JSON. compareSets
 * runs compareFile on the KEY files, then on the AGE files, and both append to one list of
 * changes, so the output follows file and record order. Within a file the length comes first, then
 * the header, the records and the bytes after them. A change with record 0 concerns the file as a
 * whole, and diffText and diffJson rely on that to choose the wording and the form of the values.
 */
#include "set_diff.h"

#include <nlohmann/json.hpp>

#include "number_forms.h"

namespace closeout::acctset {
namespace {

constexpr std::string_view kLength = "length";
constexpr std::string_view kTail = "bytes past the records";

// A file length, as its decimal digits.
Field lengthField(std::uint64_t length) {
  // Keeping the length as digits lets it travel in a Field like other values; diffJson turns the
  // digits back into a number.
  const std::string digits = std::to_string(length);
  return Field{kLength, FieldKind::Text, {digits.begin(), digits.end()}, 0};
}

void compareFields(std::vector<Change>& changes, std::string_view file, std::size_t record,
                   const std::optional<std::vector<Field>>& before,
                   const std::optional<std::vector<Field>>& after) {
  // At least one side must be present. When both are, their fields must match in number and order,
  // since one index serves both lists.
  const std::vector<Field>& names = before ? *before : *after;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::optional<Field> old = before ? std::optional((*before)[i]) : std::nullopt;
    std::optional<Field> now = after ? std::optional((*after)[i]) : std::nullopt;
    // Only a field present on both sides can be skipped, so a record that one set lacks gives a
    // change for each of its fields, even those that are blank or zero.
    if (old && now && old->sameAs(*now)) continue;
    changes.push_back({file, record, names[i].name, std::move(old), std::move(now)});
  }
}

template <class Contents>
void compareFile(std::vector<Change>& changes, std::string_view file, const Contents& before,
                 const Contents& after) {
  if (before.fileLength() != after.fileLength()) {
    changes.push_back(
        {file, 0, kLength, lengthField(before.fileLength()), lengthField(after.fileLength())});
  }
  compareFields(changes, file, kHeaderRecord, fieldsOf(before.header), fieldsOf(after.header));
  // Going to the longer count brings in records that only one set has. With 3 records before and 5
  // after, the passes for i = 3 and 4 have no old side.
  const std::size_t records = std::max(before.records.size(), after.records.size());
  for (std::size_t i = 0; i < records; ++i) {
    std::optional<std::vector<Field>> old, now;
    if (i < before.records.size()) old = fieldsOf(before.records[i]);
    if (i < after.records.size()) now = fieldsOf(after.records[i]);
    compareFields(changes, file, static_cast<std::size_t>(Contents::recordNumber(i)), old, now);
  }
  if (before.tail != after.tail) {
    changes.push_back({file, 0, kTail, Field{kTail, FieldKind::Text, before.tail, 0},
                       Field{kTail, FieldKind::Text, after.tail, 0}});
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
  // Two numbers can differ in bytes and still print the same, and the line would then seem to show
  // no change. diffText calls this once for each side with the roles swapped, so both sides get
  // their bytes added.
  const std::string otherText = fieldText(*other, NumberStyle::Suite);
  if (otherText == text) text += " (" + hexText(side->bytes) + ")";
  return text;
}

}  // namespace

std::vector<Change> compareSets(const AccountSet& before, const AccountSet& after) {
  std::vector<Change> changes;
  compareFile(changes, "KEY", before.key, after.key);
  compareFile(changes, "AGE", before.age, after.age);
  return changes;
}

std::string diffText(const std::vector<Change>& changes) {
  std::string text;
  for (const Change& change : changes) {
    text += change.file;
    if (isLengthOrTail(change)) {
      text += " file, ";
    } else {
      text += " record " + std::to_string(change.record) + ", ";
    }
    text += change.field;
    text += ": " + sideText(change, change.before, change.after) + " -> " +
            sideText(change, change.after, change.before) + "\n";
  }
  return text;
}

std::string diffJson(const std::vector<Change>& changes) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Change& change : changes) {
    // A missing side becomes null. Lengths and 16-bit fields become JSON numbers; other fields
    // stay strings, so an amount does not pass through a reader's floating point.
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
    nlohmann::ordered_json entry;
    entry["file"] = change.file;
    // A change to the file as a whole has no record key at all, rather than a record of 0.
    if (change.record != 0) entry["record"] = change.record;
    entry["field"] = change.field;
    entry["old"] = value(change.before);
    entry["new"] = value(change.after);
    list.push_back(std::move(entry));
  }
  return list.dump(2) + "\n";
}

}  // namespace closeout::acctset
