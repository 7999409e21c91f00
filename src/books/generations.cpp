/*
 * Keeps numbered copies of a set's files in a directory for the set, each with a text record of
 * lengths and digests. save builds a copy under a temporary name, flushes it and renames it to its
 * number, so a numbered directory is complete; markCommitted adds a mark later, and prune takes
 * old ones away. prepare must come before locking, since the lock file lies in the directory it
 * makes. Expected differences are returned as values, while host failures become a
 * GenerationProblem naming the action.
 */
#include "books/generations.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "books/close_out_writes.h"

namespace closeout {
namespace {

constexpr std::string_view kLockFile = "lock";
constexpr std::string_view kRecordFile = "GENERATION";
constexpr std::string_view kCommittedFile = "COMMITTED";
// This name and the prefix below start with a dot, so numberOf refuses them and kept does not list
// half-made or half-removed generations.
constexpr std::string_view kNewGeneration = ".new";
constexpr std::string_view kGonePrefix = ".gone-";
constexpr std::string_view kRecordTitle = "closeout generation ";
constexpr std::string_view kKeyFileSuffix = ".KEY";
constexpr std::size_t kDigestChunk = std::size_t{256} * 1024;
// The largest number with nine digits, the longest name numberOf accepts. A higher one could be
// saved but not found again.
constexpr int kHighestNumber = 999'999'999;

std::string join(const std::string& directory, std::string_view name) {
  // Keeps the root directory from giving a double slash: "/" and "a" give "/a".
  if (directory == "/") return directory + std::string(name);
  return directory + "/" + std::string(name);
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A generation's number from its directory's name: decimal digits, no leading zero.
std::optional<int> numberOf(std::string_view name) {
  // Nine digits fit an int, so the sum below cannot overflow. Refusing a leading zero gives each
  // number one spelling: "7" is accepted and "07" is not.
  if (name.empty() || name.size() > 9 || name[0] == '0') return std::nullopt;
  int number = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

GenerationProblem hostProblem(std::string doing, HostFailure failure) {
  return GenerationProblem{std::move(doing), "", std::move(failure)};
}

std::string flagText(std::uint8_t flag) {
  // Blanks and unprintable bytes are written as an escape, because the record's lines are split at
  // blanks: 0x20 becomes \x20, while 0x41 stays A.
  if (flag > 0x20 && flag < 0x7f) return std::string(1, static_cast<char>(flag));
  static constexpr char kDigits[] = "0123456789abcdef";
  return std::string("\\x") + kDigits[flag >> 4U] + kDigits[flag & 0xfU];
}

std::optional<std::uint8_t> parseFlag(std::string_view text) {
  // The length tells the two forms apart, so a lone backslash is itself a flag and only four
  // characters are read as an escape.
  if (text.size() == 1 && text[0] > 0x20 && text[0] < 0x7f)
    return static_cast<std::uint8_t>(text[0]);
  if (text.size() != 4 || text.substr(0, 2) != "\\x") return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data() + 2, text.data() + 4, value, 16);
  // Both digits must have been used: \x2g stops after the 2 and is refused.
  if (error != std::errc() || end != text.data() + 4) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// The whole text must be the number. Empty text, trailing characters as in "12x", and values too
// large for T give nullopt.
template <class T>
std::optional<T> parseInteger(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The words of a line, split at single blanks.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  // Two blanks in a row give an empty word between them, which makes the word count wrong for the
  // callers' checks. One blank at the end of a line adds no word. The words are views into the
  // line.
  while (!line.empty()) {
    const std::size_t blank = line.find(' ');
    words.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return words;
}

// Reads a line such as "before period 3 flag A": exactly five words, with the title given by the
// caller. It undoes periodAndFlagText.
std::optional<PeriodAndFlag> parsePeriodAndFlag(const std::vector<std::string_view>& words,
                                                std::string_view title) {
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
  if (text.size() != 2 * digest.size()) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    unsigned value = 0;
    const char* first = text.data() + 2 * i;
    auto [end, error] = std::from_chars(first, first + 2, value, 16);
    // from_chars also takes capital digits, so they are refused separately; a digest then has just
    // the one spelling that digestText writes.
    if (error != std::errc() || end != first + 2 || (first[0] >= 'A' && first[0] <= 'F') ||
        (first[1] >= 'A' && first[1] <= 'F')) {
      return std::nullopt;
    }
    digest[i] = static_cast<std::uint8_t>(value);
  }
  return digest;
}

// Days from 1970-01-01 to a civil date, and back (the proleptic Gregorian calendar).
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Counts from 1 March of year 0, so that a leap day falls at the end of a counted year, and works
// in eras of 400 years or 146097 days. For day 0: 719468 is era 4, day 135080 of it, year 369 and
// day 306 of that year, which gives shifted month 10 and so 1 January 1970.
CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  // Rounds down for negative days too, where plain division would round towards zero and leave a
  // negative day of the era.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Five months from March on have 153 days together, and the pattern repeats, so this division
  // finds the month without a table.
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  // January and February belong to the year counted from the March before, hence the added 1.
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Valid for 0 to 99 only: 7 gives "07", but 100 would give a character that is no digit.
std::string twoDigits(std::int64_t value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

// Keeps the description of one operation, so that each failure in it, from the host or found here,
// is reported under the same action.
class Problems {
 public:
  explicit Problems(std::string doing) : doing_(std::move(doing)) {}
  GenerationProblem host(const HostFailure& failure) const { return hostProblem(doing_, failure); }
  GenerationProblem reason(std::string text) const {
    return {doing_, std::move(text), std::nullopt};
  }
  const std::string& doing() const { return doing_; }

 private:
  std::string doing_;
};

}  // namespace

std::string GenerationProblem::text() const {
  // Without a host failure the reason tells what was wrong; with one, the path, operation and
  // failure text come from the host's report.
  if (!cause) return doing + ": " + reason;
  return doing + ": (" + cause->path + "): " + hostOperationName(cause->operation) + ": " +
         hostFailureText(*cause);
}

SetLocation SetLocation::of(const std::string& keyPath, const std::string& agePath) {
  SetLocation set;
  set.dataDirectory = directoryOf(keyPath);
  const std::string keyName = nameOf(keyPath);
  set.baseName = keyName;
  // The suffix is cut only if something is left before it: "A.KEY" gives "A", while ".KEY" alone
  // stays whole so that the base name is not empty.
  if (keyName.size() > kKeyFileSuffix.size() &&
      keyName.compare(keyName.size() - kKeyFileSuffix.size(), kKeyFileSuffix.size(),
                      kKeyFileSuffix) == 0) {
    set.baseName = keyName.substr(0, keyName.size() - kKeyFileSuffix.size());
  }
  // The key file goes first, and booksHoldPartOfCloseOut relies on that order.
  set.fileNames.push_back(keyName);
  const std::string ageName = nameOf(agePath);
  // Only the name of agePath is kept, so bookPath looks for it beside the key file. An empty path
  // or the key file's own name leaves a set of one file.
  if (!agePath.empty() && ageName != keyName) set.fileNames.push_back(ageName);
  return set;
}

std::string SetLocation::bookPath(const std::string& fileName) const {
  return join(dataDirectory, fileName);
}
std::string SetLocation::setDirectory() const {
  // Each set has a directory of its own under the shared one, so generation numbers and locks of
  // different sets do not meet.
  return join(join(dataDirectory, kGenerationsDirectory), baseName);
}
std::string SetLocation::generationDirectory(int number) const {
  return join(setDirectory(), std::to_string(number));
}
std::string SetLocation::lockPath() const { return join(setDirectory(), kLockFile); }

std::string utcTimeText(std::int64_t seconds) {
  // Rounds down before 1970 as well: second -1 is day -1 with 86399 seconds, which gives
  // 1969-12-31T23:59:59Z.
  const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const std::int64_t ofDay = seconds - days * 86400;
  const CivilDate date = civilFromDays(days);
  return std::to_string(date.year) + "-" + twoDigits(date.month) + "-" + twoDigits(date.day) + "T" +
         twoDigits(ofDay / 3600) + ":" + twoDigits(ofDay / 60 % 60) + ":" + twoDigits(ofDay % 60) +
         "Z";
}

std::string periodAndFlagText(const PeriodAndFlag& value) {
  return "period " + std::to_string(value.period) + " flag " + flagText(value.flag);
}

// Writes the lines in the fixed order that parseGenerationRecord expects, each closed by a line
// end. Change the two together, or generations already kept can no longer be read.
std::string generationRecordText(const GenerationRecord& record) {
  std::string text = std::string(kRecordTitle) + std::to_string(record.number) + "\n";
  // The time is written both as a date and in seconds; the parser reads the seconds and uses the
  // date as a cross-check.
  text += "saved " + utcTimeText(record.savedAt) + " " + std::to_string(record.savedAt) + "\n";
  if (record.origin == GenerationOrigin::CloseOut) {
    text += "by close-out\n";
  } else {
    text += "by restore of generation " + std::to_string(record.restoredFrom) + "\n";
  }
  auto periodLine = [](std::string_view title, const PeriodAndFlag& value) {
    return std::string(title) + " " + periodAndFlagText(value) + "\n";
  };
  text += periodLine("before", record.before);
  text += periodLine("after", record.after);
  for (const auto& [title, files] :
       {std::pair{"file", &record.files}, std::pair{"left", &record.left}}) {
    for (const GenerationFile& file : *files) {
      text += std::string(title) + " " + file.name + " " + std::to_string(file.length) +
              " sha256 " + digestText(file.digest) + "\n";
    }
  }
  return text;
}

// Accepts just the form generationRecordText writes and gives nullopt at the first departure from
// it, so a damaged record is refused as a whole and not read in part.
std::optional<GenerationRecord> parseGenerationRecord(std::string_view text) {
  std::vector<std::vector<std::string_view>> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends
    lines.push_back(wordsOf(text.substr(0, end)));
    text.remove_prefix(end + 1);
  }
  // Five fixed lines and at least one file line.
  if (lines.size() < 6) return std::nullopt;
  GenerationRecord record;
  const auto& title = lines[0];
  if (title.size() != 3 || title[0] != "closeout" || title[1] != "generation") return std::nullopt;
  std::optional<int> number = numberOf(title[2]);
  if (!number) return std::nullopt;
  record.number = *number;
  const auto& saved = lines[1];
  if (saved.size() != 3 || saved[0] != "saved") return std::nullopt;
  std::optional<std::int64_t> seconds = parseInteger<std::int64_t>(saved[2]);
  if (!seconds) return std::nullopt;
  // The date must be the one these seconds give, so a change to either of them alone is noticed.
  if (saved[1] != utcTimeText(*seconds)) return std::nullopt;
  record.savedAt = *seconds;
  const auto& by = lines[2];
  if (by.size() == 2 && by[0] == "by" && by[1] == "close-out") {
    record.origin = GenerationOrigin::CloseOut;
  } else if (by.size() == 5 && by[0] == "by" && by[1] == "restore" && by[2] == "of" &&
             by[3] == "generation" && numberOf(by[4])) {
    record.origin = GenerationOrigin::Restore;
    record.restoredFrom = *numberOf(by[4]);
  } else {
    return std::nullopt;
  }
  std::optional<PeriodAndFlag> before = parsePeriodAndFlag(lines[3], "before");
  std::optional<PeriodAndFlag> after = parsePeriodAndFlag(lines[4], "after");
  if (!before || !after) return std::nullopt;
  record.before = *before;
  record.after = *after;
  for (std::size_t i = 5; i < lines.size(); ++i) {
    const auto& file = lines[i];
    if (file.size() != 5 || (file[0] != "file" && file[0] != "left") || file[3] != "sha256") {
      return std::nullopt;
    }
    const bool left = file[0] == "left";
    if (!left && !record.left.empty()) return std::nullopt;  // the files come first
    const std::string_view name = file[1];
    // These names are joined to a generation's directory later. A slash, "." or ".." could make
    // such a path lead somewhere other than a file in it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
      return std::nullopt;
    }
    std::optional<std::uint64_t> length = parseInteger<std::uint64_t>(file[2]);
    std::optional<Digest> digest = parseDigest(file[4]);
    if (!length || !digest) return std::nullopt;
    (left ? record.left : record.files).push_back({std::string(name), *length, *digest});
  }
  if (record.files.empty() || record.files.size() > 2 || record.left.size() > 2) {
    return std::nullopt;
  }
  // The two conditions must agree: a restore lists the files it left, and a close-out lists none.
  if ((record.origin == GenerationOrigin::Restore) != !record.left.empty()) return std::nullopt;
  return record;
}

// Makes sure that path is a directory fit for generations, creating it if needed. The answer is
// true or a problem, never false.
GenerationResult<bool> SetGenerations::checkDirectory(const std::string& path) {
  const Problems problems("keeping generations in " + path);
  HostResult<PathFacts> facts = host_.inspect(path);
  if (!facts.ok()) return problems.host(facts.failure());
  switch (facts.value().kind) {
    case PathKind::None: {
      HostResult<bool> made = host_.makeDirectory(path);
      if (!made.ok()) return problems.host(made.failure());
      // A directory made just now needs no further check; false means that something already had
      // the name.
      if (made.value()) return true;
      // Made meanwhile by another program: look again.
      facts = host_.inspect(path);
      if (!facts.ok()) return problems.host(facts.failure());
      if (facts.value().kind != PathKind::Directory)
        return problems.reason("it is not a directory");
      break;
    }
    case PathKind::Directory:
      break;
    case PathKind::SymbolicLink: {
      // Both paths are resolved before they are compared, so links further up in either one do not
      // distort the test.
      HostResult<std::string> target = host_.resolve(path);
      if (!target.ok()) return problems.host(target.failure());
      HostResult<std::string> books = host_.resolve(set_.dataDirectory);
      if (!books.ok()) return problems.host(books.failure());
      std::string inside = books.value();
      // The closing slash stops "/data" from matching "/database". It also refuses a link to the
      // books' directory itself.
      if (inside != "/") inside += "/";
      if (target.value().compare(0, inside.size(), inside) != 0) {
        return problems.reason("it is a symbolic link out of the books' directory");
      }
      // Replaces the facts about the link with those of its target, so the owner test at the end
      // looks at the directory really used.
      facts = host_.inspect(target.value());
      if (!facts.ok()) return problems.host(facts.failure());
      if (facts.value().kind != PathKind::Directory)
        return problems.reason("it is not a directory");
      break;
    }
    case PathKind::File:
    case PathKind::Other:
      return problems.reason("it is not a directory");
  }
  if (!facts.value().ownedByUser) return problems.reason("it is a directory of another user");
  return true;
}

GenerationResult<bool> SetGenerations::prepare() {
  // The shared directory comes first, because the set's own directory is made inside it.
  GenerationResult<bool> top = checkDirectory(join(set_.dataDirectory, kGenerationsDirectory));
  if (!top.ok()) return top;
  return checkDirectory(set_.setDirectory());
}

// Does not wait. A host failure is a problem; otherwise the attempt is passed on with whatever
// lock and holder the host reported.
GenerationResult<SetLockAttempt> SetGenerations::tryLock() {
  HostResult<LockAttempt> attempt = host_.tryLock(set_.lockPath());
  if (!attempt.ok()) return hostProblem("locking " + set_.lockPath(), attempt.failure());
  return SetLockAttempt{std::move(attempt.value().lock), attempt.value().holder};
}

GenerationResult<std::unique_ptr<HostLock>> SetGenerations::waitForLock() {
  HostResult<std::unique_ptr<HostLock>> lock = host_.waitForLock(set_.lockPath());
  if (!lock.ok()) return hostProblem("locking " + set_.lockPath(), lock.failure());
  // The lock moves to the caller, whose pointer owns it from then on.
  return std::move(lock.value());
}

// Lists the generations with the highest number first. save takes the front as the latest, and
// prune counts from the front, so both depend on this order.
GenerationResult<std::vector<KeptGeneration>> SetGenerations::kept() {
  const Problems problems("listing the generations in " + set_.setDirectory());
  HostResult<std::vector<std::string>> names = host_.list(set_.setDirectory());
  if (!names.ok()) return problems.host(names.failure());
  std::vector<KeptGeneration> generations;
  for (const std::string& name : names.value()) {
    if (std::optional<int> number = numberOf(name)) generations.push_back({*number, false});
  }
  std::sort(generations.begin(), generations.end(),
            [](const KeptGeneration& a, const KeptGeneration& b) { return a.number > b.number; });
  for (KeptGeneration& generation : generations) {
    // The mark's presence alone decides; its contents are not read.
    HostResult<bool> mark =
        host_.exists(join(set_.generationDirectory(generation.number), kCommittedFile));
    if (!mark.ok()) return problems.host(mark.failure());
    generation.committed = mark.value();
  }
  return generations;
}

GenerationResult<GenerationRecord> SetGenerations::record(int number) {
  const std::string path = join(set_.generationDirectory(number), kRecordFile);
  const Problems problems("reading " + path);
  HostResult<std::unique_ptr<HostFile>> file = host_.open(path, FileAccess::ReadOnly);
  if (!file.ok()) return problems.host(file.failure());
  if (!file.value()) return problems.reason("there is no such file");
  std::array<std::uint8_t, 4096> bytes{};
  HostResult<std::size_t> got = file.value()->readAt(0, bytes);
  if (!got.ok()) return problems.host(got.failure());
  std::optional<GenerationRecord> record =
      parseGenerationRecord({reinterpret_cast<const char*>(bytes.data()), got.value()});
  // The number inside must equal the directory's, so a generation copied or renamed to another
  // number is not accepted as that one.
  if (!record || record->number != number)
    return problems.reason("it is not a generation's record");
  return *record;
}

GenerationResult<Digest> SetGenerations::digestOf(HostFile& file, std::uint64_t length,
                                                  const std::string& doing) {
  std::vector<std::uint8_t> chunk(kDigestChunk);
  Sha256 digest;
  for (std::uint64_t at = 0; at < length;) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - at));
    HostResult<std::size_t> got = file.readAt(at, std::span(chunk).first(wanted));
    if (!got.ok()) return hostProblem(doing, got.failure());
    // The file ended before the expected length. The digest then covers only the bytes there were,
    // and the loop would not end without this.
    if (got.value() == 0) break;
    digest.add(std::span(chunk).first(got.value()));
    at += got.value();
  }
  return digest.finish();
}

