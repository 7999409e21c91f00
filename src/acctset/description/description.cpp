#include "description/description.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <istream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "fields.h"
#include "number_forms.h"
#include "numbers/number_text.h"
#include "numbers/parse_number.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kKey = "key";
constexpr std::string_view kAge = "age";
constexpr std::string_view kLength = "length";
constexpr std::string_view kHeader = "header";
constexpr std::string_view kAccounts = "accounts";
constexpr std::string_view kBuckets = "buckets";
constexpr std::string_view kTail = "tail";
constexpr std::string_view kRecord = "record";
constexpr std::string_view kAmounts = "amounts";
constexpr std::uint64_t kBlockLength = OpenFile::kBlockSize;

bool allZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::span<const std::uint8_t> withoutTrailingZeros(const ByteString& bytes) {
  std::size_t size = bytes.size();
  while (size > 0 && bytes[size - 1] == 0) --size;
  return std::span(bytes).first(size);
}

Json fieldValue(const Field& field) {
  if (field.kind == FieldKind::Int16) return field.integer;
  return descriptionText(field);
}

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
  if (!allZero(contents.tail)) return kept;
  const std::size_t counted = count > 1 ? static_cast<std::size_t>(count - 1) : 0;
  using Record = typename decltype(contents.records)::value_type;
  while (kept > counted && contents.records[kept - 1] == Record{}) --kept;
  return kept;
}

template <class Contents>
void putLengthAndTail(Json& file, const Contents& contents, std::size_t kept) {
  file[std::string(kLength)] = contents.fileLength();
  if (kept < contents.records.size()) return;  // zero bytes only past the records kept
  const std::span<const std::uint8_t> tail = withoutTrailingZeros(contents.tail);
  if (!tail.empty()) file[std::string(kTail)] = hexText(tail);
}

// A value of the description in a message: a text as messageValue shows it,
// anything else as JSON, cut as long.
std::string shownValue(const Json& value) {
  if (value.is_string()) return messageValue(value.get<std::string>());
  std::string text = value.dump();
  if (text.size() > kMessageValueBytes) {
    text.resize(kMessageValueBytes);
    text += "...";
  }
  return text;
}

// Where a value of a description is, for messages.
struct Place {
  std::string_view source;
  std::string_view file;  // "KEY" or "AGE"
  std::size_t record = 0;
  std::string field;

  [[noreturn]] void fail(const std::string& problem) const {
    std::string text = std::string(source) + ": " + std::string(file);
    if (record != 0) text += " record " + std::to_string(record);
    if (!field.empty()) text += ", " + field;
    throw InputError(text + ": " + problem);
  }
  Place at(std::string name) const {
    Place place = *this;
    place.field = std::move(name);
    return place;
  }
};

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

// The largest value a description holds: no field's hex form comes near it.
constexpr std::size_t kLongestValue = 4096;
// How deep a description nests: a record's amounts lie five levels down.
constexpr std::size_t kDeepest = 64;
// How many values a description holds outside its records, and in one record.
constexpr std::size_t kMostValues = 1024;
constexpr std::size_t kMostRecordValues = 256;
// How much of the description is read at a time.
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// The description's bytes for the JSON parser, a piece at a time, stopped at a
// value longer than kLongestValue: the lexer would hold all of it.
class DescriptionInput : public std::streambuf {
 public:
  explicit DescriptionInput(std::string_view source) : source_(source) {}

  // Why the input stopped early, if it did.
  const std::optional<std::string>& stopped() const { return stopped_; }

  // The bytes one at a time, for the parser, straight from the piece held; the
  // default iterator is the end.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator() = default;
    explicit Iterator(DescriptionInput* input) : input_(input) {}
    reference operator*() const { return *input_->gptr(); }
    Iterator& operator++() {
      input_->gbump(1);
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.atEnd() == b.atEnd(); }

