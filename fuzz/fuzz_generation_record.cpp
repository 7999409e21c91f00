// A generation's record and a generation's mark over arbitrary bytes: parsing
// ends without a crash, and whatever is taken for a record (or a mark) is written
// back as the very same bytes, so that nothing a record holds is read one way
// and shown another. The first byte chooses between the two.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books/generation_record.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using closeout::fuzzing::require;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1U) == 0) {
    const std::optional<closeout::GenerationRecord> record = closeout::parseGenerationRecord(text);
    if (record) {
      require(closeout::generationRecordText(*record) == text, "a record is written back the same");
      require(record->number >= 1 && record->number <= closeout::kHighestGeneration,
              "a record's number is a generation's");
      require(!record->files.empty() && record->files.size() <= 2, "a record names one or two files");
    }
  } else {
    const std::optional<std::vector<closeout::GenerationFile>> left =
        closeout::parseCommitMark(text);
    if (left) require(closeout::commitMarkText(*left) == text, "a mark is written back the same");
  }
  return 0;
}