// False means that a listed file is missing or differs from its record. A record that cannot be
// read or parsed is a problem instead, since there is nothing to check against.
GenerationResult<bool> SetGenerations::sound(int number) {
  GenerationResult<GenerationRecord> saved = record(number);
  if (!saved.ok()) return saved.problem();
  for (const GenerationFile& entry : saved.value().files) {
    const std::string path = join(set_.generationDirectory(number), entry.name);
    const std::string doing = "checking " + path;
    HostResult<std::unique_ptr<HostFile>> file = host_.open(path, FileAccess::ReadOnly);
    if (!file.ok()) return hostProblem(doing, file.failure());
    if (!file.value()) return false;
    HostResult<std::uint64_t> length = file.value()->length();
    if (!length.ok()) return hostProblem(doing, length.failure());
    // The length is compared first, which spares reading a whole file that cannot match.
    if (length.value() != entry.length) return false;
    GenerationResult<Digest> digest = digestOf(*file.value(), entry.length, doing);
    if (!digest.ok()) return digest.problem();
    if (digest.value() != entry.digest) return false;
  }
  return true;
}

GenerationResult<std::vector<GenerationFile>> SetGenerations::booksFiles() {
  std::vector<GenerationFile> files;
  for (const std::string& name : set_.fileNames) {
    const std::string path = set_.bookPath(name);
    const std::string doing = "reading " + path;
    HostResult<std::unique_ptr<HostFile>> file = host_.open(path, FileAccess::ReadOnly);
    if (!file.ok()) return hostProblem(doing, file.failure());
    // A missing file is a problem here, not a false as in sound: the books themselves must be
    // complete.
    if (!file.value()) return GenerationProblem{doing, "there is no such file", std::nullopt};
    HostResult<std::uint64_t> length = file.value()->length();
    if (!length.ok()) return hostProblem(doing, length.failure());
    GenerationResult<Digest> digest = digestOf(*file.value(), length.value(), doing);
    if (!digest.ok()) return digest.problem();
    files.push_back({name, length.value(), digest.value()});
  }
  return files;
}

