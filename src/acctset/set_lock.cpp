/*
 * Takes a set's lock and, while holding it, settles a replacement of its files that was stopped
 * part way. lockSet prepares, tries the lock once, then calls settle; settleSet first looks
 * without the lock and goes through lockSet when there is something to finish. What was settled
 * comes back as warning lines, and what could not be is thrown.
 */
#include "set_lock.h"

#include "books/generations.h"

namespace closeout::acctset {
namespace {

// The location is built from the same two paths saveSet uses, so the lock and the replacement
// record found here are those of its replacements.
SetGenerations generationsOf(HostFileSystem& host, const SetName& name) {
  return SetGenerations(host, SetLocation::of(name.paths.key, name.paths.age));
}

// Being noreturn, it lets lockSet read the attempt's value straight after the check. The empty
// report means there is nothing for standard output.
[[noreturn]] void cannotLock(const SetName& name, const std::string& why) {
  throw Refusal(name.text + ": cannot take the set's lock: " + why + "; nothing was changed", "");
}

// Call it with the set's lock held, since it may change the set's files.
std::vector<std::string> settle(const SetName& name, SetGenerations& generations) {
  std::vector<std::string> warnings;
  GenerationResult<bool> unfinished = generations.replacementUnfinished();
  if (!unfinished.ok()) throw InputError(unfinished.failure().text());
  if (!unfinished.value()) return warnings;
  const std::optional<PairRecoveryOutcome> settled = generations.finishReplacement();
  // No outcome means there was nothing to settle after all, so there is nothing to warn of.
  if (!settled) return warnings;
  const std::string stopped = "a replacement of the set's files was stopped part way (" +
                              generations.set().replacementPath() + ")";
  switch (settled->state) {
    case PairRecovery::Completed:
      warnings.push_back(name.text + ": " + stopped + "; it is completed: " + bothFiles(name) +
                         " are the new files");
      break;
    case PairRecovery::PutBack:
      warnings.push_back(name.text + ": " + stopped +
                         "; the old files are put back: " + bothFiles(name) + " are as they were");
      break;
    case PairRecovery::Stuck:
      // The host failed: bad input, as any failure of the host. The books are
      // neither pair the record names: a refusal, until someone looks.
      if (settled->failure) {
        throw InputError(name.text + ": " + stopped + " and cannot be settled: " +
                         describeHostFailure(*settled->failure, name.text));
      }
      throw Refusal(name.text + ": " + stopped + " and cannot be settled: " + settled->reason +
                        "; nothing was changed",
                    "");
  }
  // Reached when the pair was completed or put back, since both stuck branches throw.
  for (const HostFailure& left : settled->leftBehind) {
    warnings.push_back(describeHostFailure(left, name.text));
  }
  return warnings;
}

}  // namespace

HeldSet lockSet(HostFileSystem& host, const SetName& name, LockHolder holder) {
  SetGenerations generations = generationsOf(host, name);
  if (GenerationStatus prepared = generations.prepare(); !prepared.ok()) {
    cannotLock(name, prepared.failure().text());
  }
  GenerationResult<SetLockAttempt> attempt = generations.tryLock(holder);
  if (!attempt.ok()) cannotLock(name, attempt.failure().text());
  // An attempt that succeeds without a lock means another holder has it; a failed attempt was
  // handled above as a lock that cannot be had.
  if (!attempt.value().lock) {
    throw Refusal(name.text + ": " + attempt.value().holderName + " holds the set's lock (" +
                      generations.set().lockPath() + "); try again when it has ended",
                  "");
  }
  HeldSet held;
  // The lock is moved into the result before settling, so it is held throughout; if settle throws,
  // it is destroyed with `held`.
  held.lock = std::move(attempt.value().lock);
  held.warnings = settle(name, generations);
  return held;
}

std::vector<std::string> settleSet(HostFileSystem& host, const SetName& name) {
  SetGenerations generations = generationsOf(host, name);
  GenerationResult<bool> unfinished = generations.replacementUnfinished();
  // Where the host cannot even look (a directory it cannot search), the
  // command's own reading of the set says what is wrong.
  if (!unfinished.ok() || !unfinished.value()) return {};
  // settle asks again under the lock, so a replacement another process finished in the meantime
  // gives no warnings. The HeldSet is a temporary, and its lock goes at the end of this statement.
  return lockSet(host, name, LockHolder::Acctset).warnings;
}

}  // namespace closeout::acctset
