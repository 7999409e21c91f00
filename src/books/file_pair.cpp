#include "books/file_pair.h"

#include <array>
#include <charconv>

#include "host/host_path.h"

namespace closeout {
namespace {

constexpr std::string_view kRecordTitle = "closeout pair replacement 1";
// A record names four paths; anything longer is not one of ours.
constexpr std::uint64_t kLongestRecord = std::uint64_t{64} * 1024;
constexpr std::size_t kDigestPiece = std::size_t{64} * 1024;

// How one name was given its new file, so that it can be undone.
enum class Step { NotYet, Exchanged, Named };

// Refers to the caller's names without copying them. step records what really happened, and undo
// and the removal of old files depend on it.
struct Move {
  const FileReplacement& files;
  Step step = Step::NotYet;
};

// A failed rename is told of by the name the file was to have.
HostStatus onTarget(HostStatus status, const FileReplacement& files) {
  if (status.ok()) return status;
  HostFailure failure = status.failure();
  failure.path = files.to;
  return failure;
}

// After an exchange `from` holds the old file; after a plain rename nothing is left there. step
// changes only on success.
HostStatus apply(HostFileSystem& host, Move& move, bool taken) {
  HostStatus status = taken ? host.exchange(move.files.from, move.files.to)
                            : host.renameNew(move.files.from, move.files.to);
  if (status.ok()) move.step = taken ? Step::Exchanged : Step::Named;
  return onTarget(status, move.files);
}

HostStatus undo(HostFileSystem& host, Move& move) {
  // An exchange is its own inverse, so the same call restores both names; a plain rename is run
  // backwards.
  HostStatus status = move.step == Step::Exchanged ? host.exchange(move.files.from, move.files.to)
                                                   : host.renameNew(move.files.to, move.files.from);
  if (status.ok()) move.step = Step::NotYet;
  return onTarget(status, move.files);
}

// Deletes a new file the replacement gave up; one that cannot be is left behind.
void removeNew(HostFileSystem& host, const FileReplacement& files,
               std::vector<HostFailure>& leftBehind) {
  HostResult<bool> removed = host.remove(files.from);
  if (!removed.ok()) leftBehind.push_back(removed.failure());
}

PairOutcome unchanged(HostFileSystem& host, const FileReplacement& first,
                      const FileReplacement& second, HostFailure failure) {
  PairNotReplaced outcome{std::move(failure), std::nullopt, {}};
  removeNew(host, first, outcome.leftBehind);
  removeNew(host, second, outcome.leftBehind);
  return outcome;
}

std::string directoryPath(const std::string& path) { return std::string(directoryOf(path)); }

// The record is the first file's owner's, as the files are: whoever settles a
// replacement that stopped part way (that owner's own close-out, after root's
// restore of its books) must be able to read it. A host that does not let the
// maker give files away leaves it the maker's.
HostStatus giveToFirstFilesOwner(HostFileSystem& host, const PairRecord& record,
                                 const std::string& temporary) {
  HostResult<bool> given = host.giveOwnerOf(record.entries[0].files.to, temporary);
  if (!given.ok() && given.failure().kind != HostFailureKind::Permission) return given.failure();
  return {};
}

// The record, written whole under a name of its own, then given its name and
// put on stable storage.
HostStatus writeRecord(HostFileSystem& host, const std::string& path, const PairRecord& record) {
  HostResult<std::unique_ptr<HostFile>> made = createFileBeside(host, path);
  if (!made.ok()) return made.failure();
  HostFile& file = *made.value();
  const std::string temporary = file.path();
  const std::string text = pairRecordText(record);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  HostStatus status = giveToFirstFilesOwner(host, record, temporary);
  if (status.ok()) status = file.writeAt(0, bytes);
  if (status.ok()) status = file.flush();
  if (HostStatus closed = file.close(); status.ok()) status = closed;
  if (status.ok()) status = host.renameNew(temporary, path);
  if (!status.ok()) {
    (void)host.remove(temporary);
    return status;
  }
  // A replacement given up before any rename leaves no record behind.
  if (HostStatus flushed = host.flushDirectory(directoryPath(path)); !flushed.ok()) {
    (void)host.remove(path);
    return flushed;
  }
  return {};
}

HostStatus removeRecord(HostFileSystem& host, const std::string& path) {
  HostResult<bool> removed = host.remove(path);
  if (!removed.ok()) return removed.failure();
  return host.flushDirectory(directoryPath(path));
}

void appendField(std::string& text, std::string_view name, std::string_view value) {
  text += name;
  text += ' ';
  text += std::to_string(value.size());
  text += ':';
  text += value;
  text += '\n';
}

std::string stateText(const FileState& state) {
  if (!state.present) return "none";
  return std::to_string(state.length) + " " + digestText(state.digest);
}

// Reads the fields of a record in order, each "NAME LENGTH:VALUE\n".
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  std::optional<std::string_view> field(std::string_view name) {
    if (text_.substr(0, name.size()) != name || text_.size() <= name.size() ||
        text_[name.size()] != ' ')
      return std::nullopt;
    text_.remove_prefix(name.size() + 1);
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), length);
    if (error != std::errc() || end == text_.data() + text_.size() || *end != ':')
      return std::nullopt;
    text_.remove_prefix(static_cast<std::size_t>(end - text_.data()) + 1);
    if (text_.size() < length + 1 || text_[length] != '\n') return std::nullopt;
    const std::string_view value = text_.substr(0, length);
    text_.remove_prefix(length + 1);
    return value;
  }
  bool atEnd() const { return text_.empty(); }

 private:
  std::string_view text_;
};

