#include "commands/generation_commands.h"

#include <algorithm>

#include "books/account_set.h"
#include "books/close_out_rules.h"
#include "books/file_pair.h"
#include "books/generations.h"
#include "host/host_path.h"
#include "preview.h"
#include "set_diff.h"

namespace closeout::acctset {
namespace {

SetGenerations generationsOf(HostFileSystem& host, const SetName& name) {
  return SetGenerations(host, SetLocation::of(name.paths.key, name.paths.age));
}

// The generation as a set of its own: DIR/.closeout/BASE/N/BASE.
SetName generationSet(const SetGenerations& generations, int number) {
  return setName(
      joinPath(generations.set().generationDirectory(number), generations.set().baseName));
}

// Whether the set has a directory of generations at all.
bool keepsGenerations(HostFileSystem& host, const SetGenerations& generations) {
  const std::string directory = generations.set().setDirectory();
  HostResult<bool> kept = host.isDirectory(directory);
  if (!kept.ok()) throw InputError(directory + ": " + hostFailureText(kept.failure()));
  return kept.value();
}

template <class T>
T orInputError(GenerationResult<T> result) {
  if (!result.ok()) throw InputError(result.failure().text());
  return std::move(result.value());
}

bool sameBytes(const AccountSet& a, const AccountSet& b) {
  if (keyFileBytes(a.key) != keyFileBytes(b.key)) return false;
  return ageFileBytes(a.age) == ageFileBytes(b.age);
}

// What the books hold beyond what the generation's close-out (or restore) left:
// nothing when they hold exactly that.
struct Since {
  bool exact = false;
  // A close-out stopped part way, not committed: every byte of the books is the
  // generation's or one its close-out writes (books/close_out_writes.h).
  bool partly = false;
  std::vector<Change> changes;  // from what it left to the books
  // The last line of the close-out run over the generation, when it ended in its
  // error trap: then what it left is not known when the books differ from it.
  std::optional<std::string> closeOutError;
  // A restore's, when the books are not what it left: the generation it put back,
  // when that is no longer kept to show the changes against.
  std::optional<int> goneSource;

  bool nothingBeyond() const { return exact || partly; }
};

// What the books hold beyond what the close-out of the generation left, worked
// out by running the close-out over the generation in memory: for a generation
// whose mark does not record what it left, and for the changes a refusal shows.
Since sinceByCloseOut(HostFileSystem& host, const SetName& books, SetGenerations& generations,
                      const GenerationRecord& record, bool committed) {
  const AccountSet now = loadSet(host, books);
  Preview preview = previewCloseOut(host, generationSet(generations, record.number));
  Since since{sameBytes(preview.after, now),
              false,
              compareSets(preview.after, now),
              std::move(preview.errorLine),
              {}};
  if (!since.exact && !committed) {
    GenerationResult<bool> partly = generations.booksHoldPartOfCloseOut(record.number);
    since.partly = partly.ok() && partly.value();
  }
  return since;
}

// `changes`: whether the changes are wanted when there are some (a refusal shows
// them; the listing does not).
Since sinceGeneration(HostFileSystem& host, const SetName& books, SetGenerations& generations,
                      const GenerationRecord& record, bool committed, bool changes) {
  if (record.origin == GenerationOrigin::Restore) {
    // A restore left the generation it put back; its digests are in the record.
    if (orInputError(generations.booksAre(record.left))) return {true, false, {}, {}, {}};
    if (!changes) return {};
    const AccountSet now = loadSet(host, books);
    const SetName restored = generationSet(generations, record.restoredFrom);
    HostResult<bool> there = host.exists(restored.paths.key);
    if (!there.ok()) throw InputError(describeHostFailure(there.failure(), restored.paths.key));
    if (!there.value()) return {false, false, {}, {}, record.restoredFrom};
    const AccountSet left = loadSet(host, restored);
    return {sameBytes(left, now), false, compareSets(left, now), {}, {}};
  }
  if (!committed) {
    // Stopped part way: what it left is the books before it with some of its
    // writes, and nothing else.
    if (orInputError(generations.booksHoldPartOfCloseOut(record.number))) {
      return {false, true, {}, {}, {}};
    }
    if (!changes) return {};
    return sinceByCloseOut(host, books, generations, record, committed);
  }
  const std::optional<std::vector<GenerationFile>> left =
      orInputError(generations.committedLeft(record.number));
  if (!left) return sinceByCloseOut(host, books, generations, record, committed);
  if (orInputError(generations.booksAre(*left))) return {true, false, {}, {}, {}};
  if (!changes) return {};
  return sinceByCloseOut(host, books, generations, record, committed);
}

}  // namespace

std::string generationsText(HostFileSystem& host, const SetName& name) {
  SetGenerations generations = generationsOf(host, name);
  if (!keepsGenerations(host, generations)) return "";
  std::string text;
  for (const KeptGeneration& generation : orInputError(generations.kept())) {
    text += std::to_string(generation.number) + "  ";
    // Damage is told for the one generation; the others are listed all the same.
    if (const std::optional<std::string> damage =
            orInputError(generations.damage(generation.number))) {
      text += "damaged: " + *damage + "\n";
      continue;
    }
    const GenerationRecord saved = orInputError(generations.record(generation.number));
    text += utcTimeText(saved.savedAt) + "  ";
    if (saved.origin == GenerationOrigin::CloseOut) {
      text += "close-out";
    } else {
      text += "restore of " + std::to_string(saved.restoredFrom);
    }
    text += "  " + periodAndFlagText(saved.before) + " -> " + periodAndFlagText(saved.after) + "  ";
    text += generation.committed ? "committed" : "not committed";
    const Since since =
        sinceGeneration(host, name, generations, saved, generation.committed, false);
    text += since.exact    ? "  the books hold what it left\n"
            : since.partly ? "  the books hold part of what it left\n"
                           : "  the books changed since\n";
  }
  return text;
}

std::unique_ptr<HostLock> lockSet(HostFileSystem& host, const SetName& name) {
  SetGenerations generations = generationsOf(host, name);
  // Where no lock can be had (a read-only directory) no close-out can hold one:
  // the command goes on unlocked, and what it does next says what the host allows.
  if (!generations.prepare().ok()) return nullptr;
  GenerationResult<SetLockAttempt> attempt = generations.tryLock();
  if (!attempt.ok()) return nullptr;
  if (!attempt.value().lock) {
    const std::int64_t holder = attempt.value().holder;
    const std::string who = holder > 0 ? "process " + std::to_string(holder) : "another process";
    throw Refusal(name.text + ": " + who + " holds the set's lock (" +
                      generations.set().lockPath() +
                      "): a close-out is running; try again when it has ended",
                  "");
  }
  return std::move(attempt.value().lock);
}

namespace {

// Copies of a generation's files beside the books they are to replace, each under
// a fresh name of its own, flushed and closed; deleted unless handed over.
class GenerationCopies {
 public:
  GenerationCopies(HostFileSystem& host, const SetName& name) : host_(host), name_(name) {}
  ~GenerationCopies() {
    for (const std::string& path : paths_) (void)host_.remove(path);
  }
  GenerationCopies(const GenerationCopies&) = delete;
  GenerationCopies& operator=(const GenerationCopies&) = delete;

