// Reading a description: a SAX parse that holds at most one record's JSON at a
// time, with the limits of the format, into the set it gives.
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <span>

#include "description/description.h"
#include "description/description_input.h"
#include "description/description_keys.h"
#include "description/description_place.h"
#include "fields.h"
#include "number_forms.h"
#include "numbers/number_text.h"
#include "numbers/parse_number.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

using namespace description;  // the format's own names

void checkKeys(const Json& object, std::span<const std::string_view> known, const Place& place) {
  if (!object.is_object()) place.fail("is not a JSON object");
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      const std::string shown = key.size() > kMessageValueBytes ? messageValue(key) : key;
      place.at(shown).fail("is not a field of the books (a misspelt name?)");
    }
  }
}

const Json* member(const Json& object, std::string_view key) {
  auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

// The text a JSON number stands for: an integer as it is written, any other
// number in its shortest form that reads back as the same double.
std::string numberTextOf(const Json& value) {
  if (value.is_number_integer()) {
    return value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                      : std::to_string(value.get<std::int64_t>());
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
  return std::string(buffer, result.ptr);
}

std::vector<std::uint8_t> textBytes(const Json& value, std::size_t width, const Place& place) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
    if (isHexText(text)) {
      std::optional<std::vector<std::uint8_t>> bytes = parseHexText(text);
      if (!bytes) place.fail(messageValue(text) + " is not a hex form (hex 41 42 ...)");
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
  if (text.size() > width) {
    place.fail(messageValue(text) + " is longer than the field's " + std::to_string(width) +
               " bytes");
  }
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.resize(width, ' ');
  return bytes;
}

std::int16_t int16Value(const Json& value, const Place& place) {
  if (!value.is_number_integer()) place.fail("takes a whole number");
  const bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
  const std::int64_t number = negative ? value.get<std::int64_t>()
                                       : static_cast<std::int64_t>(std::min<std::uint64_t>(
                                             value.get<std::uint64_t>(), 1U << 20U));
  if (number < std::numeric_limits<std::int16_t>::min() ||
      number > std::numeric_limits<std::int16_t>::max()) {
    place.fail(shownValue(value) + " is out of the 16-bit range " + int16RangeText());
  }
  return static_cast<std::int16_t>(number);
}

MbfDouble numberValue(const Json& value, const Place& place) {
  std::string text;
  std::string_view given;
  if (value.is_string()) {
    given = value.get_ref<const std::string&>();
  } else if (value.is_number()) {
    text = numberTextOf(value);
    given = text;
  } else {
    place.fail("takes a number, a text the suite reads as one, or a hex form");
  }
  std::string problem;
  const std::optional<MbfDouble> number = readNumber(given, problem);
  if (!number) place.fail(problem);
  return *number;
}

// The bytes a description's value gives a field of a layout.
std::vector<std::uint8_t> fieldBytes(const Json& value, const FieldLayout& field,
                                     const Place& place) {
  if (field.encoding == FieldEncoding::Int16) {
    const std::array<std::uint8_t, 2> bytes = int16ToField(int16Value(value, place));
    return {bytes.begin(), bytes.end()};
  }
  if (field.encoding == FieldEncoding::Number) {
    const MbfDouble number = numberValue(value, place);
    return {number.bytes.begin(), number.bytes.end()};
  }
  // A text, a byte or bytes.
  return textBytes(value, field.width, place);
}

// A record image whose texts are blank and whose numbers and integers are zero,
// as a description leaves the fields it does not give.
template <class Image, std::size_t N>
constexpr Image blankRecord(const std::array<FieldLayout, N>& layout) {
  Image image{};
  for (const FieldLayout& field : layout) {
    if (field.encoding == FieldEncoding::Number || field.encoding == FieldEncoding::Int16) continue;
    std::fill_n(image.begin() + field.offset, field.width, std::uint8_t{' '});
  }
  return image;
}

template <std::size_t Length>
void put(std::array<std::uint8_t, Length>& image, const FieldLayout& field,
         std::span<const std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), image.begin() + field.offset);
}