std::optional<FileState> parseState(std::string_view text) {
  if (text == "none") return FileState{};
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos || text.size() - space - 1 != 64) return std::nullopt;
  FileState state;
  state.present = true;
  const auto [end, error] = std::from_chars(text.data(), text.data() + space, state.length);
  if (error != std::errc() || end != text.data() + space) return std::nullopt;
  for (std::size_t i = 0; i < state.digest.size(); ++i) {
    const char* at = text.data() + space + 1 + 2 * i;
    unsigned value = 0;
    // from_chars takes no sign; it takes capitals, which a record never holds.
    const auto [digitsEnd, digitsError] = std::from_chars(at, at + 2, value, 16);
    if (digitsError != std::errc() || digitsEnd != at + 2 || (at[0] >= 'A' && at[0] <= 'F') ||
        (at[1] >= 'A' && at[1] <= 'F'))
      return std::nullopt;
    state.digest[i] = static_cast<std::uint8_t>(value);
  }
  return state;
}

}  // namespace

HostResult<FileState> fileStateOf(HostFileSystem& host, const std::string& path) {
  HostResult<std::unique_ptr<HostFile>> opened = host.open(path, FileAccess::ReadOnly);
  if (!opened.ok()) return opened.failure();
  if (!opened.value()) return FileState{};
  HostFile& file = *opened.value();
  std::vector<std::uint8_t> piece(kDigestPiece);
  Sha256 digest;
  FileState state;
  state.present = true;
  for (;;) {
    HostResult<std::size_t> got = file.readAt(state.length, piece);
    if (!got.ok()) return got.failure();
    if (got.value() == 0) break;
    digest.add(std::span(piece).first(got.value()));
    state.length += got.value();
  }
  state.digest = digest.finish();
  return state;
}

std::string pairRecordText(const PairRecord& record) {
  std::string text(kRecordTitle);
  text += '\n';
  appendField(text, "purpose", record.purpose);
  for (const PairRecordEntry& entry : record.entries) {
    appendField(text, "name", entry.files.to);
    appendField(text, "new-name", entry.files.from);
    appendField(text, "old", stateText(entry.oldFile));
    appendField(text, "new", stateText(entry.newFile));
  }
  return text;
}

std::optional<PairRecord> parsePairRecord(std::string_view text) {
  if (text.substr(0, kRecordTitle.size()) != kRecordTitle ||
      text.substr(kRecordTitle.size(), 1) != "\n")
    return std::nullopt;
  FieldReader reader(text.substr(kRecordTitle.size() + 1));
  PairRecord record;
  const std::optional<std::string_view> purpose = reader.field("purpose");
  if (!purpose) return std::nullopt;
  record.purpose = std::string(*purpose);
  for (PairRecordEntry& entry : record.entries) {
    const std::optional<std::string_view> to = reader.field("name");
    const std::optional<std::string_view> from = to ? reader.field("new-name") : std::nullopt;
    const std::optional<std::string_view> oldText = from ? reader.field("old") : std::nullopt;
    const std::optional<std::string_view> newText = oldText ? reader.field("new") : std::nullopt;
    if (!newText || to->empty() || from->empty()) return std::nullopt;
    const std::optional<FileState> oldFile = parseState(*oldText);
    const std::optional<FileState> newFile = parseState(*newText);
    if (!oldFile || !newFile || !newFile->present) return std::nullopt;
    entry = {{std::string(*from), std::string(*to)}, *oldFile, *newFile};
  }
  if (!reader.atEnd()) return std::nullopt;
  return record;
}