  // The new file's path.
  std::string copy(const std::string& source, const std::string& book) {
    std::string path = freshNameBeside(book);
    HostResult<std::unique_ptr<HostFile>> copied = host_.copy(source, path);
    if (!copied.ok()) {
      // A copy that failed part way leaves its file behind; a name that was
      // taken or a source that could not be read leaves none of ours.
      if (copied.failure().operation == HostOperation::Copy) paths_.push_back(path);
      fail(copied.failure());
    }
    paths_.push_back(path);
    if (HostStatus flushed = copied.value()->flush(); !flushed.ok()) fail(flushed.failure());
    if (HostStatus closed = copied.value()->close(); !closed.ok()) fail(closed.failure());
    return path;
  }
  // The files are the replacement's to delete from here on.
  void handOver() { paths_.clear(); }

 private:
  [[noreturn]] void fail(const HostFailure& failure) const {
    throw InputError(nothingChangedText(failure, name_, "restored"));
  }

  HostFileSystem& host_;
  const SetName& name_;
  std::vector<std::string> paths_;
};

// Puts the generation's files in place of the books as a pair (books/file_pair.h):
// both or neither. `undo` is the generation that holds the books as they were.
// Returns what was left behind once both are in place (an old file not deleted,
// the directory not flushed).
std::vector<HostFailure> replaceBooks(HostFileSystem& host, const SetName& name,
                                      const SetGenerations& generations, int number, int undo) {
  // acctset names a set's files BASE.KEY and BASE.AGE: always two names.
  const SetLocation& set = generations.set();
  const std::string from = set.generationDirectory(number);
  GenerationCopies copies(host, name);
  const FileReplacement key{copies.copy(joinPath(from, set.fileNames[0]), name.paths.key),
                            name.paths.key};
  const FileReplacement age{copies.copy(joinPath(from, set.fileNames[1]), name.paths.age),
                            name.paths.age};
  copies.handOver();
  PairOutcome outcome = replaceFilePair(host, key, age, true);
  if (outcome.state == PairState::Unchanged) {
    throw InputError(nothingChangedText(*outcome.failure, name, "restored"));
  }
  if (outcome.state == PairState::Mixed) {
    const std::string ownFile = "generation " + std::to_string(number) + "'s file";
    throw InputError(
        pairNotReplacedText(outcome, name, {"restored", ownFile, "the books' own", "the books'"}) +
        (undo == 0 ? std::string()
                   : "; generation " + std::to_string(undo) +
                         " holds the books as they were (restore --force puts them back)"));
  }
  return std::move(outcome.leftBehind);
}

// Why the books cannot be kept as a generation: a file of the set missing, or
// longer than an account file holds; nullopt when they can.
std::optional<std::string> whyNotKept(HostFileSystem& host, const SetName& name) {
  for (const auto& [path, recordLength] : {std::pair{&name.paths.key, kKeyRecordLength},
                                           std::pair{&name.paths.age, kAgeRecordLength}}) {
    HostResult<std::unique_ptr<HostFile>> file = host.open(*path, FileAccess::ReadOnly);
    if (!file.ok()) throw InputError(describeHostFailure(file.failure(), *path));
    if (!file.value()) return *path + ": no such file";
    HostResult<std::uint64_t> length = file.value()->length();
    if (!length.ok()) throw InputError(describeHostFailure(length.failure(), *path));
    if (length.value() > largestFileLength(recordLength)) {
      return *path + ": " + std::to_string(length.value()) +
             " bytes, more than an account file holds";
    }
  }
  return std::nullopt;
}

PeriodAndFlag headerOf(const AccountSet& set) {
  const NumberResult<std::int16_t> period = set.age.header.currentPeriod();
  return {period.overflow ? std::int16_t{0} : period.value, set.age.header.closeOutFlag()};
}

}  // namespace

int restoreGeneration(HostFileSystem& host, const SetName& name, const RestoreRequest& request,
                      std::int64_t now) {
  SetGenerations generations = generationsOf(host, name);
  if (!keepsGenerations(host, generations)) {
    throw InputError(name.text + ": no generation is kept of this set");
  }
  const std::vector<KeptGeneration> kept = orInputError(generations.kept());
  auto chosen =
      request.number
          ? std::find_if(kept.begin(), kept.end(),
                         [&](const KeptGeneration& g) { return g.number == *request.number; })
          : kept.begin();
  if (chosen == kept.end()) {
    throw InputError(name.text + ": no generation " +
                     (request.number ? std::to_string(*request.number) + " " : std::string()) +
                     "is kept of this set");
  }
  const int number = chosen->number;
  const GenerationRecord record = orInputError(generations.record(number));
  if (!orInputError(generations.sound(number))) {
    throw InputError(generations.set().generationDirectory(number) +
                     ": damaged: a file's length or digest is not the one its record gives");
  }
  const std::unique_ptr<HostLock> lock = lockSet(host, name);

  const Since since =
      request.force ? Since{}
                    : sinceGeneration(host, name, generations, record, chosen->committed, true);
  if (!since.nothingBeyond() && !request.force) {
    // A run over the generation stopped by the host says nothing of the books.
    if (since.closeOutError) {
      throw InputError(generations.set().generationDirectory(number) +
                       ": what its close-out left cannot be worked out: " + *since.closeOutError);
    }
    if (since.goneSource) {
      throw Refusal(name.text + ": the books changed since generation " + std::to_string(number) +
                        " was left, and generation " + std::to_string(*since.goneSource) +
                        ", which it put back, is no longer kept to show how; restoring would "
                        "undo those changes (--force restores anyway)",
                    "");
    }
    throw Refusal(name.text + ": the books hold changes made since generation " +
                      std::to_string(number) +
                      " was left; restoring would undo them too "
                      "(shown on standard output; --force restores anyway)",
                  diffText(since.changes));
  }

  // A forced restore is wanted most when the books are no set at all; then
  // there is nothing of them to keep, and it goes on without.
  const std::optional<std::string> unkept = request.force ? whyNotKept(host, name) : std::nullopt;
  int undoNumber = 0;
  if (!unkept) {
    const AccountSet books = loadSet(host, name);
    GenerationRecord undo;
    undo.savedAt = now;
    undo.origin = GenerationOrigin::Restore;
    undo.restoredFrom = number;
    undo.before = headerOf(books);
    undo.after = record.before;
    undo.left = record.files;
    undoNumber = orInputError(generations.save(undo)).number;
  } else if (request.warnings != nullptr) {
    request.warnings->push_back(*unkept + ": the books it replaced are not kept as a generation");
  }

  const std::vector<HostFailure> leftBehind =
      replaceBooks(host, name, generations, number, undoNumber);
  if (undoNumber != 0) (void)generations.markCommitted(undoNumber, record.files);
  if (request.kept > 0) (void)generations.prune(request.kept, {number, undoNumber});
  // The books are restored; what could not be tidied after is still a failure.
  if (!leftBehind.empty()) {
    std::string text;
    for (const HostFailure& left : leftBehind) {
      text += (text.empty() ? "" : "; ") + describeHostFailure(left, name.text);
    }
    throw InputError(text + " (" + bothFiles(name) + " are restored from generation " +
                     std::to_string(number) + ")");
  }
  return undoNumber;
}

}  // namespace closeout::acctset