GenerationResult<bool> SetGenerations::removeTree(const std::string& path,
                                                  const std::string& doing) {
  // Anything but a directory of its own (a link put in its place) is removed
  // itself; nothing is removed through it.
  HostResult<PathFacts> facts = host_.inspect(path);
  if (!facts.ok()) return hostProblem(doing, facts.failure());
  // Nothing there counts as removed, so save can call this whether or not an earlier run left
  // something.
  if (facts.value().kind == PathKind::None) return true;
  if (facts.value().kind != PathKind::Directory) {
    HostResult<bool> removed = host_.remove(path);
    if (!removed.ok()) return hostProblem(doing, removed.failure());
    return true;
  }
  HostResult<std::vector<std::string>> names = host_.list(path);
  if (!names.ok()) return hostProblem(doing, names.failure());
  // Goes one level deep, which is enough for what save puts into a generation. The entries go
  // first, because the directory has to be empty when it is removed.
  for (const std::string& name : names.value()) {
    HostResult<bool> removed = host_.remove(join(path, name));
    if (!removed.ok()) return hostProblem(doing, removed.failure());
  }
  HostResult<bool> removed = host_.removeDirectory(path);
  if (!removed.ok()) return hostProblem(doing, removed.failure());
  return true;
}

// Number 0 asks for the next free number, and other numbers are used as given. The returned record
// holds the number used and the files as copied; any files passed in are replaced.
GenerationResult<GenerationRecord> SetGenerations::save(GenerationRecord record) {
  const std::string directory = set_.setDirectory();
  const std::string fresh = join(directory, kNewGeneration);
  if (record.number == 0) {
    GenerationResult<std::vector<KeptGeneration>> generations = kept();
    if (!generations.ok()) return generations.problem();
    // Counts from the highest number kept, committed or not: with 3 and 7 present the next is 8,
    // and gaps are not filled.
    record.number = generations.value().empty() ? 1 : generations.value().front().number + 1;
  }
  const Problems problems("saving generation " + std::to_string(record.number) + " in " +
                          directory);
  if (record.number > kHighestNumber) return problems.reason("there are too many generations");

  // What a run stopped while saving left behind.
  if (GenerationResult<bool> removed = removeTree(fresh, problems.doing()); !removed.ok()) {
    return removed.problem();
  }

  // Everything here is written into `fresh`, which is removed again on a failure.
  auto saveInto = [&]() -> GenerationResult<bool> {
    HostResult<bool> made = host_.makeDirectory(fresh);
    if (!made.ok()) return problems.host(made.failure());
    std::vector<std::unique_ptr<HostFile>> copies;
    record.files.clear();
    for (const std::string& name : set_.fileNames) {
      HostResult<std::unique_ptr<HostFile>> copy =
          host_.copy(set_.bookPath(name), join(fresh, name));
      if (!copy.ok()) return problems.host(copy.failure());
      // Writing out starts early, so the flush further down has less to wait for after the digests
      // are done.
      copy.value()->startWriteBack();
      copies.push_back(std::move(copy.value()));
    }
    // The digests are read from the copies while the host writes them out.
    for (std::size_t i = 0; i < copies.size(); ++i) {
      HostResult<std::uint64_t> length = copies[i]->length();
      if (!length.ok()) return problems.host(length.failure());
      // The digest is taken from the copy, so the record describes the bytes kept and not those of
      // the books.
      GenerationResult<Digest> digest = digestOf(*copies[i], length.value(), problems.doing());
      if (!digest.ok()) return digest.problem();
      record.files.push_back({set_.fileNames[i], length.value(), digest.value()});
    }
    const std::string text = generationRecordText(record);
    HostResult<std::unique_ptr<HostFile>> recordFile = host_.create(join(fresh, kRecordFile));
    if (!recordFile.ok()) return problems.host(recordFile.failure());
    // The record file joins the copies so that the loop below flushes and closes it with them.
    copies.push_back(std::move(recordFile.value()));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (HostStatus written = copies.back()->writeAt(0, std::span(bytes, text.size()));
        !written.ok()) {
      return problems.host(written.failure());
    }
    // The order matters: file contents, then the directory that names them, then the rename to the
    // number. Renaming earlier could leave a numbered generation with missing contents after a
    // power cut.
    for (std::unique_ptr<HostFile>& file : copies) {
      if (HostStatus flushed = file->flush(); !flushed.ok())
        return problems.host(flushed.failure());
      if (HostStatus closed = file->close(); !closed.ok()) return problems.host(closed.failure());
    }
    if (HostStatus flushed = host_.flushDirectory(fresh); !flushed.ok()) {
      return problems.host(flushed.failure());
    }
    if (HostStatus renamed = host_.rename(fresh, set_.generationDirectory(record.number));
        !renamed.ok()) {
      return problems.host(renamed.failure());
    }
    return true;
  };
  GenerationResult<bool> saved = saveInto();
  // The outcome of this clean-up is ignored so that the first failure is the one reported. A
  // leftover is removed at the start of the next save.
  if (!saved.ok()) {
    (void)removeTree(fresh, problems.doing());
    return saved.problem();
  }
  // Until the directory is on stable storage the generation may vanish in a power
  // cut; the books are not touched before it is.
  if (HostStatus flushed = host_.flushDirectory(directory); !flushed.ok()) {
    const std::string gone =
        join(directory, std::string(kGonePrefix) + std::to_string(record.number));
    // Takes the number away before deleting, so that a generation reported as not saved is not
    // listed. If the deletion stops part way, prune finishes it by the prefix.
    if (host_.rename(set_.generationDirectory(record.number), gone).ok()) {
      (void)removeTree(gone, problems.doing());
    }
    return problems.host(flushed.failure());
  }
  return record;
}

