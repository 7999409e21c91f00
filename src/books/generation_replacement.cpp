/*
 * Ties the replacement of the books' files to the generation a restore saved before it. The
 * generation's number travels in the replacement's purpose, so that finishReplacement, perhaps in
 * a later run, can settle the generation along with the files: marked committed when the
 * replacement was completed, removed when the old files were put back. Removing a generation and
 * clearing out restores that never got their mark are done here too. A number of 0 means that no
 * generation belongs to the replacement.
 */
#include <charconv>

#include "books/generations.h"
#include "generation_layout.h"

namespace closeout {

using namespace generation_layout;  // NOLINT(google-build-using-namespace)

namespace {

// Must stay the inverse of restoreOfPurpose: 12 gives "restore saved as 12", which reads back as
// 12.
std::string restorePurpose(int restoreOf) {
  if (restoreOf == 0) return "";
  return std::string(kRestorePurpose) + std::to_string(restoreOf);
}

// The generation a restore saved, from its replacement's purpose; 0 for none.
int restoreOfPurpose(std::string_view purpose) {
  // substr stops at the end of a shorter purpose, so an empty one simply fails to match.
  if (purpose.substr(0, kRestorePurpose.size()) != kRestorePurpose) return 0;
  const std::string_view digits = purpose.substr(kRestorePurpose.size());
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The digits must run to the end and lie in range; otherwise the result is 0 and no generation
  // is marked or removed on the strength of the text.
  if (error != std::errc() || end != digits.data() + digits.size() || number < 1 ||
      number > kHighestGeneration)
    return 0;
  return number;
}

}  // namespace

// A restore leaves the files of the generation it put back: its record says so.
GenerationStatus SetGenerations::markRestoreCommitted(int number) {
  GenerationResult<GenerationRecord> saved = record(number);
  if (!saved.ok()) return saved.failure();
  return markCommitted(number, saved.value().left);
}

GenerationResult<bool> SetGenerations::replacementUnfinished() {
  const std::string path = set_.replacementPath();
  HostResult<PathFacts> facts = host_.inspect(path);
  if (!facts.ok()) {
    // A .closeout that is no directory: no replacement was recorded there.
    if (facts.failure().kind == HostFailureKind::NotFound ||
        facts.failure().kind == HostFailureKind::NotDirectory)
      return false;
    return hostProblem("looking for " + path, facts.failure());
  }
  // Whatever stands at the path counts as unfinished; its content is not read here.
  return facts.value().kind != PathKind::None;
}

PairOutcome SetGenerations::replaceFiles(const FileReplacement& key, const FileReplacement& age,
                                         bool replace, int restoreOf) {
  PairOutcome outcome =
      replaceFilePair(host_, key, age, replace, set_.replacementPath(), restorePurpose(restoreOf));
  // From here on a restore's generation follows the files: marked on success, removed on failure,
  // and left as it is when the failure is mixed.
  if (restoreOf == 0) return outcome;
  if (outcome.ok()) {
    // The files are already replaced, so a mark that fails does not undo the success; it is
    // reported in leftBehind. A problem without a host failure of its own is put as a Create
    // failure on the generation's directory.
    if (GenerationStatus marked = markRestoreCommitted(restoreOf); !marked.ok()) {
      outcome.value().leftBehind.push_back(marked.failure().cause.value_or(
          HostFailure{HostOperation::Create, 0, set_.generationDirectory(restoreOf)}));
    }
  } else if (!outcome.failure().mixed) {
    // Not removed, it is taken for what it is by the next restore (an unfinished one).
    if (GenerationStatus removed = remove(restoreOf); !removed.ok() && removed.failure().cause) {
      PairNotReplaced notReplaced = std::move(outcome).failure();
      notReplaced.leftBehind.push_back(*removed.failure().cause);
      return notReplaced;
    }
  }
  return outcome;
}

std::optional<PairRecoveryOutcome> SetGenerations::finishReplacement() {
  std::optional<PairRecoveryOutcome> settled = finishPairReplacement(host_, set_.replacementPath());
  // With nothing to settle there is no purpose to read either.
  if (!settled) return settled;
  const int restoreOf = restoreOfPurpose(settled->purpose);
  if (restoreOf == 0) return settled;
  // Any state other than Completed or PutBack leaves the generation untouched.
  if (settled->state == PairRecovery::Completed) {
    if (GenerationStatus marked = markRestoreCommitted(restoreOf);
        !marked.ok() && marked.failure().cause) {
      settled->leftBehind.push_back(*marked.failure().cause);
    }
  } else if (settled->state == PairRecovery::PutBack) {
    if (GenerationStatus removed = remove(restoreOf); !removed.ok() && removed.failure().cause) {
      settled->leftBehind.push_back(*removed.failure().cause);
    }
  }
  return settled;
}

GenerationStatus SetGenerations::remove(int number) {
  const std::string directory = set_.setDirectory();
  const std::string doing = "removing generation " + std::to_string(number) + " in " + directory;
  // Generation 12 becomes ".gone-12", which generationNumberOf does not take for a number. If a
  // later step fails, prune finds the remains by this prefix.
  const std::string gone = joinPath(directory, std::string(kGonePrefix) + std::to_string(number));
  // Renamed first, so that a generation removed in part is never taken for one.
  if (HostStatus renamed = host_.rename(set_.generationDirectory(number), gone); !renamed.ok()) {
    return hostProblem(doing, renamed.failure());
  }
  GenerationStatus removed = removeTree(gone, doing);
  if (!removed.ok()) return removed;
  // Makes the rename and the removal last through a power cut.
  if (HostStatus flushed = host_.flushDirectory(directory); !flushed.ok())
    return hostProblem(doing, flushed.failure());
  return {};
}

GenerationResult<bool> SetGenerations::unfinishedRestore(const KeptGeneration& generation) {
  if (generation.committed) return false;
  GenerationResult<GenerationRecord> saved = record(generation.number);
  // A record that cannot be read is the listing's and the restore's to report.
  if (!saved.ok()) return false;
  return saved.value().origin == GenerationOrigin::Restore;
}

// Settle any recorded replacement first: finishReplacement needs the record of its restore's
// generation to mark it, and that generation, still uncommitted, would be removed here.
GenerationResult<std::vector<int>> SetGenerations::removeUnfinishedRestores() {
  GenerationResult<std::vector<KeptGeneration>> generations = kept();
  if (!generations.ok()) return generations.failure();
  std::vector<int> removed;
  for (const KeptGeneration& generation : generations.value()) {
    GenerationResult<bool> unfinished = unfinishedRestore(generation);
    if (!unfinished.ok()) return unfinished.failure();
    if (!unfinished.value()) continue;
    // The first failure ends the loop; generations already removed stay removed, but their numbers
    // are not returned.
    if (GenerationStatus gone = remove(generation.number); !gone.ok()) return gone.failure();
    removed.push_back(generation.number);
  }
  return removed;
}

}  // namespace closeout
