/*
 * Decides how many generations of the books a close-out keeps, takes the set's lock, and saves,
 * marks and prunes those generations around the run's writes. The calls belong in order: lockSet,
 * then beforeFirstWrite, then afterCommit. They share set_, which is filled only once the lock is
 * held, so without the lock the two later calls do nothing; saved_ carries the generation's number
 * from the save to the mark. Host failures come back as results and are turned into warnings here;
 * only a replacement that cannot be settled is returned to the caller as a reason to stop.
 */
#include "run/generations.h"

#include <algorithm>
#include <new>

#include "books/account_files.h"
#include "books/close_out_rules.h"
#include "books/close_out_writes.h"
#include "host/host_path.h"

namespace closeout {
// Accepts decimal digits only, so an empty value, a sign or a space makes the setting malformed,
// while leading zeros pass: "007" gives 7. An unset variable returns the default with malformed
// empty, which is how a caller tells it from a bad value.
GenerationsSetting generationsSetting(const Environment& environment) {
  GenerationsSetting setting;
  const std::optional<std::string_view> value = environment.find(kGenerationsVariable);
  if (!value) return setting;
  int kept = 0;
  bool valid = !value->empty();
  for (char c : *value) {
    valid = valid && c >= '0' && c <= '9';
    if (!valid) break;
    kept = kept * 10 + (c - '0');
    // Checked after each digit: "12000" runs 1, 12, 120, 1200, 12000 and fails at the last, so
    // kept never grows past one digit beyond the limit.
    valid = kept <= kMostKept;  // also stops the sum before it could overflow
  }
  if (valid) {
    setting.kept = kept;
  } else {
    // This is a view, not a copy, so it must not outlive the text it was taken from. kept stays at
    // its default.
    setting.malformed = value;
  }
  return setting;
}

CloseOutGenerations::CloseOutGenerations(HostFileSystem& host, Clock& clock,
                                         const Environment& environment, Diagnostics& diagnostics)
    : host_(host), clock_(clock), diagnostics_(diagnostics) {
  const GenerationsSetting setting = generationsSetting(environment);
  kept_ = setting.kept;
  if (setting.malformed) diagnostics_.generationSetting(*setting.malformed, setting.kept);
}

void CloseOutGenerations::warn(const GenerationProblem& problem, std::string_view consequence) {
  diagnostics_.generationWarning(problem.text(), consequence);
}

// A failed look counts as no replacement after its warning, so false does not prove that none is
// on record.
bool CloseOutGenerations::replacementUnfinished(const std::string& keyPath,
                                                const std::string& agePath) {
  SetGenerations set(host_, SetLocation::of(keyPath, agePath));
  GenerationResult<bool> unfinished = set.replacementUnfinished();
  if (!unfinished.ok()) {
    warn(unfinished.failure(), "the books are taken as they are");
    return false;
  }
  return unfinished.value();
}

// Neither pair can be told for sure: the books may be one file of each, so the
// run reads neither of them.
constexpr std::string_view kUnsettledEnds =
    "the close-out ends before it reads the books, which are left as they are with the record";

std::optional<UnsettledReplacement> CloseOutGenerations::lockSet(const std::string& keyPath,
                                                                 const std::string& agePath) {
  SetGenerations set(host_, SetLocation::of(keyPath, agePath));
  if (set.set().fileNames.size() == 1) {
    setName_ = keyPath;
  } else if (keyPath.ends_with(kKeyExtension)) {
    setName_ = keyPath.substr(0, keyPath.size() - kKeyExtension.size());
  }
  // Without the lock the run goes on, but settles nothing: with a replacement
  // on record the books may be one file of each, and it ends instead.
  auto unlocked = [&](const GenerationProblem& problem) -> std::optional<UnsettledReplacement> {
    // This look works without the lock. If it fails too, the run goes on as if no replacement were
    // on record, and only the lock problem is warned about.
    GenerationResult<bool> unfinished = set.replacementUnfinished();
    if (unfinished.ok() && unfinished.value()) {
      warn(problem, "a replacement of the set's files stopped part way (" +
                        set.set().replacementPath() + ") cannot be settled without the lock; " +
                        std::string(kUnsettledEnds));
      return UnsettledReplacement{};
    }
    warn(problem, "the close-out goes on unlocked and without a generation");
    return std::nullopt;
  };
  if (GenerationStatus prepared = set.prepare(); !prepared.ok()) {
    return unlocked(prepared.failure());
  }
  // Tried without waiting first, so that the holder can be named on the diagnostic line before the
  // run blocks in waitForLock.
  GenerationResult<SetLockAttempt> attempt = set.tryLock(LockHolder::CloseOut);
  if (!attempt.ok()) return unlocked(attempt.failure());
  if (!attempt.value().lock) {
    diagnostics_.waitingForLock(set.set().lockPath(), attempt.value().holderName);
    GenerationResult<std::unique_ptr<HostLock>> lock = set.waitForLock(LockHolder::CloseOut);
    // Called before the result is examined, so that a wait ending in failure is also reported as
    // over.
    diagnostics_.lockWaitEnded();
    if (!lock.ok()) return unlocked(lock.failure());
    lock_ = std::move(lock.value());
  } else {
    // Kept in a member because the lock has to outlast this call: it must cover the later reads
    // and writes of the books.
    lock_ = std::move(attempt.value().lock);
  }
  std::optional<UnsettledReplacement> stop = settleReplacement(set);
  // Filling set_ is what enables beforeFirstWrite and afterCommit. It comes last because settling
  // still uses the local set, which is moved from here.
  set_.emplace(std::move(set));
  return stop;
}

std::optional<UnsettledReplacement> CloseOutGenerations::settleReplacement(SetGenerations& set) {
  // Asked again now that the lock is held: another process may have finished or begun a
  // replacement while this run waited.
  GenerationResult<bool> unfinished = set.replacementUnfinished();
  if (!unfinished.ok()) {
    warn(unfinished.failure(), "the books are taken as they are");
    return std::nullopt;
  }
  if (!unfinished.value()) return std::nullopt;
  const std::optional<PairRecoveryOutcome> settled = set.finishReplacement();
  if (!settled) return std::nullopt;
  const std::string record = set.set().replacementPath();
  const std::string stopped =
      "a replacement of the set's files was stopped part way (" + record + ")";
  switch (settled->state) {
    case PairRecovery::Completed:
      diagnostics_.generationWarning(stopped, "it is completed: the books are the new files");
      break;
    case PairRecovery::PutBack:
      diagnostics_.generationWarning(stopped, "the old files are put back");
      break;
    case PairRecovery::Stuck:
      // A host failure is reported with its own details; otherwise the outcome's reason is the
      // only explanation there is. Either way the caller gets an UnsettledReplacement, whose
      // failure is empty in the second case.
      if (settled->failure) {
        warn({"completing " + stopped, "", settled->failure}, kUnsettledEnds);
      } else {
        diagnostics_.generationWarning(stopped + ": " + settled->reason, kUnsettledEnds);
      }
      return UnsettledReplacement{settled->failure};
  }
  // Reached only for a completed or put-back replacement. Leftovers are warned about one by one
  // and do not stop the run.
  for (const HostFailure& left : settled->leftBehind) {
    warn({"tidying after " + record, "", left}, "the books are settled");
  }
  return std::nullopt;
}

void CloseOutGenerations::beforeFirstWrite(const RunState& state, const FoundFile& key,
                                           const FoundFile& age) {
  if (!set_ || kept_ == 0) return;
  try {
    saveBeforeFirstWrite(state, key, age);
  } catch (const std::bad_alloc&) {
    // The number may already be set when memory runs out. Clearing it keeps afterCommit from
    // marking a generation that the warning says does not exist; pruning still happens.
    saved_ = 0;
    warn({"saving a generation of " + key.path, "out of memory", std::nullopt},
         "no generation saved; the close-out goes on without one");
  }
}

namespace {

// How far the close-out writes into each file of the set, as the save wants it;
// empty (no room asked for) when a length is not known.
std::vector<FileReach> closeOutWrites(const RunState& state, const SetLocation& set,
                                      const FoundFile& key, const FoundFile& age) {
  if (!key.length || !age.length) return {};
  const CloseOutReach reach = closeOutReach(*key.length, *age.length, state.bucketRecordCount);
  // With one file for both names, a single entry must cover the farther write: reaches of 500 and
  // 800 give one entry of 800.
  if (set.fileNames.size() == 1) return {{*key.length, std::max(reach.key, reach.age)}};
  return {{*key.length, reach.key}, {*age.length, reach.age}};
}

}  // namespace

void CloseOutGenerations::saveBeforeFirstWrite(const RunState& state, const FoundFile& key,
                                               const FoundFile& age) {
  SetGenerations set(host_, SetLocation::of(key.path, age.path));
  constexpr std::string_view kWithout = "the close-out goes on without one";

  GenerationResult<std::vector<KeptGeneration>> generations = set.kept();
  if (!generations.ok()) {
    warn(generations.failure(), kWithout);
    return;
  }
  // A close-out that stopped part way: its generation holds the books before it.
  if (!generations.value().empty() && !generations.value().front().committed) {
    const int newest = generations.value().front().number;
    GenerationResult<GenerationRecord> record = set.record(newest);
    if (record.ok() && record.value().origin == GenerationOrigin::CloseOut) {
      GenerationResult<bool> sound = set.sound(newest);
      GenerationResult<bool> holds = set.booksHoldPartOfCloseOut(newest);
      // Every check must succeed before the old generation is reused. Any failure or "no" falls
      // through to a new save, without a warning.
      if (sound.ok() && sound.value() && holds.ok() && holds.value()) {
        saved_ = newest;
        set_.emplace(std::move(set));
        return;
      }
    }
  }

  GenerationRecord record;
  record.savedAt = clock_.secondsSinceEpoch();
  record.origin = GenerationOrigin::CloseOut;
  // Uses periodAsRead because checkAgeHeader replaces currentPeriod with the roll-up period, and
  // the generation must record what the header held.
  record.before = {state.periodAsRead, state.closeOutFlag};
  record.after = {nextPeriod(periodOfRollUp(state.periodAsRead)),
                  static_cast<std::uint8_t>(kCloseOutDone[0])};
  GenerationResult<GenerationRecord> saved =
      set.save(record, closeOutWrites(state, set.set(), key, age));
  if (!saved.ok()) {
    warn(saved.failure(), "no generation saved; the close-out goes on without one");
    return;
  }
  saved_ = saved.value().number;
  set_.emplace(std::move(set));
}

void CloseOutGenerations::afterCommit() {
  if (!set_ || kept_ == 0) return;
  try {
    markAndPrune();
  } catch (const std::bad_alloc&) {
    warn({"marking and removing generations", "out of memory", std::nullopt},
         "the close-out is done");
  }
}

// Marks before pruning. With no generation saved, the mark is skipped but older generations are
// still pruned.
void CloseOutGenerations::markAndPrune() {
  std::vector<int> spared;
  if (saved_ != 0) {
    // What the close-out left, so that it can be told later without running it again.
    GenerationResult<std::vector<GenerationFile>> left = set_->booksFiles();
    if (!left.ok())
      warn(left.failure(), "the close-out is done; its generation does not record what it left");
    const std::vector<GenerationFile> none;
    // When the files could not be described, an empty list is passed so that the generation is
    // still marked as committed.
    if (GenerationStatus marked = set_->markCommitted(saved_, left.ok() ? left.value() : none);
        !marked.ok()) {
      warn(marked.failure(), "the close-out is done");
    }
    // Spared even if marking failed, so pruning cannot remove the generation that undoes this
    // close-out.
    spared.push_back(saved_);
  }
  if (GenerationStatus pruned = set_->prune(kept_, spared); !pruned.ok()) {
    warn(pruned.failure(), "the close-out is done; they are removed after the next one");
  }
}

namespace {

// The UTC day of a time, counted from 1970-01-01 (earlier days below zero).
std::int64_t dayOf(std::int64_t seconds) {
  // Plain division rounds toward zero and would put second -1 in day 0. Here -1 gives -(0) - 1 =
  // -1, and -86401 gives -(1) - 1 = -2.
  return seconds >= 0 ? seconds / kSecondsInDay : -((-seconds - 1) / kSecondsInDay) - 1;
}

}  // namespace

std::vector<ClosedOutToday> CloseOutGenerations::closedOutToday(
    const std::string& directory, const std::vector<std::string>& baseNames, std::size_t most) {
  std::vector<ClosedOutToday> found;
  // Read once, so all sets are compared with the same day even if midnight passes during the loop.
  const std::int64_t today = dayOf(clock_.secondsSinceEpoch());
  for (const std::string& base : baseNames) {
    if (found.size() == most) break;
    SetGenerations set(host_,
                       SetLocation::of(joinPath(directory, base + std::string(kKeyExtension)),
                                       joinPath(directory, base + std::string(kAgeExtension))));
    // Generations only where they may be trusted, as a close-out would keep them.
    if (!set.lookAtPlace().ok()) continue;
    GenerationResult<std::vector<KeptGeneration>> kept = set.kept();
    // Only the newest generation counts: if it is uncommitted, the set is left out even when an
    // older one was committed today.
    if (!kept.ok() || kept.value().empty() || !kept.value().front().committed) continue;
    GenerationResult<GenerationRecord> record = set.record(kept.value().front().number);
    if (!record.ok()) continue;
    const GenerationRecord& newest = record.value();
    if (newest.origin != GenerationOrigin::CloseOut || dayOf(newest.savedAt) != today) continue;
    found.push_back({base, newest.savedAt, newest.before.period, newest.after.period});
  }
  return found;
}

}  // namespace closeout
