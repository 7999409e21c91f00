/*
 * Turns an account set into JSON or CSV text, and JSON text back into an account set. On the way
 * out, each header and record becomes an ordered object of named fields, and zero-filled records
 * at the end of a file are left out because the written length stands for them. On the way in,
 * names are checked, the bytes of the given fields are laid over a blank record image, and the
 * finished image is decoded into a record. A Place is handed down through the reading functions,
 * so an InputError can say which file, record and field it is about. Lengths that were not given
 * are worked out last, once both files are built.
 */
#include "description.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <set>
#include <span>

#include <nlohmann/json.hpp>

#include "fields.h"
#include "number_forms.h"
#include "numbers/number_text.h"
#include "numbers/parse_number.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

using Json = nlohmann::ordered_json;

// The writer and the reader share these names. Changing one changes what is exported and also
// makes checkKeys refuse descriptions written with the old name.
constexpr std::string_view kKey = "key";
constexpr std::string_view kAge = "age";
constexpr std::string_view kLength = "length";
constexpr std::string_view kHeader = "header";
constexpr std::string_view kAccounts = "accounts";
constexpr std::string_view kBuckets = "buckets";
constexpr std::string_view kTail = "tail";
constexpr std::string_view kRecord = "record";
constexpr std::string_view kAmounts = "amounts";

// True for an empty span as well, so recordsToWrite treats a file with no tail like one whose tail
// is all zeros.
bool allZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The result is a view into `bytes` and must not outlive it. The bytes 1a 00 00 give 1a; all zeros
// give an empty span.
std::span<const std::uint8_t> withoutTrailingZeros(const ByteString& bytes) {
  std::size_t size = bytes.size();
  while (size > 0 && bytes[size - 1] == 0) --size;
  return std::span(bytes).first(size);
}

// Only 16-bit integers become JSON numbers. The eight-byte numbers go out as text, so they do not
// pass through a JSON double and lose digits.
Json fieldValue(const Field& field) {
  if (field.kind == FieldKind::Int16) return field.integer;
  return descriptionText(field);
}

// The JSON type keeps insertion order, so the members appear in the order of `fields`.
Json objectOf(const std::vector<Field>& fields) {
  Json object = Json::object();
  for (const Field& field : fields) object[std::string(field.name)] = fieldValue(field);
  return object;
}

// Records past the header's count that hold only zero bytes, in a file whose tail
// is zero bytes too, are the zero fill of the file's last block: the length
// stands for them.
template <class Contents>
std::size_t recordsToWrite(const Contents& contents, std::int64_t count) {
  std::size_t kept = contents.records.size();
  // The tail follows the last record. Dropping a zero record in front of a tail with content would
  // move that content to an earlier place in the file.
  if (!allZero(contents.tail)) return kept;
  // The count is the number of the last record, and the header is record 1, so a count of 11 means
  // ten records here. With twelve held and the last two zero, ten are kept; if the twelfth has
  // content, all twelve are. A count of zero or below gives 0 instead of wrapping around in the
  // cast.
  const std::size_t counted = count > 1 ? static_cast<std::size_t>(count - 1) : 0;
  using Record = typename decltype(contents.records)::value_type;
  while (kept > counted && contents.records[kept - 1] == Record{}) --kept;
  return kept;
}

template <class Contents>
void putLengthAndTail(Json& file, const Contents& contents, std::size_t kept) {
  // Written even when nothing was left out, because it is the only trace of zero bytes dropped
  // from the records or the tail.
  file[std::string(kLength)] = contents.fileLength();
  if (kept < contents.records.size()) return;  // zero bytes only past the records kept
  // Zeros at the end of the tail are covered by the length too: 1a 00 00 is written as the hex
  // form of 1a alone.
  const std::span<const std::uint8_t> tail = withoutTrailingZeros(contents.tail);
  if (!tail.empty()) file[std::string(kTail)] = hexText(tail);
}