// The names a record's object may give: those of its layout, after `First` of
// them given before.
template <std::size_t First, std::size_t N>
constexpr std::array<std::string_view, First + N> namesOf(
    const std::array<std::string_view, First>& first, const std::array<FieldLayout, N>& layout) {
  std::array<std::string_view, First + N> names{};
  std::copy(first.begin(), first.end(), names.begin());
  for (std::size_t i = 0; i < N; ++i) names[First + i] = layout[i].name;
  return names;
}
template <std::size_t N>
constexpr std::array<std::string_view, N> namesOf(const std::array<FieldLayout, N>& layout) {
  return namesOf(std::array<std::string_view, 0>{}, layout);
}

constexpr KeyRecordBytes kBlankAccount = blankRecord<KeyRecordBytes>(kKeyFields);
constexpr KeyRecordBytes kBlankKeyHeader = blankRecord<KeyRecordBytes>(kKeyHeaderFields);
constexpr AgeRecordBytes kBlankAgeHeader = blankRecord<AgeRecordBytes>(kAgeHeaderFields);
constexpr auto kAccountNames = namesOf(std::array{kRecord}, kKeyFields);

// The record a description's object gives: each field it names over `image`.
template <std::size_t N, std::size_t Length>
std::array<std::uint8_t, Length> recordFrom(const Json& object,
                                            const std::array<FieldLayout, N>& layout,
                                            std::array<std::uint8_t, Length> image,
                                            const Place& place) {
  for (const FieldLayout& field : layout) {
    if (const Json* value = member(object, field.name)) {
      put(image, field, fieldBytes(*value, field, place.at(std::string(field.name))));
    }
  }
  return image;
}

// The member, an array, or nullptr when it is not given.
const Json* arrayMember(const Json& object, std::string_view key, const Place& place) {
  const Json* value = member(object, key);
  if (value != nullptr && !value->is_array()) place.at(std::string(key)).fail("takes a JSON array");
  return value;
}

Place recordPlace(const Json& entry, std::int64_t record, Place place) {
  place.record = static_cast<std::size_t>(record);
  if (const Json* given = member(entry, kRecord)) {
    if (!given->is_number_integer() || given->get<std::int64_t>() != record) {
      place.at(std::string(kRecord))
          .fail(shownValue(*given) + " is not its place in the file (record " +
                std::to_string(record) + ")");
    }
  }
  return place;
}

template <class Contents>
void readLengthAndTail(const Json& file, Contents& contents, const Place& place) {
  if (const Json* tail = member(file, kTail)) {
    std::optional<std::vector<std::uint8_t>> bytes;
    if (tail->is_string()) bytes = parseHexText(tail->get<std::string>());
    if (!bytes) place.at(std::string(kTail)).fail("takes a hex form (hex 1a 00 ...)");
    contents.tail = std::move(*bytes);
  }
  if (const Json* length = member(file, kLength)) {
    if (!length->is_number_unsigned()) place.at(std::string(kLength)).fail("takes a byte count");
    contents.length = length->get<std::uint64_t>();
  }
}

// Which record array of the description a value lies in.
enum class RecordArray { None, Accounts, Buckets };

// Takes the parser's events: the records of "accounts" and "buckets" one at a
// time to `takeRecord` as they end, everything else into `description`, with
// every key of an object checked against the others and the description's depth
// and size held to what an account set's description can need.
class DescriptionBuilder final : public nlohmann::json_sax<Json> {
 public:
  using RecordTaker = std::function<void(RecordArray, const Json&)>;

  DescriptionBuilder(std::string_view source, const DescriptionInput& input, RecordTaker takeRecord)
      : source_(source), input_(input), takeRecord_(std::move(takeRecord)) {}

  Json description;

