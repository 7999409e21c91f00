// Every field of an account set's records as acctset names, shows and compares
// them: each record's fields in the order, by the names and with the encodings of
// its layout in the books (books/account_files.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "books/account_set.h"

namespace closeout::acctset {

// Bytes (carried, never interpreted) are shown and described as Text is.
using FieldKind = FieldEncoding;

struct Field {
  std::string_view name;
  FieldKind kind = FieldKind::Text;
  std::vector<std::uint8_t> bytes;  // Text, Byte, Bytes, Number: the field's bytes
  std::int16_t integer = 0;         // Int16

  MbfDouble number() const;
  bool sameAs(const Field& other) const { return integer == other.integer && bytes == other.bytes; }
};

// The names of the fields findings and messages name, as the layouts give them;
// the names are also the keys of a description.
namespace name {
inline constexpr std::string_view kHeaderNumber = keyHeaderField(KeyHeaderField::HeaderNumber).name;
inline constexpr std::string_view kIndexRecordCount =
    keyHeaderField(KeyHeaderField::IndexRecordCount).name;
inline constexpr std::string_view kBucketRecordNumber = keyField(KeyField::BucketRecordNumber).name;
inline constexpr std::string_view kBucketRecordCount = ageHeaderField(kBucketRecordCountField).name;
inline constexpr std::string_view kCurrentPeriod = ageHeaderField(kCurrentPeriodField).name;
inline constexpr std::string_view kCloseOutFlag = ageHeaderField(kCloseOutFlagField).name;
}  // namespace name

// "amount slot 1" .. "amount slot 12".
constexpr std::string_view amountSlotName(int slot) { return bucketField(slot).name; }

std::vector<Field> fieldsOf(const KeyHeader& header);
std::vector<Field> fieldsOf(const AccountRecord& account);
std::vector<Field> fieldsOf(const AgeHeader& header);
std::vector<Field> fieldsOf(const BucketRecord& bucket);

// A text field for a reader: in double quotes, with \" \\ and \xNN for bytes
// outside printable ASCII; trailing blanks kept.
std::string quotedText(std::span<const std::uint8_t> bytes);
std::string quotedText(std::string_view text);

// A field's value in a report: texts quoted, numbers in the suite's print form,
// or (`exact`) their exact decimal value, or (`raw`) every field's bytes in hex.
enum class NumberStyle { Suite, Exact, Raw };
std::string fieldText(const Field& field, NumberStyle style);

// A field's value in a description: what reads back to the same bytes.
//  Text, Byte: the text without trailing blanks, when it is printable ASCII and
//  does not begin with "hex "; else the hex form of every byte.
//  Number: the exact decimal, or the hex form. Int16: the integer.
std::string descriptionText(const Field& field);
std::string descriptionText(std::span<const std::uint8_t> bytes);

}  // namespace closeout::acctset