   private:
    bool atEnd() const { return input_ == nullptr || !input_->more(); }
    DescriptionInput* input_ = nullptr;
  };
  Iterator begin() { return Iterator(this); }
  static Iterator end() { return {}; }

 protected:
  // The next bytes of the description into `into`; 0 at its end.
  virtual std::size_t fill(std::span<char> into) = 0;
  // Called at most once: nothing is read once the input has stopped.
  void stop(std::string why) { stopped_ = std::move(why); }

 private:
  int_type underflow() override {
    if (stopped_) return traits_type::eof();
    std::size_t size = fill(buffer_);
    for (std::size_t i = 0; i < size; ++i) {
      if (!take(buffer_[i])) {
        stop(std::string(source_) + ": byte " + std::to_string(offset_ + i) +
             ": a value longer than " + std::to_string(kLongestValue) +
             " bytes, more than any field of the books takes");
        size = i;
        break;
      }
    }
    offset_ += size;
    if (size == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + size);
    return traits_type::to_int_type(buffer_[0]);
  }

  // Whether a byte is there to take, the next piece read when one is needed.
  bool more() { return gptr() != egptr() || underflow() != traits_type::eof(); }

  // Follows strings and other tokens; false when one grows too long.
  bool take(char c) {
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
        run_ = 0;
        return true;
      }
    } else if (c == '"') {
      inString_ = true;
      run_ = 0;
      return true;
    } else if (endsAToken(c)) {
      run_ = 0;
      return true;
    }
    return ++run_ <= kLongestValue;
  }
  static bool endsAToken(char c) {
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
      case '{':
      case '}':
      case '[':
      case ']':
      case ',':
      case ':':
        return true;
      default:
        return false;
    }
  }

  std::string_view source_;
  std::array<char, kReadChunk> buffer_{};
  std::uint64_t offset_ = 0;
  std::size_t run_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  std::optional<std::string> stopped_;
};

class TextInput final : public DescriptionInput {
 public:
  TextInput(std::string_view text, std::string_view source)
      : DescriptionInput(source), text_(text) {}

 private:
  std::size_t fill(std::span<char> into) override {
    const std::size_t size = std::min(into.size(), text_.size());
    std::copy_n(text_.begin(), size, into.begin());
    text_.remove_prefix(size);
    return size;
  }
  std::string_view text_;
};

// A file read to its end in order, whatever length the host reports for it: a
// pipe or a terminal has none.
class FileInput final : public DescriptionInput {
 public:
  FileInput(HostFile& file, std::string_view source) : DescriptionInput(source), file_(file) {}