  bool null() override { return value(nullptr); }
  bool boolean(bool given) override { return value(given); }
  bool number_integer(number_integer_t given) override { return value(given); }
  bool number_unsigned(number_unsigned_t given) override { return value(given); }
  bool number_float(number_float_t given, const string_t&) override { return value(given); }
  bool string(string_t& given) override { return value(std::move(given)); }
  bool binary(binary_t&) override { fail("holds a binary value"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    // A member is put in its object as soon as its value starts.
    if (frame.container->contains(name)) fail(place() + messageValue(name) + " is given twice");
    frame.key = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const Json::exception& failure) override {
    if (input_.stopped()) throw InputError(*input_.stopped());
    std::string what = failure.what();
    // The one range error a parse raises: a number too large for a double.
    if (dynamic_cast<const Json::out_of_range*>(&failure) != nullptr) {
      throw InputError(std::string(source_) + ": byte " + std::to_string(position) +
                       ": a number beyond the range of the books' numbers");
    }
    if (what.size() > kLongestMessage) what = what.substr(0, kLongestMessage) + "...";
    throw InputError(std::string(source_) + ": not JSON: byte " + std::to_string(position) + ": " +
                     what);
  }

 private:
  static constexpr std::size_t kLongestMessage = 160;
  // Enough for the members of an account or a bucket, and the four periods of
  // an amount group.
  static constexpr std::size_t kRoomInARecord = 8;

  struct Frame {
    Json* container = nullptr;
    RecordArray records = RecordArray::None;  // the container is a record array
    bool record = false;                      // the container is a record
    std::string key;                          // the member being read
  };

  [[noreturn]] void fail(std::string_view problem) const {
    throw InputError(std::string(source_) + ": " + std::string(problem));
  }

  // Where the parser is, for a message: "KEY record 3, ", "AGE, " or nothing.
  std::string place() const {
    for (const Frame& frame : frames_) {
      if (frame.records != RecordArray::None) {
        return std::string(frame.records == RecordArray::Accounts ? "KEY" : "AGE") + " record " +
               std::to_string(records_ + 2) + ", ";
      }
    }
    if (frames_.size() < 2) return "";
    if (frames_.front().key == kKey) return "KEY, ";
    if (frames_.front().key == kAge) return "AGE, ";
    return "";
  }

  // The array a value opened at the top of the frames is a record array of.
  RecordArray recordArrayHere() const {
    if (frames_.size() != 2 || !frames_[1].container->is_object()) return RecordArray::None;
    const std::string& file = frames_[0].key;
    const std::string& member = frames_[1].key;
    if (file == kKey && member == kAccounts) return RecordArray::Accounts;
    if (file == kAge && member == kBuckets) return RecordArray::Buckets;
    return RecordArray::None;
  }

  void count(bool inRecord) {
    std::size_t& values = inRecord ? recordValues_ : values_;
    if (++values > (inRecord ? kMostRecordValues : kMostValues)) {
      fail(inRecord ? place() + "holds more values than a record has fields"
                    : "holds more values than a description of an account set has");
    }
  }

  bool inRecord() const {
    return std::any_of(frames_.begin(), frames_.end(), [](const Frame& f) { return f.record; });
  }

  // Puts a value in place; the place it took, or nullptr for a whole record.
  Json* put(Json given, bool& recordStarts) {
    recordStarts = false;
    if (frames_.empty()) {
      description = std::move(given);
      return &description;
    }
    Frame& top = frames_.back();
    if (top.records != RecordArray::None) {
      if (records_ + 1 >= kLastRecordNumber) {
        fail(std::string(top.records == RecordArray::Accounts ? "KEY, accounts" : "AGE, buckets") +
             ": holds more records than a record number reaches");
      }
      recordStarts = true;
      recordValues_ = 0;
      record_ = std::move(given);
      return &record_;
    }
    if (top.container->is_array()) {
      top.container->push_back(std::move(given));
      return &top.container->back();
    }
    Json& member = (*top.container)[top.key];
    member = std::move(given);
    return &member;
  }

  bool value(Json given) {
    if (!frames_.empty()) count(inRecord() || frames_.back().records != RecordArray::None);
    bool recordStarts = false;
    (void)put(std::move(given), recordStarts);
    if (recordStarts) endRecord(frames_.back().records);
    return true;
  }

  bool open(Json container) {
    if (frames_.size() >= kDeepest)
      fail("nests deeper than " + std::to_string(kDeepest) + " levels");
    const RecordArray records = recordArrayHere();
    const bool inARecord =
        !frames_.empty() && (inRecord() || frames_.back().records != RecordArray::None);
    if (!frames_.empty()) count(inARecord);
    bool recordStarts = false;
    Json* place = put(std::move(container), recordStarts);
    // A record's object and arrays get their room at once, not doubling it
    // member by member.
    if (inARecord) reserveRoom(*place);
    Frame frame;
    frame.container = place;
    frame.record = recordStarts;
    if (place->is_array() && records != RecordArray::None) {
      frame.records = records;
      records_ = 0;
    }
    frames_.push_back(std::move(frame));
    return true;
  }

  static void reserveRoom(Json& container) {
    if (container.is_object()) {
      container.get_ref<Json::object_t&>().reserve(kRoomInARecord);
    } else {
      container.get_ref<Json::array_t&>().reserve(kRoomInARecord);
    }
  }

  bool close() {
    const Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.record) endRecord(frames_.back().records);
    return true;
  }