// Creates an empty file in the generation's directory, which kept then reports as committed.
GenerationResult<bool> SetGenerations::markCommitted(int number) {
  const std::string path = join(set_.generationDirectory(number), kCommittedFile);
  const Problems problems("marking generation " + std::to_string(number) + " as committed");
  HostResult<std::unique_ptr<HostFile>> mark = host_.create(path);
  if (!mark.ok()) return problems.host(mark.failure());
  if (HostStatus closed = mark.value()->close(); !closed.ok())
    return problems.host(closed.failure());
  return true;
}

GenerationResult<bool> SetGenerations::prune(int keep, const std::vector<int>& spared) {
  const std::string directory = set_.setDirectory();
  const std::string doing = "removing old generations in " + directory;
  HostResult<std::vector<std::string>> names = host_.list(directory);
  if (!names.ok()) return hostProblem(doing, names.failure());
  // Removals a run stopped part way.
  for (const std::string& name : names.value()) {
    // Finished before anything new is renamed, so a leftover from an earlier run does not hold a
    // name needed below.
    if (name.compare(0, kGonePrefix.size(), kGonePrefix) == 0) {
      GenerationResult<bool> removed = removeTree(join(directory, name), doing);
      if (!removed.ok()) return removed;
    }
  }
  GenerationResult<std::vector<KeptGeneration>> generations = kept();
  if (!generations.ok()) return generations.problem();
  int counted = 0;
  for (const KeptGeneration& generation : generations.value()) {
    const bool spare = std::find(spared.begin(), spared.end(), generation.number) != spared.end();
    // Spared generations use up places in the count too. With keep 2, generations 5, 4, 3 and 2
    // and 3 spared, 5 and 4 stay by count, 3 is spared and 2 is removed.
    if (++counted <= keep || spare) continue;
    // Renamed first, so that a generation removed in part is never taken for one.
    const std::string gone =
        join(directory, std::string(kGonePrefix) + std::to_string(generation.number));
    if (HostStatus renamed = host_.rename(set_.generationDirectory(generation.number), gone);
        !renamed.ok()) {
      return hostProblem(doing, renamed.failure());
    }
    GenerationResult<bool> removed = removeTree(gone, doing);
    if (!removed.ok()) return removed;
  }
  return true;
}