 private:
  std::size_t fill(std::span<char> into) override {
    HostResult<std::size_t> read =
        file_.readAt(offset_, std::span(reinterpret_cast<std::uint8_t*>(into.data()), into.size()));
    if (!read.ok()) {
      stop(describeHostFailure(read.failure(), file_.path()));
      return 0;
    }
    offset_ += read.value();
    return read.value();
  }
  HostFile& file_;
  std::uint64_t offset_ = 0;
};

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
    if (!frame.keys.insert(name).second) {
      fail(place() + messageValue(name) + " is given twice");
    }
    frame.key = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& failure) override {
    if (input_.stopped()) throw InputError(*input_.stopped());
    std::string what = failure.what();
    if (failure.id == kNumberOverflow) {
      throw InputError(std::string(source_) + ": byte " + std::to_string(position) +
                       ": a number beyond the range of the books' numbers");
    }
    if (what.size() > kLongestMessage) what = what.substr(0, kLongestMessage) + "...";
    throw InputError(std::string(source_) + ": not JSON: byte " + std::to_string(position) + ": " +
                     what);
  }

 private:
  static constexpr int kNumberOverflow = 406;
  static constexpr std::size_t kLongestMessage = 160;

  struct Frame {
    Json* container = nullptr;
    RecordArray records = RecordArray::None;  // the container is a record array
    bool record = false;                      // the container is a record
    std::string key;                          // the member being read
    std::set<std::string> keys;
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
    if (!frames_.empty()) count(inRecord() || frames_.back().records != RecordArray::None);
    bool recordStarts = false;
    Json* place = put(std::move(container), recordStarts);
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
    const Place groupPlace = at.at("amounts, group " + std::to_string(group));
    const Json& periods = (*groups)[g];
    if (!periods.is_array() || periods.size() > static_cast<std::size_t>(kPeriods)) {
      groupPlace.fail("takes an array of up to four amounts, periods 1 to 4");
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

// The records of an array the builder has handed over one by one: the array
// itself, emptied, must still have been an array.
KeyFileContents keyFrom(const Json& file, const Place& place, std::vector<AccountRecord> records) {
  checkKeys(file, std::array{kLength, kHeader, kAccounts, kTail}, place);
  (void)arrayMember(file, kAccounts, place);
  KeyFileContents key;
  key.records = std::move(records);
  const Json emptyObject = Json::object();
  const Json& head = headerOf(file, emptyObject);
  Place headerPlace = place;
  headerPlace.record = kHeaderRecord;
  checkKeys(head, namesOf(kKeyHeaderFields), headerPlace);
  KeyRecordBytes headerImage = kBlankKeyHeader;
  put(headerImage, keyHeaderField(KeyHeaderField::IndexRecordCount),
      int16ToField(static_cast<std::int16_t>(key.records.size() + 1)));  // the last record
  key.header = keyHeaderOf(recordFrom(head, kKeyHeaderFields, headerImage, headerPlace));
  readLengthAndTail(file, key, place);
  checkLengthAndTail(key, place);
  return key;
}

AgeFileContents ageFrom(const Json& file, const Place& place, std::vector<BucketRecord> records) {
  checkKeys(file, std::array{kLength, kHeader, kBuckets, kTail}, place);
  (void)arrayMember(file, kBuckets, place);
  AgeFileContents age;
  age.records = std::move(records);
  const Json emptyObject = Json::object();
  const Json& head = headerOf(file, emptyObject);
  Place headerPlace = place;
  headerPlace.record = kHeaderRecord;
  checkKeys(head, namesOf(kAgeHeaderFields), headerPlace);
  // The bucket record count, when not given, is that of the buckets described.
  const std::string count(
      numberText(parseNumber(std::to_string(age.records.size() + 1)).value, NumberKind::Double)
          .view());
  AgeRecordBytes headerImage = kBlankAgeHeader;
  put(headerImage, ageHeaderField(kBucketRecordCountField),
      AgeFieldBytes::leftJustified(count).bytes);
  age.header = ageHeaderOf(recordFrom(head, kAgeHeaderFields, headerImage, headerPlace));
  readLengthAndTail(file, age, place);
  checkLengthAndTail(age, place);
  return age;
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
  set.key = keyFrom(*key, keyPlace, std::move(accounts));
  set.age = ageFrom(*age, agePlace, std::move(buckets));
  // Each file without a length ends at the end of its last block.
  if (!set.key.length) set.key.length = wholeBlocksLength(set.key);
  if (!set.age.length) set.age.length = wholeBlocksLength(set.age);
  return set;
}


// A value as dump(2) writes it inside an object `depth` levels down.
std::string indentedDump(const Json& value, std::size_t depth) {
  const std::string text = value.dump(2);
  const std::string indent(2 * depth, ' ');
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

// One file of a description, as dump(2) of the whole would write it: its header,
// its records one by one, then its length and tail.
template <class Contents, class EntryOf>
void writeFileDescription(TextPieces& out, std::string_view fileName, std::string_view arrayName,
                          const Contents& contents, std::size_t records, EntryOf entryOf,
                          bool last) {
  const Json header = objectOf(fieldsOf(contents.header));
  Json lengthAndTail = Json::object();
  putLengthAndTail(lengthAndTail, contents, records);
  out << "  \"" << fileName << "\": {\n    \"" << kHeader << "\": " << indentedDump(header, 2)
      << ",\n    \"" << arrayName << "\": ";
  if (records == 0) {
    out << "[]";
  } else {
    out << "[\n";
    for (std::size_t i = 0; i < records; ++i) {
      out << "      " << indentedDump(entryOf(i), 3) << (i + 1 < records ? ",\n" : "\n");
    }
    out << "    ]";
  }
  for (const auto& [name, value] : lengthAndTail.items()) {
    out << ",\n    \"" << name << "\": " << value.dump();
  }
  out << (last ? "\n  }\n" : "\n  },\n");
}

}  // namespace

std::string csvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csvTextCell(const std::string& text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    return csvCell("'" + text);
  }
  return csvCell(text);
}

void exportJson(const AccountSet& set, TextSink& sink) {
  TextPieces out(sink);
  out << "{\n";
  const std::size_t accounts = recordsToWrite(set.key, set.key.header.indexRecordCount);
  writeFileDescription(
      out, kKey, kAccounts, set.key, accounts,
      [&](std::size_t i) {
        Json entry;
        entry[std::string(kRecord)] = KeyFileContents::recordNumber(i);
        entry.update(objectOf(fieldsOf(set.key.records[i])));
        return entry;
      },
      false);

  const NumberResult<std::int16_t> count = set.age.header.bucketRecordCount();
  const std::size_t buckets = recordsToWrite(set.age, count.overflow ? 0 : count.value);
  writeFileDescription(
      out, kAge, kBuckets, set.age, buckets,
      [&](std::size_t i) {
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
        return entry;
      },
      true);
  out << "}\n";
  out.flush();
}

void exportCsv(const AccountSet& set, TextSink& sink) {
  TextPieces out(sink);
  // The bucket record number and the amount slots go by shorter heads here.
  std::string row = "record";
  for (KeyField field : {KeyField::KeyText, KeyField::AccountText, KeyField::LastByte}) {
    row += "," + std::string(keyField(field).name);
  }
  row += ",bucket record," + std::string(keyField(KeyField::PeriodTotal).name);
  for (int slot = 1; slot <= kAgeFields; ++slot) row += ",amount " + std::to_string(slot);
  out << row << "\r\n";
  for (std::size_t i = 0; i < set.key.records.size(); ++i) {
    const AccountRecord& account = set.key.records[i];
    row = std::to_string(KeyFileContents::recordNumber(i));
    row += "," + csvTextCell(descriptionText(account.keyText.bytes));
    row += "," + csvTextCell(descriptionText(account.accountText.bytes));
    row += "," + csvTextCell(descriptionText(std::span(&account.lastByte, 1)));
    row += "," + std::to_string(account.bucketRecordNumber);
    row += "," + csvCell(losslessText(account.periodTotal));
    // The amounts as the run reads them; none where the AGE file holds no byte
    // of the record.
    const bool held = bucketRecordBytesHeld(set.age, account.bucketRecordNumber) != 0;
    const BucketRecord bucket = bucketRecordAsRead(set.age, account.bucketRecordNumber);
    for (int slot = 1; slot <= kAgeFields; ++slot) {
      row += ",";
      if (held) row += csvCell(losslessText(bucket.amount(slot)));
    }
    out << row << "\r\n";
  }
  out.flush();
}

namespace {}  // namespace

std::string exportJson(const AccountSet& set) {
  KeptText text;
  exportJson(set, text);
  return std::move(text.kept);
}

std::string exportCsv(const AccountSet& set) {
  KeptText text;
  exportCsv(set, text);
  return std::move(text.kept);
}

AccountSet setFromDescription(std::string_view json, std::string_view source) {
  TextInput input(json, source);
  return setFrom(input, source);
}

AccountSet setFromDescription(HostFile& file, std::string_view source) {
  FileInput input(file, source);
  return setFrom(input, source);
}

}  // namespace closeout::acctset