  void endRecord(RecordArray records) {
    takeRecord_(records, record_);
    record_ = nullptr;
    ++records_;
  }

  std::string_view source_;
  const DescriptionInput& input_;
  RecordTaker takeRecord_;
  std::vector<Frame> frames_;
  Json record_;
  std::size_t records_ = 0;  // of the record array being read
  std::size_t values_ = 0;
  std::size_t recordValues_ = 0;
};

AccountRecord accountFrom(const Json& entry, std::size_t index, const Place& file) {
  const Place at = recordPlace(entry, KeyFileContents::recordNumber(index), file);
  checkKeys(entry, kAccountNames, at);
  return accountRecordOf(recordFrom(entry, kKeyFields, kBlankAccount, at));
}

BucketRecord bucketFrom(const Json& entry, std::size_t index, const Place& file) {
  const Place at = recordPlace(entry, AgeFileContents::recordNumber(index), file);
  checkKeys(entry, std::array{kRecord, kAmounts}, at);
  BucketRecord bucket;
  const Json* groups = arrayMember(entry, kAmounts, at);
  const std::size_t groupCount = groups != nullptr ? groups->size() : 0;
  if (groupCount > static_cast<std::size_t>(kAmountGroups)) {
    at.at(std::string(kAmounts)).fail("holds more than three amount groups");
  }
  for (std::size_t g = 0; g < groupCount; ++g) {
    const int group = static_cast<int>(g) + 1;
    const Json& periods = (*groups)[g];
    if (!periods.is_array() || periods.size() > static_cast<std::size_t>(kPeriods)) {
      at.at("amounts, group " + std::to_string(group))
          .fail("takes an array of up to four amounts, periods 1 to 4");
    }
    for (std::size_t p = 0; p < periods.size(); ++p) {
      const int slot = amountSlot(group, static_cast<int>(p) + 1);
      bucket.amount(slot) = numberValue(periods[p], at.at(std::string(amountSlotName(slot))));
    }
  }
  return bucket;
}

const Json& headerOf(const Json& file, const Json& emptyObject) {
  const Json* header = member(file, kHeader);
  return header ? *header : emptyObject;
}

// The length of a file that ends at the end of the block holding the last byte
// of its records and tail, as the suite's programs grow their files, but never
// past the longest file the format holds, which ends inside a block.
template <class Contents>
std::uint64_t wholeBlocksLength(const Contents& contents) {
  const std::uint64_t used = contents.recordAndTailBytes();
  return std::min((used + kBlockLength - 1) / kBlockLength * kBlockLength,
                  largestFileLength(Contents::kRecordLength));
}

// A length that cuts the records or the tail is refused: those bytes would be
// lost. It may end inside the header record: a file shorter than one record has
// the header the run reads from it.
template <class Contents>
void checkLengthAndTail(const Contents& contents, const Place& place) {
  const std::uint64_t held = contents.recordAndTailBytes();
  const std::uint64_t largest = largestFileLength(Contents::kRecordLength);
  const std::string lengthName(kLength);
  if (contents.length && *contents.length > largest) {
    place.at(lengthName)
        .fail(std::to_string(*contents.length) + " bytes is more than an account file holds (" +
              std::to_string(largest) + " bytes: " + std::to_string(kLastRecordNumber) +
              " records and a block)");
  }
  if (held > largest) {
    place.at(std::string(kTail))
        .fail("the records and the tail take " + std::to_string(held) +
              " bytes, more than an account file holds (" + std::to_string(largest) + ")");
  }
  const bool cutsSomething = !contents.records.empty() || !contents.tail.empty();
  if (contents.length && *contents.length < held && cutsSomething) {
    place.at(lengthName)
        .fail(std::to_string(*contents.length) +
              " bytes would cut the file's records and tail, which end at byte " +
              std::to_string(held));
  }
}

// What reading a file's part of a description takes from the file's layout: the
// name of its record array, its header's fields, and the header a description
// that leaves a field out gets (the count of the records described).
template <class Contents>
struct FileOfDescription;