// Where a value of a description is, for messages.
struct Place {
  // A view, so a Place must not outlive the source name it was made with.
  std::string_view source;
  std::string_view file;  // "KEY" or "AGE"
  // 0 means that no record is concerned, and the message then leaves it out.
  std::size_t record = 0;
  std::string field;

  // With source "a.json", file "KEY", record 3 and field "key text", the message starts "a.json:
  // KEY record 3, key text: ". Since this never returns, callers can go on to use a value straight
  // after the check that guards it.
  [[noreturn]] void fail(const std::string& problem) const {
    std::string text = std::string(source) + ": " + std::string(file);
    if (record != 0) text += " record " + std::to_string(record);
    if (!field.empty()) text += ", " + field;
    throw InputError(text + ": " + problem);
  }
  // Gives a copy and leaves this Place as it was, so one record's Place serves for each of its
  // fields. The name replaces the field already set; it is not added to it.
  Place at(std::string name) const {
    Place place = *this;
    place.field = std::move(name);
    return place;
  }
};

void checkKeys(const Json& object, std::span<const std::string_view> known, const Place& place) {
  // Tested before the loop because items() also walks arrays, with the indexes as keys, and would
  // report a misspelt name where the type is wrong.
  if (!object.is_object()) place.fail("is not a JSON object");
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      place.at(key).fail("is not a field of the books (a misspelt name?)");
    }
  }
}

// Null when the key is absent, and also when `object` is not an object, as find then gives end().
// recordPlace depends on the second case, because it looks into an entry before checkKeys has
// tested it. A member whose value is JSON null is still found, and the type checks refuse it.
const Json* member(const Json& object, std::string_view key) {
  auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

// The text a JSON number stands for: an integer as it is written, any other
// number in its shortest form that reads back as the same double.
std::string numberTextOf(const Json& value) {
  // is_number_integer holds for signed and unsigned values alike. The unsigned ones are taken out
  // as such, or those above the signed 64-bit maximum would turn negative.
  if (value.is_number_integer()) {
    return value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                      : std::to_string(value.get<std::int64_t>());
  }
  // The shortest form of a double takes some two dozen characters at most, so the buffer cannot
  // run out and result.ec needs no test.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
  return std::string(buffer, result.ptr);
}

// Gives exactly `width` bytes, left-justified: "11" in a five-byte field becomes 31 31 20 20 20. A
// hex form shorter than the field is filled up with blanks in the same way.
std::vector<std::uint8_t> textBytes(const Json& value, std::size_t width, const Place& place) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
    // A text that looks like a hex form but does not parse as one is refused, not stored as it
    // stands. A plain text that begins like a hex form therefore has to be given in hex itself.
    if (isHexText(text)) {
      std::optional<std::vector<std::uint8_t>> bytes = parseHexText(text);
      if (!bytes) place.fail("\"" + text + "\" is not a hex form (hex 41 42 ...)");
      text.assign(bytes->begin(), bytes->end());
    }
  } else if (value.is_number()) {
    // As the suite writes a number into a text field.
    std::string problem;
    const std::optional<MbfDouble> number = readNumber(numberTextOf(value), problem);
    if (!number) place.fail(problem);
    text = std::string(numberText(*number, NumberKind::Double).view());
  } else {
    place.fail("takes a text or a number");
  }
  // The size is counted in bytes after any hex form is decoded, so a character that takes two
  // bytes in UTF-8 counts twice. The test has to come before the resize below, which would cut a
  // longer text without a word.
  if (text.size() > width) {
    place.fail("\"" + text + "\" is longer than the field's " + std::to_string(width) + " bytes");
  }
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.resize(width, ' ');
  return bytes;
}

// A number written with a fraction or an exponent, such as 1.0, is a floating-point value to the
// parser and is refused even if it is whole.
std::int16_t int16Value(const Json& value, const Place& place) {
  if (!value.is_number_integer()) place.fail("takes a whole number");
  const bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
  // A large unsigned value is capped at 1048576 before the cast. Without the cap,
  // 18446744073709551615 would become -1 and pass the range test; capped, it is still far above
  // 32767 and is refused.
  const std::int64_t number = negative ? value.get<std::int64_t>()
                                       : static_cast<std::int64_t>(std::min<std::uint64_t>(
                                             value.get<std::uint64_t>(), 1U << 20U));
  if (number < std::numeric_limits<std::int16_t>::min() ||
      number > std::numeric_limits<std::int16_t>::max()) {
    // Shows the value from the description, not the capped one.
    place.fail(value.dump() + " is out of the 16-bit range " + int16RangeText());
  }
  return static_cast<std::int16_t>(number);
}

