// Every field of an account set's records as acctset names, shows and compares
// them: by the books' own names where the run reads the field, by the layout's
// names where it only carries it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "books/account_set.h"

namespace closeout::acctset {

enum class FieldKind { Text, Int16, Number, Byte };

struct Field {
  std::string_view name;
  FieldKind kind = FieldKind::Text;
  std::vector<std::uint8_t> bytes;  // Text, Byte, Number: the field's bytes
  std::int16_t integer = 0;         // Int16

  MbfDouble number() const;
  bool sameAs(const Field& other) const { return integer == other.integer && bytes == other.bytes; }
};

// Field names, also the keys of a description.
namespace name {
inline constexpr std::string_view kHeaderNumber = "header number";
inline constexpr std::string_view kIndexRecordCount = "index record count";
inline constexpr std::string_view kKeyHeaderRest = "fields 3 to 6";
inline constexpr std::string_view kKeyText = "key text";
inline constexpr std::string_view kIndexCount = "index count";
inline constexpr std::string_view kPeriodTotal = "period total";
inline constexpr std::string_view kAccountText = "account text";
inline constexpr std::string_view kBucketRecordNumber = "bucket record number";
inline constexpr std::string_view kLastByte = "last byte";
inline constexpr std::string_view kBucketRecordCount = "bucket record count";
inline constexpr std::string_view kCurrentPeriod = "current period";
inline constexpr std::string_view kCloseOutFlag = "close-out flag";
}  // namespace name

// "amount slot 1" .. "amount slot 12"; "field 2", "field 5" .. "field 12" of the AGE header.
std::string_view amountSlotName(int slot);
std::string_view ageHeaderFieldName(int field);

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
