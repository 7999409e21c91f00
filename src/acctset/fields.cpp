#include "fields.h"

#include <algorithm>
#include <array>

#include "number_forms.h"

namespace closeout::acctset {
namespace {

constexpr std::array<std::string_view, 12> kAmountSlotNames = {
    "amount slot 1", "amount slot 2",  "amount slot 3",  "amount slot 4",
    "amount slot 5", "amount slot 6",  "amount slot 7",  "amount slot 8",
    "amount slot 9", "amount slot 10", "amount slot 11", "amount slot 12"};
constexpr std::array<std::string_view, 12> kAgeHeaderNames = {name::kBucketRecordCount,
                                                              "field 2",
                                                              name::kCurrentPeriod,
                                                              name::kCloseOutFlag,
                                                              "field 5",
                                                              "field 6",
                                                              "field 7",
                                                              "field 8",
                                                              "field 9",
                                                              "field 10",
                                                              "field 11",
                                                              "field 12"};

template <std::size_t N>
Field textField(std::string_view fieldName, const FieldBytes<N>& bytes) {
  return {fieldName, FieldKind::Text, {bytes.bytes.begin(), bytes.bytes.end()}, 0};
}
Field int16Field(std::string_view fieldName, std::int16_t value) {
  return {fieldName, FieldKind::Int16, {}, value};
}
Field numberField(std::string_view fieldName, const MbfDouble& value) {
  return {fieldName, FieldKind::Number, {value.bytes.begin(), value.bytes.end()}, 0};
}

bool printable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7f; }

}  // namespace

MbfDouble Field::number() const {
  MbfDouble value;
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 8), value.bytes.begin());
  return value;
}

std::string_view amountSlotName(int slot) {
  return kAmountSlotNames[static_cast<std::size_t>(slot - 1)];
}
std::string_view ageHeaderFieldName(int field) {
  return kAgeHeaderNames[static_cast<std::size_t>(field - 1)];
}

std::vector<Field> fieldsOf(const KeyHeader& header) {
  return {textField(name::kHeaderNumber, header.numberText),
          int16Field(name::kIndexRecordCount, header.indexRecordCount),
          textField(name::kKeyHeaderRest, header.otherBytes)};
}

std::vector<Field> fieldsOf(const AccountRecord& account) {
  return {textField(name::kKeyText, account.keyText),
          int16Field(name::kIndexCount, account.indexCount),
          numberField(name::kPeriodTotal, account.periodTotal),
          textField(name::kAccountText, account.accountText),
          int16Field(name::kBucketRecordNumber, account.bucketRecordNumber),
          {name::kLastByte, FieldKind::Byte, {account.lastByte}, 0}};
}

std::vector<Field> fieldsOf(const AgeHeader& header) {
  std::vector<Field> fields = {textField(kAgeHeaderNames[0], header.bucketRecordCountText),
                               textField(kAgeHeaderNames[1], header.field2),
                               textField(kAgeHeaderNames[2], header.currentPeriodText),
                               textField(kAgeHeaderNames[3], header.closeOutFlagField)};
  for (std::size_t i = 0; i < header.fields5To12.size(); ++i) {
    fields.push_back(textField(kAgeHeaderNames[i + 4], header.fields5To12[i]));
  }
  return fields;
}

std::vector<Field> fieldsOf(const BucketRecord& bucket) {
  std::vector<Field> fields;
  for (int slot = 1; slot <= kAgeFields; ++slot) {
    fields.push_back(numberField(amountSlotName(slot), bucket.amount(slot)));
  }
  return fields;
}

std::string quotedText(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (std::uint8_t byte : bytes) {
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (printable(byte)) {
      text += static_cast<char>(byte);
    } else {
      text += "\\x";
      text += kHex[byte >> 4U];
      text += kHex[byte & 0xfU];
    }
  }
  return text + "\"";
}

std::string quotedText(std::string_view text) {
  return quotedText(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string fieldText(const Field& field, NumberStyle style) {
  if (style == NumberStyle::Raw) {
    if (field.kind != FieldKind::Int16) return hexText(field.bytes);
    const auto bits = static_cast<std::uint16_t>(field.integer);
    const std::array<std::uint8_t, 2> bytes = {static_cast<std::uint8_t>(bits & 0xffU),
                                               static_cast<std::uint8_t>(bits >> 8U)};
    return hexText(bytes);
  }
  switch (field.kind) {
    case FieldKind::Int16:
      return std::to_string(field.integer);
    case FieldKind::Number:
      return style == NumberStyle::Exact ? exactDecimal(field.number()) : suiteText(field.number());
    case FieldKind::Text:
    case FieldKind::Byte:
      break;
  }
  return quotedText(field.bytes);
}

std::string descriptionText(std::span<const std::uint8_t> bytes) {
  const bool plain = std::all_of(bytes.begin(), bytes.end(), printable);
  std::string text(bytes.begin(), bytes.end());
  if (!plain || isHexText(text)) return hexText(bytes);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string descriptionText(const Field& field) {
  switch (field.kind) {
    case FieldKind::Int16:
      return std::to_string(field.integer);
    case FieldKind::Number:
      return losslessText(field.number());
    case FieldKind::Text:
    case FieldKind::Byte:
      break;
  }
  return descriptionText(field.bytes);
}

}  // namespace closeout::acctset