PairOutcome replaceFilePair(HostFileSystem& host, const FileReplacement& first,
                            const FileReplacement& second, bool replace,
                            const std::string& recordPath, const std::string& purpose) {
  bool taken[2] = {false, false};
  const FileReplacement* pair[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    HostResult<bool> exists = host.exists(pair[i]->to);
    if (!exists.ok()) return unchanged(host, first, second, exists.failure());
    taken[i] = exists.value();
    if (taken[i] && !replace) {
      return unchanged(host, first, second,
                       HostFailure{HostOperation::Rename, HostFailureKind::Exists, pair[i]->to});
    }
    if (HostStatus replaceable = host.checkReplaceable(pair[i]->to); !replaceable.ok()) {
      return unchanged(host, first, second, replaceable.failure());
    }
  }

  if (!recordPath.empty()) {
    PairRecord record;
    record.purpose = purpose;
    for (int i = 0; i < 2; ++i) {
      HostResult<FileState> oldFile = fileStateOf(host, pair[i]->to);
      if (!oldFile.ok()) return unchanged(host, first, second, oldFile.failure());
      HostResult<FileState> newFile = fileStateOf(host, pair[i]->from);
      if (!newFile.ok()) return unchanged(host, first, second, newFile.failure());
      record.entries[i] = {*pair[i], oldFile.value(), newFile.value()};
    }
    if (HostStatus written = writeRecord(host, recordPath, record); !written.ok()) {
      return unchanged(host, first, second, written.failure());
    }
  }
  // Where the record is kept, a replacement stopped by a failure is undone and
  // the record deleted; one that cannot be undone keeps it, so that the next
  // one to find it settles the pair.
  auto settledUnchanged = [&](HostFailure failure) {
    PairOutcome outcome = unchanged(host, first, second, std::move(failure));
    if (!recordPath.empty()) {
      if (HostStatus removed = removeRecord(host, recordPath); !removed.ok()) {
        PairNotReplaced notReplaced = std::move(outcome).failure();
        notReplaced.leftBehind.push_back(removed.failure());
        return PairOutcome(std::move(notReplaced));
      }
    }
    return outcome;
  };

  Move moves[2] = {Move{first}, Move{second}};
  if (HostStatus status = apply(host, moves[0], taken[0]); !status.ok()) {
    return settledUnchanged(status.failure());
  }
  if (HostStatus status = apply(host, moves[1], taken[1]); !status.ok()) {
    HostStatus undone = undo(host, moves[0]);
    if (undone.ok()) return settledUnchanged(status.failure());
    PairNotReplaced mixed{status.failure(), PairMixed{undone.failure(), ""}, {}};
    if (moves[0].step == Step::Exchanged) mixed.mixed->keptOldFirst = first.from;
    // Without a record nobody settles the pair later: the second new file goes.
    if (recordPath.empty()) removeNew(host, second, mixed.leftBehind);
    return mixed;
  }

  PairReplaced outcome;
  for (const FileReplacement* files : pair) {
    if (HostStatus synced = host.flushDirectory(directoryPath(files->to)); !synced.ok()) {
      outcome.leftBehind.push_back(synced.failure());
      break;
    }
  }
  for (const Move& move : moves) {
    if (move.step != Step::Exchanged) continue;
    // The old file now has the new file's own name.
    HostResult<bool> removed = host.remove(move.files.from);
    if (!removed.ok()) outcome.leftBehind.push_back(removed.failure());
  }
  // Last, so that one stopped before has the old files deleted by whoever
  // finds the record.
  if (!recordPath.empty()) {
    if (HostStatus removed = removeRecord(host, recordPath); !removed.ok()) {
      outcome.leftBehind.push_back(removed.failure());
    }
  }
  return outcome;
}