// Both kinds of input become text and go through readNumber, so the JSON number 1.5 and the text
// "1.5" give the same number.
MbfDouble numberValue(const Json& value, const Place& place) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_number()) {
    text = numberTextOf(value);
  } else {
    place.fail("takes a number, a text the suite reads as one, or a hex form");
  }
  std::string problem;
  const std::optional<MbfDouble> number = readNumber(text, problem);
  if (!number) place.fail(problem);
  return *number;
}

// The bytes a description's value gives a field of a layout.
std::vector<std::uint8_t> fieldBytes(const Json& value, const FieldLayout& field,
                                     const Place& place) {
  // The integer and number cases take their size from the type, not from field.width, so a layout
  // has to give such fields a matching width. An encoding added without a case of its own would be
  // handled as text.
  switch (field.encoding) {
    case FieldEncoding::Int16: {
      const std::array<std::uint8_t, 2> bytes = int16ToField(int16Value(value, place));
      return {bytes.begin(), bytes.end()};
    }
    case FieldEncoding::Number: {
      const MbfDouble number = numberValue(value, place);
      return {number.bytes.begin(), number.bytes.end()};
    }
    case FieldEncoding::Text:
    case FieldEncoding::Byte:
    case FieldEncoding::Bytes:
      break;
  }
  return textBytes(value, field.width, place);
}

// A record image whose texts are blank and whose numbers and integers are zero,
// as a description leaves the fields it does not give.
template <class Image, std::size_t N>
Image blankRecord(const std::array<FieldLayout, N>& layout) {
  // Starts as all zeros, so any byte that no field of the layout covers stays zero.
  Image image{};
  for (const FieldLayout& field : layout) {
    if (field.encoding == FieldEncoding::Number || field.encoding == FieldEncoding::Int16) continue;
    std::fill_n(image.begin() + field.offset, field.width, std::uint8_t{' '});
  }
  return image;
}

// Copies without a bounds check: the field's offset plus the size of `bytes` must lie within the
// image.
template <std::size_t Length>
void put(std::array<std::uint8_t, Length>& image, const FieldLayout& field,
         std::span<const std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), image.begin() + field.offset);
}

// The names a record's object may give: those of its layout, after `first` when
// there is one.
template <std::size_t N>
std::vector<std::string_view> namesOf(const std::array<FieldLayout, N>& layout,
                                      std::optional<std::string_view> first = std::nullopt) {
  std::vector<std::string_view> names;
  // The record number has no bytes in the layout, yet an entry may state it, so its name has to be
  // let in separately.
  if (first) names.push_back(*first);
  for (const FieldLayout& field : layout) names.push_back(field.name);
  return names;
}

// The record a description's object gives: each field it names over `image`.
template <std::size_t N, std::size_t Length>
std::array<std::uint8_t, Length> recordFrom(const Json& object,
                                            const std::array<FieldLayout, N>& layout,
                                            std::array<std::uint8_t, Length> image,
                                            const Place& place) {
  // Walks the layout and not the object, so an unknown name would be passed over in silence.
  // Callers run checkKeys on the object first. The image is taken by value, which lets one blank
  // serve many records.
  for (const FieldLayout& field : layout) {
    if (const Json* value = member(object, field.name)) {
      put(image, field, fieldBytes(*value, field, place.at(std::string(field.name))));
    }
  }
  return image;
}

const Json& arrayMember(const Json& object, std::string_view key, const Place& place) {
  // Static because a reference to it is returned. A missing array thus reads as an empty one, and
  // a file may be described without any records.
  static const Json kEmpty = Json::array();
  const Json* value = member(object, key);
  if (value == nullptr) return kEmpty;
  if (!value->is_array()) place.at(std::string(key)).fail("takes a JSON array");
  return *value;
}