template <>
struct FileOfDescription<KeyFileContents> {
  static constexpr std::string_view kRecords = kAccounts;
  static constexpr const auto& kHeaderFields = kKeyHeaderFields;
  static KeyRecordBytes blankHeader(std::size_t records) {
    KeyRecordBytes image = kBlankKeyHeader;
    put(image, keyHeaderField(KeyHeaderField::IndexRecordCount),
        int16ToField(static_cast<std::int16_t>(records + 1)));  // the last record
    return image;
  }
  static KeyHeader header(const KeyRecordBytes& image) { return keyHeaderOf(image); }
};

template <>
struct FileOfDescription<AgeFileContents> {
  static constexpr std::string_view kRecords = kBuckets;
  static constexpr const auto& kHeaderFields = kAgeHeaderFields;
  // The bucket record count, when not given, is that of the buckets described.
  static AgeRecordBytes blankHeader(std::size_t records) {
    const std::string count(
        numberText(parseNumber(std::to_string(records + 1)).value, NumberKind::Double).view());
    AgeRecordBytes image = kBlankAgeHeader;
    put(image, ageHeaderField(kBucketRecordCountField), AgeFieldBytes::leftJustified(count).bytes);
    return image;
  }
  static AgeHeader header(const AgeRecordBytes& image) { return ageHeaderOf(image); }
};

// One file of the set from its part of the description and the records the
// builder has handed over one by one: the array itself, emptied, must still have
// been an array.
template <class Contents, class Record>
Contents fileFrom(const Json& file, const Place& place, std::vector<Record> records) {
  using Layout = FileOfDescription<Contents>;
  checkKeys(file, std::array{kLength, kHeader, Layout::kRecords, kTail}, place);
  (void)arrayMember(file, Layout::kRecords, place);
  Contents contents;
  contents.records = std::move(records);
  const Json emptyObject = Json::object();
  const Json& head = headerOf(file, emptyObject);
  Place headerPlace = place;
  headerPlace.record = kHeaderRecord;
  checkKeys(head, namesOf(Layout::kHeaderFields), headerPlace);
  contents.header = Layout::header(recordFrom(
      head, Layout::kHeaderFields, Layout::blankHeader(contents.records.size()), headerPlace));
  readLengthAndTail(file, contents, place);
  checkLengthAndTail(contents, place);
  return contents;
}

AccountSet setFrom(DescriptionInput& input, std::string_view source) {
  const Place keyPlace{source, "KEY", 0, ""};
  const Place agePlace{source, "AGE", 0, ""};
  std::vector<AccountRecord> accounts;
  std::vector<BucketRecord> buckets;
  DescriptionBuilder builder(source, input, [&](RecordArray array, const Json& entry) {
    if (array == RecordArray::Accounts) {
      accounts.push_back(accountFrom(entry, accounts.size(), keyPlace));
    } else {
      buckets.push_back(bucketFrom(entry, buckets.size(), agePlace));
    }
  });
  (void)Json::sax_parse(input.begin(), DescriptionInput::end(), &builder);
  if (input.stopped()) throw InputError(*input.stopped());
  const Json& description = builder.description;

  if (!description.is_object()) throw InputError(std::string(source) + ": not a JSON object");
  for (const auto& [keyName, value] : description.items()) {
    if (keyName != kKey && keyName != kAge) {
      throw InputError(std::string(source) + ": " + messageValue(keyName) +
                       " is not a file of an account set (key, age)");
    }
  }
  const Json* key = member(description, kKey);
  const Json* age = member(description, kAge);
  if (key == nullptr || age == nullptr) {
    throw InputError(std::string(source) +
                     ": describes no account set (a \"key\" and an \"age\" file)");
  }
  AccountSet set;
  set.key = fileFrom<KeyFileContents>(*key, keyPlace, std::move(accounts));
  set.age = fileFrom<AgeFileContents>(*age, agePlace, std::move(buckets));
  // Each file without a length ends at the end of its last block.
  if (!set.key.length) set.key.length = wholeBlocksLength(set.key);
  if (!set.age.length) set.age.length = wholeBlocksLength(set.age);
  return set;
}

}  // namespace

AccountSet setFromDescription(std::string_view json, std::string_view source) {
  TextInput input(json, source);
  return setFrom(input, source);
}

AccountSet setFromDescription(HostFile& file, std::string_view source) {
  FileInput input(file, source);
  return setFrom(input, source);
}

}  // namespace closeout::acctset