GenerationResult<bool> SetGenerations::booksHoldPartOfCloseOut(int number) {
  // The comparison needs both a key and an age file, so a set of one file is answered with false.
  if (set_.fileNames.size() != 2) return false;
  const std::string doing = "comparing the books with generation " + std::to_string(number);
  std::array<std::unique_ptr<HostFile>, 4> files;
  // The books' two files, then the generation's.
  std::array<std::string, 4> paths;
  for (std::size_t i = 0; i < 2; ++i) {
    paths[i] = set_.bookPath(set_.fileNames[i]);
    paths[i + 2] = join(set_.generationDirectory(number), set_.fileNames[i]);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    HostResult<std::unique_ptr<HostFile>> file = host_.open(paths[i], FileAccess::ReadOnly);
    if (!file.ok()) return hostProblem(doing, file.failure());
    // A file missing on either side rules out a comparison, and the answer is false, not a
    // problem.
    if (!file.value()) return false;
    files[i] = std::move(file.value());
  }
  // Indexes 0 and 1 are the books' key and age files, and 2 and 3 the generation's. `files` owns
  // them and keeps them open during the call.
  HostResult<bool> holds = holdsPartOfCloseOut({*files[0], *files[1]}, {*files[2], *files[3]});
  if (!holds.ok()) return hostProblem(doing, holds.failure());
  return holds.value();
}

}  // namespace closeout