// A record's number follows from its position; stating it is optional, but a stated one must
// agree. If the first entry says 5, it is refused as not being record 2, so records cannot be
// skipped or reordered by number. The Place is filled in before the test so that the message names
// the record.
Place recordPlace(const Json& entry, std::int64_t record, Place place) {
  place.record = static_cast<std::size_t>(record);
  if (const Json* given = member(entry, kRecord)) {
    if (!given->is_number_integer() || given->get<std::int64_t>() != record) {
      place.at(std::string(kRecord))
          .fail(given->dump() + " is not its place in the file (record " + std::to_string(record) +
                ")");
    }
  }
  return place;
}

template <class Contents>
void readLengthAndTail(const Json& file, Contents& contents, const Place& place) {
  if (const Json* tail = member(file, kTail)) {
    // Stays empty both for a value that is not a string and for a malformed hex form, so one
    // message covers both.
    std::optional<std::vector<std::uint8_t>> bytes;
    if (tail->is_string()) bytes = parseHexText(tail->get<std::string>());
    if (!bytes) place.at(std::string(kTail)).fail("takes a hex form (hex 1a 00 ...)");
    contents.tail = std::move(*bytes);
  }
  if (const Json* length = member(file, kLength)) {
    // Negative and fractional values are refused here. If no length is given, contents.length
    // stays unset, which tells setFromDescription to work it out.
    if (!length->is_number_unsigned()) place.at(std::string(kLength)).fail("takes a byte count");
    contents.length = length->get<std::uint64_t>();
  }
}

KeyFileContents keyFrom(const Json& file, const Place& place) {
  checkKeys(file, std::array{kLength, kHeader, kAccounts, kTail}, place);
  KeyFileContents key;
  const Json& accounts = arrayMember(file, kAccounts, place);
  // The header takes a record number as well, hence the + 1: at most 32766 accounts, the last
  // being record 32767. The cast to 16 bits below relies on this limit.
  if (accounts.size() + 1 > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
    place.at(std::string(kAccounts)).fail("holds more records than a record number reaches");
  }
  const Json* header = member(file, kHeader);
  // Has to live as long as `head`, which may refer to it. A missing header is read as an empty
  // object, so its fields take their defaults.
  const Json emptyObject = Json::object();
  const Json& head = header ? *header : emptyObject;
  Place headerPlace = place;
  headerPlace.record = kHeaderRecord;
  checkKeys(head, namesOf(kKeyHeaderFields), headerPlace);
  KeyRecordBytes headerImage = blankRecord<KeyRecordBytes>(kKeyHeaderFields);
  // Laid into the image before recordFrom runs, so a count given in the header replaces it. Ten
  // accounts give a default of 11.
  put(headerImage, keyHeaderField(KeyHeaderField::IndexRecordCount),
      int16ToField(static_cast<std::int16_t>(accounts.size() + 1)));  // the last record
  key.header = keyHeaderOf(recordFrom(head, kKeyHeaderFields, headerImage, headerPlace));
  const KeyRecordBytes blankAccount = blankRecord<KeyRecordBytes>(kKeyFields);
  const std::vector<std::string_view> accountNames = namesOf(kKeyFields, kRecord);
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const Json& entry = accounts[i];
    const Place at = recordPlace(entry, KeyFileContents::recordNumber(i), place);
    checkKeys(entry, accountNames, at);
    key.records.push_back(accountRecordOf(recordFrom(entry, kKeyFields, blankAccount, at)));
  }
  readLengthAndTail(file, key, place);
  return key;
}

