/*
 * Turns a generation's record and its commit mark into text and back. Reading goes from text to
 * lines, from lines to words and from words to values, and anything unexpected on the way gives
 * nullopt instead of a partly filled result. Writers and parsers share one line form, and numbers,
 * flags and times are accepted only in the spelling the writers give them, so a change to a writer
 * needs the same change in its parser. Nothing here touches the disk or keeps state; the save and
 * commit steps of SetGenerations write the text out.
 */
#include "books/generation_record.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include "host/shown_bytes.h"

namespace closeout {
namespace {

constexpr std::string_view kRecordTitle = "closeout generation ";
using seconds_t = std::chrono::seconds;

// Both limits are tied to the years std::chrono::year can hold, so that the clamp in utcTimeText
// always leaves a date the calendar types can express.
static_assert(std::chrono::sys_days{std::chrono::year::min() / 1 / 1}.time_since_epoch() ==
              seconds_t{kEarliestSavedAt});
// The latest limit is itself allowed: one second more is the midnight that ends the last day.
static_assert(std::chrono::sys_days{std::chrono::year::max() / 12 / 31}.time_since_epoch() +
                  std::chrono::days{1} ==
              seconds_t{kLatestSavedAt + 1});

// A flag byte as the record writes it: a printable byte other than the blank
// as it is, any other as \xNN.
constexpr ByteShowing kFlagShown = kPrintableAscii.from(0x21);

// Flag 0x41 becomes "A" and flag 0x20 becomes "\x20", so the text holds no blank and stays one
// word for wordsOf.
std::string flagText(std::uint8_t flag) {
  return shownBytes(std::string(1, static_cast<char>(flag)), kFlagShown);
}

std::optional<std::uint8_t> parseFlag(std::string_view text) {
  // A byte of 0x80 or more fails here whether char is signed (it is negative) or unsigned (it is
  // above 0x7f).
  if (text.size() == 1 && text[0] > 0x20 && text[0] < 0x7f)
    return static_cast<std::uint8_t>(text[0]);
  if (text.size() != 4 || text.substr(0, 2) != "\\x") return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data() + 2, text.data() + 4, value, 16);
  // Both digits must be used up: "\x4g" stops after the 4 and is refused.
  if (error != std::errc() || end != text.data() + 4) return std::nullopt;
  // Two hex digits give at most 0xff, so the cast loses nothing. "\x41" is refused just below,
  // because flagText writes 0x41 as "A".
  const auto flag = static_cast<std::uint8_t>(value);
  // Only the form the record is written in: a printable byte as itself, lowercase digits.
  if (flagText(flag) != text) return std::nullopt;
  return flag;
}

// T sets the range: from_chars reports 40000 as out of range for std::int16_t, and that gives
// nullopt like any other bad text.
template <class T>
std::optional<T> parseInteger(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Only the form the record is written in: no leading zero, no "-0".
  if (std::to_string(value) != text) return std::nullopt;
  return value;
}

// The words of a line, split at single blanks; a blank at the end leaves an
// empty last word, so that a line with one is never taken for one without.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  for (;;) {
    const std::size_t blank = line.find(' ');
    // Without a blank, find gives npos and substr takes all the rest, so an empty line yields one
    // empty word. Two blanks in a row yield an empty word between them, which upsets the word
    // counts the parsers check.
    words.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) return words;
    line.remove_prefix(blank + 1);
  }
}

std::optional<PeriodAndFlag> parsePeriodAndFlag(const std::vector<std::string_view>& words,
                                                std::string_view title) {
  // The count is tested first, which keeps the indexing after it in bounds.
  if (words.size() != 5 || words[0] != title || words[1] != "period" || words[3] != "flag") {
    return std::nullopt;
  }
  std::optional<std::int16_t> period = parseInteger<std::int16_t>(words[2]);
  std::optional<std::uint8_t> flag = parseFlag(words[4]);
  if (!period || !flag) return std::nullopt;
  return PeriodAndFlag{*period, *flag};
}

