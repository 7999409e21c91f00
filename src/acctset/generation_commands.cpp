#include "generation_commands.h"

#include <algorithm>

#include "books/account_set.h"
#include "books/close_out_rules.h"
#include "books/generations.h"
#include "preview.h"
#include "set_diff.h"

namespace closeout::acctset {
namespace {

SetGenerations generationsOf(HostFileSystem& host, const SetName& name) {
  return SetGenerations(host, SetLocation::of(name.paths.key, name.paths.age));
}

// The generation as a set of its own: DIR/.closeout/BASE/N/BASE.
SetName generationSet(const SetGenerations& generations, int number) {
  return setName(generations.set().generationDirectory(number) + "/" + generations.set().baseName);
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
  if (!result.ok()) throw InputError(result.problem().text());
  return std::move(result.value());
}

bool sameBytes(const AccountSet& a, const AccountSet& b) {
  return keyFileBytes(a.key) == keyFileBytes(b.key) && ageFileBytes(a.age) == ageFileBytes(b.age);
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

  bool nothingBeyond() const { return exact || partly; }
};

Since sinceGeneration(HostFileSystem& host, const SetName& books, SetGenerations& generations,
                      const GenerationRecord& record, bool committed) {
  const AccountSet now = loadSet(host, books);
  AccountSet left;
  std::optional<std::string> closeOutError;
  if (record.origin == GenerationOrigin::CloseOut) {
    Preview preview = previewCloseOut(host, generationSet(generations, record.number));
    left = std::move(preview.after);
    closeOutError = std::move(preview.errorLine);
  } else {
    // A restore left the generation it put back; its digests are in the record.
    if (orInputError(generations.booksFiles()) == record.left) return {true, false, {}, {}};
    const int from = record.restoredFrom;
    const SetName restored = generationSet(generations, from);
    HostResult<bool> there = host.exists(restored.paths.key);
    if (!there.ok() || !there.value()) return {false, false, {}, {}};
    left = loadSet(host, restored);
  }
  Since since{sameBytes(left, now), false, compareSets(left, now), std::move(closeOutError)};
  if (!since.exact && !committed && record.origin == GenerationOrigin::CloseOut) {
    GenerationResult<bool> partly = generations.booksHoldPartOfCloseOut(record.number);
    since.partly = partly.ok() && partly.value();
  }
  return since;
}

}  // namespace

std::string generationsText(HostFileSystem& host, const SetName& name) {
  SetGenerations generations = generationsOf(host, name);
  if (!keepsGenerations(host, generations)) return "";
  std::string text;
  for (const KeptGeneration& generation : orInputError(generations.kept())) {
    GenerationResult<GenerationRecord> record = generations.record(generation.number);
    text += std::to_string(generation.number) + "  ";
    if (!record.ok()) {
      text += "damaged: " + record.problem().text() + "\n";
      continue;
    }
    const GenerationRecord& saved = record.value();
    text += utcTimeText(saved.savedAt) + "  ";
    text += saved.origin == GenerationOrigin::CloseOut
                ? std::string("close-out")
                : "restore of " + std::to_string(saved.restoredFrom);
    text += "  " + periodAndFlagText(saved.before) + " -> " + periodAndFlagText(saved.after) + "  ";
    text += generation.committed ? "committed" : "not committed";
    const Since since = sinceGeneration(host, name, generations, saved, generation.committed);
    text += since.exact    ? "  the books hold what it left\n"
            : since.partly ? "  the books hold part of what it left\n"
                           : "  the books changed since\n";
  }
  return text;
}

std::unique_ptr<HostLock> lockSet(HostFileSystem& host, const SetName& name) {
  SetGenerations generations = generationsOf(host, name);
  GenerationResult<bool> prepared = generations.prepare();
  GenerationResult<SetLockAttempt> attempt =
      prepared.ok() ? generations.tryLock() : GenerationResult<SetLockAttempt>(prepared.problem());
  // Where no lock can be had (a read-only directory) no close-out can hold one:
  // the command goes on unlocked, and what it does next says what the host allows.
  if (!attempt.ok()) return nullptr;
  if (!attempt.value().lock) {
    const std::int64_t holder = attempt.value().holder;
    throw Refusal(
        name.text + ": " +
            (holder > 0 ? "process " + std::to_string(holder) : std::string("another process")) +
            " holds the set's lock (" + generations.set().lockPath() +
            "): a close-out is running; try again when it has ended",
        "");
  }
  return std::move(attempt.value().lock);
}

namespace {

// Replaces the set's files with those of the generation, both under temporary
// names first: copied, flushed, renamed into place, the directory flushed. When a
// rename fails after another file was put in place, the files of `undo` (the
// books as they were, saved just before) are put back, so that the books are
// never left with one file of each.
void replaceBooks(HostFileSystem& host, const SetLocation& set, const std::string& from,
                  const std::string& undo) {
  std::vector<std::string> temporary;
  auto fail = [&](const HostFailure& failure) {
    for (const std::string& path : temporary) (void)host.remove(path);
    throw InputError(failure.path + ": " + hostOperationName(failure.operation) + ": " +
                     hostFailureText(failure));
  };
  for (const std::string& fileName : set.fileNames) {
    const std::string path = set.bookPath(fileName) + ".restore";
    (void)host.remove(path);
    std::string source = from;
    source += "/";
    source += fileName;
    HostResult<std::unique_ptr<HostFile>> copy = host.copy(source, path);
    if (!copy.ok()) fail(copy.failure());
    temporary.push_back(path);
    if (HostStatus flushed = copy.value()->flush(); !flushed.ok()) fail(flushed.failure());
    if (HostStatus closed = copy.value()->close(); !closed.ok()) fail(closed.failure());
  }
  for (std::size_t i = 0; i < temporary.size(); ++i) {
    if (HostStatus renamed = host.rename(temporary[i], set.bookPath(set.fileNames[i]));
        !renamed.ok()) {
      if (i > 0 && !undo.empty()) {
        try {
          replaceBooks(host, set, undo, "");
        } catch (const InputError&) {
          // The failure below is the one to report; the saved generation still
          // holds the books as they were.
        }
      }
      fail(renamed.failure());
    }
  }
  if (HostStatus flushed = host.flushDirectory(set.dataDirectory); !flushed.ok()) {
    throw InputError(set.dataDirectory + ": flush: " + hostFailureText(flushed.failure()));
  }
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
                     (request.number ? std::to_string(*request.number) : std::string()) +
                     " is kept of this set");
  }
  const int number = chosen->number;
  const GenerationRecord record = orInputError(generations.record(number));
  if (!orInputError(generations.sound(number))) {
    throw InputError(generations.set().generationDirectory(number) +
                     ": damaged: a file's length or digest is not the one its record gives");
  }
  const std::unique_ptr<HostLock> lock = lockSet(host, name);

  const Since since = sinceGeneration(host, name, generations, record, chosen->committed);
  if (!since.nothingBeyond() && !request.force) {
    // A run over the generation stopped by the host says nothing of the books.
    if (since.closeOutError) {
      throw InputError(generations.set().generationDirectory(number) +
                       ": what its close-out left cannot be worked out: " + *since.closeOutError);
    }
    throw Refusal(name.text + ": the books hold changes made since generation " +
                      std::to_string(number) +
                      " was left; restoring would undo them too "
                      "(shown on standard output; --force restores anyway)",
                  diffText(since.changes));
  }

  const AccountSet books = loadSet(host, name);
  GenerationRecord undo;
  undo.savedAt = now;
  undo.origin = GenerationOrigin::Restore;
  undo.restoredFrom = number;
  undo.before = headerOf(books);
  undo.after = record.before;
  undo.left = record.files;
  const GenerationRecord saved = orInputError(generations.save(undo));

  replaceBooks(host, generations.set(), generations.set().generationDirectory(number),
               generations.set().generationDirectory(saved.number));
  (void)generations.markCommitted(saved.number);
  if (request.kept > 0) (void)generations.prune(request.kept, {number, saved.number});
  return saved.number;
}

}  // namespace closeout::acctset
