// Writing a description as nlohmann's dump(2) of it would, a record at a time,
// so that the description of a large set is never held whole.
#include <algorithm>
#include <span>

#include "description/description.h"
#include "description/description_keys.h"
#include "fields.h"
#include "number_forms.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

using namespace description;  // the format's own names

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

std::string exportJson(const AccountSet& set) {
  KeptText text;
  exportJson(set, text);
  return std::move(text.kept);
}

}  // namespace closeout::acctset