std::optional<Digest> parseDigest(std::string_view text) {
  Digest digest{};
  // The exact length is what lets the loop below read two characters for each byte without passing
  // the end of the text.
  if (text.size() != 2 * digest.size()) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    unsigned value = 0;
    const char* first = text.data() + 2 * i;
    auto [end, error] = std::from_chars(first, first + 2, value, 16);
    // from_chars also takes capital digits, so they are refused by hand to leave each digest a
    // single spelling.
    if (error != std::errc() || end != first + 2 || (first[0] >= 'A' && first[0] <= 'F') ||
        (first[1] >= 'A' && first[1] <= 'F')) {
      return std::nullopt;
    }
    digest[i] = static_cast<std::uint8_t>(value);
  }
  return digest;
}

// Takes values below 100 only: 7 gives "07". A larger one would put a character other than a digit
// first.
std::string twoDigits(unsigned value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

using Words = std::vector<std::string_view>;

// The lines of a text, each as its words; nullopt when the last has no end.
std::optional<std::vector<Words>> linesOf(std::string_view text) {
  // An empty text gives an empty list, not nullopt; parseCommitMark relies on this for a mark that
  // lists no files.
  std::vector<Words> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A text cut off in the middle of a line is refused here.
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(wordsOf(text.substr(0, end)));
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string fileLine(std::string_view title, const GenerationFile& file) {
  return std::string(title) + " " + file.name + " " + std::to_string(file.length) + " sha256 " +
         digestText(file.digest) + "\n";
}

// "TITLE NAME LENGTH sha256 DIGEST": the title and the file.
std::optional<std::pair<std::string_view, GenerationFile>> parseFileLine(const Words& words) {
  if (words.size() != 5 || words[3] != "sha256") return std::nullopt;
  const std::string_view name = words[1];
  // The name must be a plain entry of a directory; with a slash or as a dot name it would lead
  // elsewhere once joined to a path.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> length = parseInteger<std::uint64_t>(words[2]);
  std::optional<Digest> digest = parseDigest(words[4]);
  if (!length || !digest) return std::nullopt;
  // The title is still a view into the parsed text and must not outlive it; the name is copied.
  return std::pair{words[0], GenerationFile{std::string(name), *length, *digest}};
}

}  // namespace

// Serves directory names as well as record words. "12" gives 12, while "012", "12a" and "0" give
// nullopt, which leaves 0 free to mean no generation.
std::optional<int> generationNumberOf(std::string_view name) {
  // The limit on length bounds the sum below. A 32-bit int holds any nine digits, so a limit above
  // nine would need a wider type.
  if (name.empty() || name.size() > kGenerationNumberDigits || name[0] == '0') return std::nullopt;
  int number = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string utcTimeText(std::int64_t seconds) {
  using namespace std::chrono;
  // Times outside the limits are shown as the nearest limit, so the text alone does not prove the
  // number was in range.
  const sys_seconds time{seconds_t{std::clamp(seconds, kEarliestSavedAt, kLatestSavedAt)}};
  // Rounds down, also before 1970: second -1 belongs to the day before the epoch at 23:59:59,
  // where truncating would give a negative time of day.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<seconds_t> ofDay{time - day};
  return std::to_string(static_cast<int>(date.year())) + "-" +
         twoDigits(static_cast<unsigned>(date.month())) + "-" +
         twoDigits(static_cast<unsigned>(date.day())) + "T" +
         twoDigits(static_cast<unsigned>(ofDay.hours().count())) + ":" +
         twoDigits(static_cast<unsigned>(ofDay.minutes().count())) + ":" +
         twoDigits(static_cast<unsigned>(ofDay.seconds().count())) + "Z";
}

std::string periodAndFlagText(const PeriodAndFlag& value) {
  return "period " + std::to_string(value.period) + " flag " + flagText(value.flag);
}

std::string generationRecordText(const GenerationRecord& record) {
  std::string text = std::string(kRecordTitle) + std::to_string(record.number) + "\n";
  // The time is written twice, for people and as the number that parsing keeps.
  text += "saved " + utcTimeText(record.savedAt) + " " + std::to_string(record.savedAt) + "\n";
  if (record.origin == GenerationOrigin::CloseOut) {
    text += "by close-out\n";
  } else {
    text += "by restore of generation " + std::to_string(record.restoredFrom) + "\n";
  }
  auto periodLine = [](std::string_view title, const PeriodAndFlag& value) {
    return std::string(title) + " " + periodAndFlagText(value) + "\n";
  };
  // parseGenerationRecord finds the first five lines by position, so their order is part of the
  // format.
  text += periodLine("before", record.before);
  text += periodLine("after", record.after);
  for (const GenerationFile& file : record.files) text += fileLine("file", file);
  for (const GenerationFile& file : record.left) text += fileLine("left", file);
  return text;
}

std::optional<GenerationRecord> parseGenerationRecord(std::string_view text) {
  const std::optional<std::vector<Words>> read = linesOf(text);
  // Six lines are the least: title, saved, by, before, after and one file.
  if (!read || read->size() < 6) return std::nullopt;
  const std::vector<Words>& lines = *read;
  GenerationRecord record;
  const auto& title = lines[0];
  if (title.size() != 3 || title[0] != "closeout" || title[1] != "generation") return std::nullopt;
  std::optional<int> number = generationNumberOf(title[2]);
  if (!number) return std::nullopt;
  record.number = *number;
  const auto& saved = lines[1];
  if (saved.size() != 3 || saved[0] != "saved") return std::nullopt;
  std::optional<std::int64_t> seconds = parseInteger<std::int64_t>(saved[2]);
  if (!seconds) return std::nullopt;
  // Must come before the comparison of the texts: utcTimeText clamps, so a number past a limit
  // would match the limit's own text.
  if (*seconds < kEarliestSavedAt || *seconds > kLatestSavedAt) return std::nullopt;
  // A record in which only one of the two forms of the time was changed is refused.
  if (saved[1] != utcTimeText(*seconds)) return std::nullopt;
  record.savedAt = *seconds;
  const auto& by = lines[2];
  if (by.size() == 2 && by[0] == "by" && by[1] == "close-out") {
    record.origin = GenerationOrigin::CloseOut;
  } else if (by.size() == 5 && by[0] == "by" && by[1] == "restore" && by[2] == "of" &&
             by[3] == "generation" && generationNumberOf(by[4])) {
    record.origin = GenerationOrigin::Restore;
    record.restoredFrom = *generationNumberOf(by[4]);
  } else {
    return std::nullopt;
  }
  std::optional<PeriodAndFlag> before = parsePeriodAndFlag(lines[3], "before");
  std::optional<PeriodAndFlag> after = parsePeriodAndFlag(lines[4], "after");
  if (!before || !after) return std::nullopt;
  record.before = *before;
  record.after = *after;
  for (std::size_t i = 5; i < lines.size(); ++i) {
    std::optional<std::pair<std::string_view, GenerationFile>> file = parseFileLine(lines[i]);
    if (!file || (file->first != "file" && file->first != "left")) return std::nullopt;
    const bool left = file->first == "left";
    if (!left && !record.left.empty()) return std::nullopt;  // the files come first
    (left ? record.left : record.files).push_back(std::move(file->second));
  }
  // A set has one or two book files, and the record must list at least one copy.
  if (record.files.empty() || record.files.size() > 2 || record.left.size() > 2) {
    return std::nullopt;
  }
  // A restore must list the files it leaves and a close-out must list none; markRestoreCommitted
  // takes its commit mark from that list.
  if ((record.origin == GenerationOrigin::Restore) != !record.left.empty()) return std::nullopt;
  return record;
}

std::string commitMarkText(const std::vector<GenerationFile>& left) {
  std::string text;
  for (const GenerationFile& file : left) text += fileLine("left", file);
  return text;
}

std::optional<std::vector<GenerationFile>> parseCommitMark(std::string_view text) {
  const std::optional<std::vector<Words>> lines = linesOf(text);
  // Zero lines are a valid mark and give an empty list, so callers can tell it from nullopt, a
  // mark that cannot be read.
  if (!lines || lines->size() > 2) return std::nullopt;
  std::vector<GenerationFile> left;
  for (const Words& line : *lines) {
    std::optional<std::pair<std::string_view, GenerationFile>> file = parseFileLine(line);
    if (!file || file->first != "left") return std::nullopt;
    left.push_back(std::move(file->second));
  }
  return left;
}

}  // namespace closeout