AgeFileContents ageFrom(const Json& file, const Place& place) {
  checkKeys(file, std::array{kLength, kHeader, kBuckets, kTail}, place);
  AgeFileContents age;
  const Json& buckets = arrayMember(file, kBuckets, place);
  // The same limit as for accounts: the last record number must fit in 16 bits, with the header
  // counted.
  if (buckets.size() + 1 > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
    place.at(std::string(kBuckets)).fail("holds more records than a record number reaches");
  }
  const Json* header = member(file, kHeader);
  const Json emptyObject = Json::object();
  const Json& head = header ? *header : emptyObject;
  Place headerPlace = place;
  headerPlace.record = kHeaderRecord;
  checkKeys(head, namesOf(kAgeHeaderFields), headerPlace);
  // The bucket record count, when not given, is that of the buckets described.
  const std::string count(
      numberText(parseNumber(std::to_string(buckets.size() + 1)).value, NumberKind::Double).view());
  AgeRecordBytes headerImage = blankRecord<AgeRecordBytes>(kAgeHeaderFields);
  // This header keeps the count as text, so it is formatted and left-justified in its field. As in
  // keyFrom, it goes in first so that a given count replaces it.
  put(headerImage, ageHeaderField(kBucketRecordCountField),
      AgeFieldBytes::leftJustified(count).bytes);
  age.header = ageHeaderOf(recordFrom(head, kAgeHeaderFields, headerImage, headerPlace));
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const Json& entry = buckets[i];
    const Place at = recordPlace(entry, AgeFileContents::recordNumber(i), place);
    checkKeys(entry, std::array{kRecord, kAmounts}, at);
    // Groups and periods that are not given keep the amounts of a new BucketRecord.
    BucketRecord bucket;
    const Json& groups = arrayMember(entry, kAmounts, at);
    if (groups.size() > static_cast<std::size_t>(kAmountGroups)) {
      at.at(std::string(kAmounts)).fail("holds more than three amount groups");
    }
    // Positions in the JSON count from 0, groups and periods from 1: groups[1][2] is group 2,
    // period 3. exportJson uses the same amountSlot mapping, so an amount returns to the slot it
    // came from.
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const int group = static_cast<int>(g) + 1;
      const Place groupPlace = at.at("amounts, group " + std::to_string(group));
      if (!groups[g].is_array() || groups[g].size() > static_cast<std::size_t>(kPeriods)) {
        groupPlace.fail("takes an array of up to four amounts, periods 1 to 4");
      }
      for (std::size_t p = 0; p < groups[g].size(); ++p) {
        const int slot = amountSlot(group, static_cast<int>(p) + 1);
        bucket.amount(slot) = numberValue(groups[g][p], at.at(std::string(amountSlotName(slot))));
      }
    }
    age.records.push_back(bucket);
  }
  readLengthAndTail(file, age, place);
  return age;
}

// Quotes a cell only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// 5" pipe becomes "5"" pipe".
std::string csvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string exportJson(const AccountSet& set) {
  Json description;
  Json key;
  key[std::string(kHeader)] = objectOf(fieldsOf(set.key.header));
  const std::size_t accounts = recordsToWrite(set.key, set.key.header.indexRecordCount);
  key[std::string(kAccounts)] = Json::array();
  for (std::size_t i = 0; i < accounts; ++i) {
    Json entry;
    entry[std::string(kRecord)] = KeyFileContents::recordNumber(i);
    // Added after the record number so that the number comes first in the entry.
    entry.update(objectOf(fieldsOf(set.key.records[i])));
    key[std::string(kAccounts)].push_back(std::move(entry));
  }
  putLengthAndTail(key, set.key, accounts);

  Json age;
  age[std::string(kHeader)] = objectOf(fieldsOf(set.age.header));
  const NumberResult<std::int16_t> count = set.age.header.bucketRecordCount();
  // A count that overflows is taken as 0, so zero-filled records at the end may be dropped down to
  // the first.
  const std::size_t buckets = recordsToWrite(set.age, count.overflow ? 0 : count.value);
  age[std::string(kBuckets)] = Json::array();
  for (std::size_t i = 0; i < buckets; ++i) {
    Json entry;
    entry[std::string(kRecord)] = AgeFileContents::recordNumber(i);
    Json groups = Json::array();
    for (int group = 1; group <= kAmountGroups; ++group) {
      Json periods = Json::array();
      for (int period = 1; period <= kPeriods; ++period) {
        periods.push_back(losslessText(set.age.records[i].amount(amountSlot(group, period))));
      }
      groups.push_back(std::move(periods));
    }
    entry[std::string(kAmounts)] = std::move(groups);
    age[std::string(kBuckets)].push_back(std::move(entry));
  }
  putLengthAndTail(age, set.age, buckets);

  description[std::string(kKey)] = std::move(key);
  description[std::string(kAge)] = std::move(age);
  // dump throws on strings that are not valid UTF-8. Texts outside printable ASCII are already in
  // hex form by now, which keeps raw bytes out of it.
  return description.dump(2) + "\n";
}

