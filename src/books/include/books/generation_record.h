// A generation's record (the GENERATION file of books/generations.h): what was
// saved, when and by what, and the length and digest of every file.
//
// GENERATION is text, one item a line:
//   closeout generation 3
//   saved 2026-12-25T01:30:07Z 1798162207   when, in UTC and in seconds since 1970
//   by close-out                  or: by restore of generation 2
//   before period 2 flag U        the AGE header's current period and close-out flag
//   after period 3 flag I         as the close-out (or restore) leaves them
//   file ACME.KEY 1867776 sha256 9f86d08...   each file: host name, length, SHA-256
//   file ACME.AGE 3145728 sha256 60303ae...
//   left ACME.KEY 1867776 sha256 2c26b46...   a restore's only: what it put in place
// A flag byte that is no printable character other than a blank shows as \xNN.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books/digest.h"

namespace closeout {

// A generation's number is written in at most this many decimal digits.
inline constexpr std::size_t kGenerationNumberDigits = 9;
inline constexpr int kHighestGeneration = 999'999'999;

// The times a record holds: the civil calendar's years -32767 to 32767, as the
// standard library's calendar reaches them (seconds since 1970-01-01 00:00 UTC).
inline constexpr std::int64_t kEarliestSavedAt = -1096193779200;
inline constexpr std::int64_t kLatestSavedAt = 971890963199;
// The longest record: two files and two left of the longest host names, and room.
inline constexpr std::size_t kLongestRecord = 4096;

enum class GenerationOrigin { CloseOut, Restore };

struct PeriodAndFlag {
  std::int16_t period = 0;
  std::uint8_t flag = 0;
  friend bool operator==(const PeriodAndFlag&, const PeriodAndFlag&) = default;
};

struct GenerationFile {
  std::string name;
  std::uint64_t length = 0;
  Digest digest{};
  friend bool operator==(const GenerationFile&, const GenerationFile&) = default;
};

struct GenerationRecord {
  int number = 0;
  std::int64_t savedAt = 0;  // seconds since 1970-01-01 00:00 UTC
  GenerationOrigin origin = GenerationOrigin::CloseOut;
  int restoredFrom = 0;  // for a restore: the generation it put back
  PeriodAndFlag before;
  PeriodAndFlag after;
  std::vector<GenerationFile> files;
  std::vector<GenerationFile> left;  // a restore's: the files it put in place
  friend bool operator==(const GenerationRecord&, const GenerationRecord&) = default;
};

// "period 2 flag U", as the record and acctset show it.
std::string periodAndFlagText(const PeriodAndFlag& value);
std::string generationRecordText(const GenerationRecord& record);
std::optional<GenerationRecord> parseGenerationRecord(std::string_view text);
// "2026-12-25T01:30:07Z"; a time outside the record's range as its nearest end.
std::string utcTimeText(std::int64_t seconds);

// COMMITTED, the mark of a generation whose close-out (or restore) passed its
// commit point: one line for each book file as it left it,
//   left ACME.KEY 1867776 sha256 2c26b46...
// or empty, as marks were before they recorded it.
std::string commitMarkText(const std::vector<GenerationFile>& left);
// The files a mark names (none for an empty one); nullopt for a text that is no mark.
std::optional<std::vector<GenerationFile>> parseCommitMark(std::string_view text);

// A generation's number from its directory's name: decimal digits, no leading zero.
std::optional<int> generationNumberOf(std::string_view name);

}  // namespace closeout
