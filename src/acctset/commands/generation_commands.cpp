#include "commands/generation_commands.h"

#include <algorithm>

#include "books/account_set.h"
#include "books/close_out_rules.h"
#include "books/file_pair.h"
#include "books/generations.h"
#include "files/host_errors.h"
#include "host/host_path.h"
#include "preview.h"
#include "set_diff.h"
#include "staged_files.h"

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

// The generations are read only from directories the lock's checks trust
// (books/generations.h): one they do not is a refusal, saying what is refused;
// a look the host fails is bad input, as any failure of the host.
void refuseUntrusted(SetGenerations& generations, const SetName& name, const std::string& refused,
                     const std::string& consequence) {
  GenerationStatus looked = generations.lookAtPlace();
  if (looked.ok()) return;
  const GenerationProblem& problem = looked.failure();
  if (problem.cause) throw InputError(describeHostFailure(*problem.cause, name.text));
  throw Refusal(name.text + ": " + refused + ": " + problem.text() + consequence, "");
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
  refuseUntrusted(generations, name, "its generations are not read", "");
  if (!keepsGenerations(host, generations)) return "";
  std::string text;
  for (const KeptGeneration& generation : orInputError(generations.kept())) {
    // What a restore that never got to the books left is none to go back to.
    if (orInputError(generations.unfinishedRestore(generation))) continue;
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

namespace {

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

// The file a book's name gives: a symbolic link stays a link, and the file it
// leads to is the one replaced, in its own directory.
std::string bookFileOf(HostFileSystem& host, const std::string& path) {
  HostResult<std::optional<std::string>> link = host.linkTarget(path);
  if (!link.ok()) throw InputError(describeHostFailure(link.failure(), path));
  if (!link.value()) return path;
  HostResult<std::string> file = host.resolve(path);
  if (!file.ok()) throw InputError(describeHostFailure(file.failure(), path));
  return file.value();
}

template <class T>
T orHostInputError(HostResult<T> result, const std::string& path) {
  if (!result.ok()) throw InputError(describeHostFailure(result.failure(), path));
  return std::move(result.value());
}

// Whether the AGE name is a second hard link of the file the KEY name gives,
// which the restore keeps one file under both names. A book file with a name
// outside the set would keep the books as they are under that name: a Refusal
// saying what to do, as is a generation that would have to part the two names.
bool ageIsASecondName(HostFileSystem& host, const FileReplacement& key, const FileReplacement& age,
                      const GenerationRecord& record) {
  const std::optional<FileIdentity> keyFile = orHostInputError(host.identityOf(key.to), key.to);
  const std::optional<FileIdentity> ageFile = orHostInputError(host.identityOf(age.to), age.to);
  const bool oneFile = keyFile && ageFile && *keyFile == *ageFile;
  const bool secondName = oneFile && key.to != age.to &&
                          orHostInputError(host.resolve(key.to), key.to) !=
                              orHostInputError(host.resolve(age.to), age.to);
  for (const std::string* path : {&key.to, &age.to}) {
    if (oneFile && path == &age.to) break;
    const PathFacts facts = orHostInputError(host.inspect(*path), *path);
    const std::uint64_t ofTheSet = secondName ? 2 : 1;
    if (facts.kind != PathKind::File || facts.names <= ofTheSet) continue;
    const std::uint64_t outside = facts.names - ofTheSet;
    const bool one = outside == 1;
    throw Refusal(*path + " has " + std::to_string(facts.names) + " hard links, " +
                      std::to_string(outside) + (one ? " of them a name" : " of them names") +
                      " outside the set, which a restore would leave holding the books as they "
                      "are: remove " +
                      (one ? "that name (or make it a symbolic link"
                           : "those names (or make "
                             "them symbolic links") +
                      " to " + *path + ") and restore again; nothing was restored",
                  "");
  }
  if (secondName && record.files.size() == 2 &&
      (record.files[0].length != record.files[1].length ||
       record.files[0].digest != record.files[1].digest)) {
    throw Refusal(key.to + " and " + age.to + " are one file (two hard links), and generation " +
                      std::to_string(record.number) +
                      " holds two different files, which would part them: make " + age.to +
                      " a file of its own (cp) and restore again; nothing was restored",
                  "");
  }
  return secondName;
}

PeriodAndFlag headerOf(const AccountSet& set) {
  const NumberResult<std::int16_t> period = set.age.header.currentPeriod();
  return {period.overflow ? std::int16_t{0} : period.value, set.age.header.closeOutFlag()};
}

// "2027-01-04 05:22": the minute a generation was saved, in UTC.
std::string savedAtText(std::int64_t seconds) {
  const std::string text = utcTimeText(seconds);  // 2027-01-04T05:22:00Z
  return text.substr(0, 10) + " " + text.substr(11, 5);
}

std::string periodText(const PeriodAndFlag& value) {
  return "period " + std::to_string(value.period) +
         (closeOutDue(value.flag) ? ", close-out due" : ", close-out not due");
}

// A bare restore goes back to the newest generation, unless a restore saved it:
// going back to that would silently redo what the restore undid.
[[noreturn]] void refuseRedo(const SetName& name, const std::vector<KeptGeneration>& kept,
                             SetGenerations& generations) {
  const int newest = kept.front().number;
  std::string text = name.text + ": generation " + std::to_string(newest) +
                     " holds what the last restore replaced; 'acctset restore " + name.text + " " +
                     std::to_string(newest) + "' puts that back";
  for (const KeptGeneration& older : kept) {
    if (older.number == newest) continue;
    GenerationResult<GenerationRecord> record = generations.record(older.number);
    if (record.ok() && record.value().origin == GenerationOrigin::CloseOut) {
      text += "; the close-out before it is generation " + std::to_string(older.number);
      break;
    }
  }
  throw Refusal(text + " (name the generation to restore)", "");
}

}  // namespace

GenerationResult<std::optional<GenerationRecord>> newestGeneration(HostFileSystem& host,
                                                                   const SetName& name) {
  SetGenerations generations = generationsOf(host, name);
  // Read only from directories the lock's checks trust.
  if (GenerationStatus looked = generations.lookAtPlace(); !looked.ok()) {
    return std::move(looked).failure();
  }
  const std::string directory = generations.set().setDirectory();
  const HostResult<bool> keeps = host.isDirectory(directory);
  if (!keeps.ok()) return GenerationProblem{"looking for " + directory, "", keeps.failure()};
  if (!keeps.value()) return std::optional<GenerationRecord>();
  GenerationResult<std::vector<KeptGeneration>> kept = generations.kept();
  if (!kept.ok()) return std::move(kept).failure();
  for (const KeptGeneration& generation : kept.value()) {
    GenerationResult<bool> unfinished = generations.unfinishedRestore(generation);
    if (!unfinished.ok()) return std::move(unfinished).failure();
    if (unfinished.value()) continue;
    GenerationResult<GenerationRecord> record = generations.record(generation.number);
    if (!record.ok()) return std::move(record).failure();
    return std::optional(std::move(record).value());
  }
  return std::optional<GenerationRecord>();
}

RestoreOutcome restoreGeneration(HostFileSystem& host, const SetName& name,
                                 const RestoreRequest& request, std::int64_t now) {
  SetGenerations generations = generationsOf(host, name);
  // As the lock it takes would refuse, before a generation is read.
  refuseUntrusted(generations, name, "cannot take the set's lock", "; nothing was changed");
  if (!keepsGenerations(host, generations)) {
    throw Refusal("no generations are kept of " + name.text + "; nothing was restored", "");
  }
  RestoreOutcome outcome;
  // The lock, and what it settles, before the choice only where a replacement
  // was stopped part way: a restore refused makes nothing, not even the lock.
  HeldSet held;
  if (GenerationResult<bool> unfinished = generations.replacementUnfinished();
      !unfinished.ok() || unfinished.value()) {
    held = lockSet(host, name, LockHolder::AcctsetRestore);
  }

  std::vector<KeptGeneration> kept = orInputError(generations.kept());
  std::erase_if(kept, [&](const KeptGeneration& generation) {
    return orInputError(generations.unfinishedRestore(generation));
  });
  if (kept.empty()) {
    throw Refusal("no generations are kept of " + name.text + "; nothing was restored", "");
  }
  auto chosen =
      request.number
          ? std::find_if(kept.begin(), kept.end(),
                         [&](const KeptGeneration& g) { return g.number == *request.number; })
          : kept.begin();
  if (chosen == kept.end()) {
    throw InputError(name.text + ": no generation " + std::to_string(*request.number) +
                     " is kept of this set");
  }
  const int number = chosen->number;
  const GenerationRecord record = orInputError(generations.record(number));
  if (!request.number && record.origin == GenerationOrigin::Restore) {
    refuseRedo(name, kept, generations);
  }
  if (!orInputError(generations.sound(number))) {
    throw InputError(generations.set().generationDirectory(number) +
                     ": damaged: a file's length or digest is not the one its record gives");
  }

  // Links that cannot be kept are refused before the lock is made.
  FileReplacement key{"", bookFileOf(host, name.paths.key)};
  FileReplacement age{"", bookFileOf(host, name.paths.age)};
  const bool ageIsKeyFile = ageIsASecondName(host, key, age, record);

  if (!held.lock) held = lockSet(host, name, LockHolder::AcctsetRestore);
  outcome.warnings = std::move(held.warnings);
  for (int removed : orInputError(generations.removeUnfinishedRestores())) {
    outcome.warnings.push_back(name.text + ": generation " + std::to_string(removed) +
                               ", saved by a restore that did not get to replace the books, is "
                               "removed (the books are as they were before it)");
  }

  // The changes since are worked out even when forced, to say where they are kept.
  const std::optional<std::string> unkept = whyNotKept(host, name);
  const Since since =
      unkept ? Since{}
             : sinceGeneration(host, name, generations, record, chosen->committed, !request.force);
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

  // The generation's files beside the books first: a copy that fails leaves no
  // generation saved and nothing changed.
  const SetLocation& set = generations.set();
  const std::string from = set.generationDirectory(number);
  const std::string asTheyWere = bothFiles(name) + " are as they were";
  const std::string nothingRestored = "; nothing was restored: " + asTheyWere;
  StagedFiles copies(host);
  try {
    try {
      // acctset names a set's files BASE.KEY and BASE.AGE: always two names.
      key.from = copies.copy(joinPath(from, set.fileNames[0]), key.to);
      age.from = ageIsKeyFile ? copies.link(key.from, age.to)
                              : copies.copy(joinPath(from, set.fileNames.back()), age.to);
      for (const FileReplacement* files : {&key, &age}) {
        HostResult<bool> given = host.takeOwnershipOf(files->to, files->from);
        if (!given.ok()) raiseHostFailure(given.failure());
      }
    } catch (const RunError& failure) {
      throw InputError(describeFailure(failure, name.text) + nothingRestored);
    }

    // A forced restore is wanted most when the books are no set at all; then
    // there is nothing of them to keep, and it goes on without.
    if (!unkept) {
      const AccountSet books = loadSet(host, name);
      GenerationRecord undo;
      undo.savedAt = now;
      undo.origin = GenerationOrigin::Restore;
      undo.restoredFrom = number;
      undo.before = headerOf(books);
      undo.after = record.before;
      undo.left = record.files;
      GenerationResult<GenerationRecord> saved = generations.save(undo);
      if (!saved.ok()) throw InputError(saved.failure().text() + nothingRestored);
      outcome.saved = saved.value().number;
    } else {
      outcome.warnings.push_back(*unkept + ": the books it replaced are not kept as a generation");
    }
  } catch (const InputError& failure) {
    throw InputError(failure.what(), leftBehindWarnings(copies.discard(), name, asTheyWere));
  }

  copies.handOver();
  // Its generation is marked committed once both books are in place, and
  // removed again when they are not.
  const PairOutcome replaced = generations.replaceFiles(key, age, true, outcome.saved);
  if (!replaced.ok()) {
    const PairNotReplaced& failed = replaced.failure();
    const std::string ownFile = "generation " + std::to_string(number) + "'s file";
    const PairWords words{"restored", ownFile, "the books' own", "the books'"};
    std::vector<std::string> warnings =
        leftBehindWarnings(failed.leftBehind, name, pairStateText(failed, name, words));
    if (!failed.mixed) {
      throw InputError(nothingChangedText(failed.failure, name, "restored"), std::move(warnings));
    }
    throw InputError(pairNotReplacedText(failed, name, words) + onRecordText(name),
                     std::move(warnings));
  }
  const std::string restoredFrom =
      bothFiles(name) + " are restored from generation " + std::to_string(number);
  for (std::string& warning : leftBehindWarnings(replaced.value().leftBehind, name, restoredFrom)) {
    outcome.warnings.push_back(std::move(warning));
  }
  if (request.kept > 0) {
    if (GenerationStatus pruned = generations.prune(request.kept, {number, outcome.saved});
        !pruned.ok()) {
      outcome.warnings.push_back(pruned.failure().text() + " (" + restoredFrom + ")");
    }
  }

  outcome.summary = "restored " + name.text + " to generation " + std::to_string(number) +
                    " (saved " + savedAtText(record.savedAt) + ", " + periodText(record.before) +
                    ")";
  if (outcome.saved != 0) {
    outcome.summary += since.nothingBeyond() ? "; the books it replaced are generation "
                                             : "; the changes since are in generation ";
    outcome.summary += std::to_string(outcome.saved);
  }
  return outcome;
}

}  // namespace closeout::acctset
