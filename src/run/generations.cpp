#include "run/generations.h"

#include "books/account_files.h"
#include "books/close_out_rules.h"

namespace closeout {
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
    valid = kept <= kMostKept;  // also stops the sum before it could overflow
  }
  if (valid) {
    setting.kept = kept;
  } else {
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

void CloseOutGenerations::lockSet(const std::string& keyPath) {
  if (keyPath.ends_with(kKeyExtension)) {
    setName_ = keyPath.substr(0, keyPath.size() - kKeyExtension.size());
  }
  SetGenerations set(host_, SetLocation::of(keyPath, ""));
  if (GenerationResult<bool> prepared = set.prepare(); !prepared.ok()) {
    warn(prepared.problem(), "the close-out goes on unlocked and without a generation");
    return;
  }
  GenerationResult<SetLockAttempt> attempt = set.tryLock();
  if (!attempt.ok()) {
    warn(attempt.problem(), "the close-out goes on unlocked and without a generation");
    return;
  }
  if (!attempt.value().lock) {
    diagnostics_.waitingForLock(set.set().lockPath(), attempt.value().holder);
    GenerationResult<std::unique_ptr<HostLock>> lock = set.waitForLock();
    diagnostics_.lockWaitEnded();
    if (!lock.ok()) {
      warn(lock.problem(), "the close-out goes on unlocked and without a generation");
      return;
    }
    lock_ = std::move(lock.value());
  } else {
    lock_ = std::move(attempt.value().lock);
  }
  set_.emplace(std::move(set));
}

void CloseOutGenerations::beforeFirstWrite(const RunState& state, const std::string& keyPath,
                                           const std::string& agePath) {
  if (!set_ || kept_ == 0) return;
  SetGenerations set(host_, SetLocation::of(keyPath, agePath));
  constexpr std::string_view kWithout = "the close-out goes on without one";

  GenerationResult<std::vector<KeptGeneration>> generations = set.kept();
  if (!generations.ok()) {
    warn(generations.problem(), kWithout);
    return;
  }
  // A close-out that stopped part way: its generation holds the books before it.
  if (!generations.value().empty() && !generations.value().front().committed) {
    const int newest = generations.value().front().number;
    GenerationResult<GenerationRecord> record = set.record(newest);
    if (record.ok() && record.value().origin == GenerationOrigin::CloseOut) {
      GenerationResult<bool> sound = set.sound(newest);
      GenerationResult<bool> holds = set.booksHoldPartOfCloseOut(newest);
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
  record.before = {state.periodAsRead, state.closeOutFlag};
  record.after = {nextPeriod(periodOfRollUp(state.periodAsRead)),
                  static_cast<std::uint8_t>(kCloseOutDone[0])};
  GenerationResult<GenerationRecord> saved = set.save(record);
  if (!saved.ok()) {
    warn(saved.problem(), "no generation saved; the close-out goes on without one");
    return;
  }
  saved_ = saved.value().number;
  set_.emplace(std::move(set));
}

void CloseOutGenerations::afterCommit() {
  if (!set_ || kept_ == 0) return;
  std::vector<int> spared;
  if (saved_ != 0) {
    if (GenerationResult<bool> marked = set_->markCommitted(saved_); !marked.ok()) {
      warn(marked.problem(), "the close-out is done");
    }
    spared.push_back(saved_);
  }
  if (GenerationResult<bool> pruned = set_->prune(kept_, spared); !pruned.ok()) {
    warn(pruned.problem(), "the close-out is done; they are removed after the next one");
  }
}

}  // namespace closeout
