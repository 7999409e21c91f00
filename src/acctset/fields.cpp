/*
 * Turns the fixed-layout bytes of a set's records into named Field values, and those into text.
 * Each fieldsOf overload pairs a record's bytes with its layout table, so the fields come out in
 * table order. fieldText and descriptionText then choose a form by the field's kind: an Int16 is
 * read from `integer`, the other kinds from `bytes`.
 */
#include "fields.h"

#include <algorithm>
#include <array>

#include "host/shown_bytes.h"
#include "number_forms.h"

namespace closeout::acctset {
namespace {

// The field a layout's field lays out in a record's bytes.
Field fieldFrom(const FieldLayout& layoutField, std::span<const std::uint8_t> record) {
  // subspan checks nothing, so offset plus width must lie within the record.
  const std::span<const std::uint8_t> bytes = record.subspan(layoutField.offset, layoutField.width);
  Field field{layoutField.name, layoutField.encoding, {}, 0};
  if (layoutField.encoding == FieldKind::Int16) {
    // first<2>() needs a width of at least 2; `bytes` stays empty for this kind.
    field.integer = int16FromField(bytes.first<2>());
  } else {
    field.bytes.assign(bytes.begin(), bytes.end());
  }
  return field;
}

// The fields of a record's bytes, as its layout lays them out.
template <std::size_t N, std::size_t Length>
std::vector<Field> fieldsFrom(const std::array<FieldLayout, N>& layout,
                              const std::array<std::uint8_t, Length>& record) {
  std::vector<Field> fields;
  fields.reserve(N);
  for (const FieldLayout& layoutField : layout) fields.push_back(fieldFrom(layoutField, record));
  return fields;
}

bool printable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7f; }

}  // namespace

MbfDouble Field::number() const {
  MbfDouble value;
  // Takes at most 8 bytes, and fewer from a shorter field, so neither array is overrun.
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 8), value.bytes.begin());
  return value;
}

std::vector<Field> fieldsOf(const KeyHeader& header) {
  return fieldsFrom(kKeyHeaderFields, recordBytes(header));
}

std::vector<Field> fieldsOf(const AccountRecord& account) {
  return fieldsFrom(kKeyFields, recordBytes(account));
}

std::vector<Field> fieldsOf(const AgeHeader& header) {
  return fieldsFrom(kAgeHeaderFields, recordBytes(header));
}

std::vector<Field> fieldsOf(const BucketRecord& bucket) {
  return fieldsFrom(kBucketFields, recordBytes(bucket));
}

std::string quotedText(std::span<const std::uint8_t> bytes) {
  static constexpr ByteShowing kQuoted = kPrintableAscii.withBackslashed("\"\\");
  std::string text = "\"";
  appendShown(text, bytes, kQuoted);
  return text + "\"";
}

std::string quotedText(std::string_view text) {
  return quotedText(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string fieldText(const Field& field, NumberStyle style) {
  if (style == NumberStyle::Raw) {
    // Raw is settled before the kinds; an Int16 has no stored bytes, so they are made again from
    // the integer.
    if (field.kind != FieldKind::Int16) return hexText(field.bytes);
    return hexText(int16ToField(field.integer));
  }
  if (field.kind == FieldKind::Int16) return std::to_string(field.integer);
  if (field.kind == FieldKind::Number) {
    return style == NumberStyle::Exact ? exactDecimal(field.number()) : suiteText(field.number());
  }
  // A text, a byte or bytes.
  return quotedText(field.bytes);
}

std::string descriptionText(std::span<const std::uint8_t> bytes) {
  const bool plain = std::all_of(bytes.begin(), bytes.end(), printable);
  std::string text(bytes.begin(), bytes.end());
  // One unprintable byte puts the whole field in hex, as does text that would itself read back as
  // hex.
  if (!plain || isHexText(text)) return hexText(bytes);
  // "AB" and two blanks: the last non-blank is at 1, so erase(2) leaves "AB". With blanks only,
  // npos + 1 wraps to 0 and the text becomes empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string descriptionText(const Field& field) {
  if (field.kind == FieldKind::Int16) return std::to_string(field.integer);
  if (field.kind == FieldKind::Number) return losslessText(field.number());
  // A text, a byte or bytes.
  return descriptionText(field.bytes);
}

}  // namespace closeout::acctset