namespace {

enum class NameState {
  Done,     // the name gives its new file
  NotYet,   // the name gives its old file (or none), the new file is under its own name
  Lost,     // the name gives its old file, the new file is gone or not what it was
  Unknown,  // the name gives neither
};

struct Found {
  NameState state = NameState::Unknown;
  FileState atName;
  FileState atNewName;
};

HostResult<Found> look(HostFileSystem& host, const PairRecordEntry& entry) {
  HostResult<FileState> atName = fileStateOf(host, entry.files.to);
  if (!atName.ok()) return atName.failure();
  HostResult<FileState> atNewName = fileStateOf(host, entry.files.from);
  if (!atNewName.ok()) return atNewName.failure();
  Found found{NameState::Unknown, atName.value(), atNewName.value()};
  if (found.atName == entry.newFile) {
    found.state = NameState::Done;
  } else if (found.atName == entry.oldFile) {
    found.state = found.atNewName == entry.newFile ? NameState::NotYet : NameState::Lost;
  }
  return found;
}

HostResult<std::string> readRecord(HostFileSystem& host, const std::string& path, bool& there) {
  HostResult<std::unique_ptr<HostFile>> opened = host.open(path, FileAccess::ReadOnly);
  if (!opened.ok()) return opened.failure();
  there = opened.value() != nullptr;
  if (!there) return std::string();
  HostFile& file = *opened.value();
  std::string text;
  std::array<std::uint8_t, 4096> piece{};
  while (text.size() <= kLongestRecord) {
    HostResult<std::size_t> got = file.readAt(text.size(), piece);
    if (!got.ok()) return got.failure();
    if (got.value() == 0) break;
    text.append(reinterpret_cast<const char*>(piece.data()), got.value());
  }
  return text;
}

}  // namespace

std::optional<PairRecoveryOutcome> finishPairReplacement(HostFileSystem& host,
                                                         const std::string& recordPath) {
  bool there = false;
  HostResult<std::string> text = readRecord(host, recordPath, there);
  PairRecoveryOutcome outcome;
  if (!text.ok()) {
    outcome.failure = text.failure();
    return outcome;
  }
  if (!there) return std::nullopt;
  const std::optional<PairRecord> record = parsePairRecord(text.value());
  if (!record) {
    outcome.reason = "it is not a record of a replacement";
    return outcome;
  }
  outcome.purpose = record->purpose;

  Found found[2];
  for (int i = 0; i < 2; ++i) {
    HostResult<Found> looked = look(host, record->entries[i]);
    if (!looked.ok()) {
      outcome.failure = looked.failure();
      return outcome;
    }
    found[i] = looked.value();
  }
  auto is = [&](NameState state) { return found[0].state == state || found[1].state == state; };
  const bool forward = !is(NameState::Lost) && !is(NameState::Unknown);
  if (!forward) {
    // Back only where every name that has its new file still has its old one
    // under the new file's name.
    for (int i = 0; i < 2; ++i) {
      if (found[i].state == NameState::Unknown ||
          (found[i].state == NameState::Done && found[i].atNewName != record->entries[i].oldFile)) {
        outcome.reason = "the set's files are neither what they were nor what was to replace them";
        return outcome;
      }
    }
  }

  for (int i = 0; i < 2; ++i) {
    const PairRecordEntry& entry = record->entries[i];
    const bool move =
        forward ? found[i].state == NameState::NotYet : found[i].state == NameState::Done;
    if (!move) continue;
    HostStatus status;
    if (entry.oldFile.present) {
      status = host.exchange(entry.files.from, entry.files.to);
    } else if (forward) {
      status = host.renameNew(entry.files.from, entry.files.to);
    } else {
      status = host.renameNew(entry.files.to, entry.files.from);
    }
    if (!status.ok()) {
      outcome.failure = onTarget(status, entry.files).failure();
      return outcome;
    }
  }
  outcome.state = forward ? PairRecovery::Completed : PairRecovery::PutBack;
  for (const PairRecordEntry& entry : record->entries) {
    if (HostStatus synced = host.flushDirectory(directoryPath(entry.files.to)); !synced.ok()) {
      outcome.leftBehind.push_back(synced.failure());
      break;
    }
  }
  // What is left under the new files' names: the old files, or the new ones put back.
  for (const PairRecordEntry& entry : record->entries) {
    HostResult<bool> removed = host.remove(entry.files.from);
    if (!removed.ok()) outcome.leftBehind.push_back(removed.failure());
  }
  if (HostStatus removed = removeRecord(host, recordPath); !removed.ok()) {
    outcome.leftBehind.push_back(removed.failure());
  }
  return outcome;
}

}  // namespace closeout