std::string exportCsv(const AccountSet& set) {
  // The bucket record number and the amount slots go by shorter heads here.
  std::string csv = "record";
  // These columns, and the ones added below, must stay in the order in which the row loop writes
  // its cells.
  for (KeyField field : {KeyField::KeyText, KeyField::AccountText, KeyField::LastByte}) {
    csv += "," + std::string(keyField(field).name);
  }
  csv += ",bucket record," + std::string(keyField(KeyField::PeriodTotal).name);
  for (int slot = 1; slot <= kAgeFields; ++slot) csv += ",amount " + std::to_string(slot);
  csv += "\r\n";
  // Writes each record held, including zero-filled ones past the header's count that exportJson
  // would leave out.
  for (std::size_t i = 0; i < set.key.records.size(); ++i) {
    const AccountRecord& account = set.key.records[i];
    csv += std::to_string(KeyFileContents::recordNumber(i));
    csv += "," + csvCell(descriptionText(account.keyText.bytes));
    csv += "," + csvCell(descriptionText(account.accountText.bytes));
    csv += "," + csvCell(descriptionText(std::span(&account.lastByte, 1)));
    csv += "," + std::to_string(account.bucketRecordNumber);
    csv += "," + csvCell(losslessText(account.periodTotal));
    const BucketRecord* bucket = set.age.record(account.bucketRecordNumber);
    for (int slot = 1; slot <= kAgeFields; ++slot) {
      csv += ",";
      // The comma is written even without a bucket record, so each row has as many cells as the
      // header row.
      if (bucket != nullptr) csv += csvCell(losslessText(bucket->amount(slot)));
    }
    csv += "\r\n";
  }
  return csv;
}

AccountSet setFromDescription(std::string_view json, std::string_view source) {
  Json description;
  try {
    description = Json::parse(json);
  } catch (const Json::parse_error& failure) {
    throw InputError(std::string(source) + ": not JSON: byte " + std::to_string(failure.byte) +
                     ": " + failure.what());
  }
  const Place top{source, "", 0, ""};
  if (!description.is_object()) throw InputError(std::string(source) + ": not a JSON object");
  for (const auto& [keyName, value] : description.items()) {
    // Unknown names are looked for before missing ones, so a misspelt "key" is reported by the
    // name that was written.
    if (keyName != kKey && keyName != kAge) {
      throw InputError(std::string(source) + ": \"" + keyName +
                       "\" is not a file of an account set (key, age)");
    }
  }
  const Json* key = member(description, kKey);
  const Json* age = member(description, kAge);
  if (key == nullptr || age == nullptr) {
    throw InputError(std::string(source) +
                     ": describes no account set (a \"key\" and an \"age\" file)");
  }
  AccountSet set;
  set.key = keyFrom(*key, Place{source, "KEY", 0, ""});
  set.age = ageFrom(*age, Place{source, "AGE", 0, ""});
  // Each file without a length ends at the end of its last block.
  AccountSet whole = set;
  // Works on a copy, from which only a missing length is taken, so a given length stands. It needs
  // the finished records and tails: a file whose content ends at byte 130 gets a length of 256.
  endAtWholeBlocks(whole);
  if (!set.key.length) set.key.length = whole.key.length;
  if (!set.age.length) set.age.length = whole.age.length;
  return set;
}

}  // namespace closeout::acctset
