#include "books/file_pair.h"

#include "host/host_path.h"

namespace closeout {
namespace {

// How one name was given its new file, so that it can be undone.
enum class Step { NotYet, Exchanged, Named };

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

HostStatus apply(HostFileSystem& host, Move& move, bool taken) {
  HostStatus status = taken ? host.exchange(move.files.from, move.files.to)
                            : host.renameNew(move.files.from, move.files.to);
  if (status.ok()) move.step = taken ? Step::Exchanged : Step::Named;
  return onTarget(status, move.files);
}

HostStatus undo(HostFileSystem& host, Move& move) {
  HostStatus status = move.step == Step::Exchanged ? host.exchange(move.files.from, move.files.to)
                                                   : host.renameNew(move.files.to, move.files.from);
  if (status.ok()) move.step = Step::NotYet;
  return onTarget(status, move.files);
}

void removeNew(HostFileSystem& host, const FileReplacement& files) {
  (void)host.remove(files.from);
}

PairOutcome unchanged(HostFileSystem& host, const FileReplacement& first,
                      const FileReplacement& second, HostFailure failure) {
  removeNew(host, first);
  removeNew(host, second);
  PairOutcome outcome;
  outcome.state = PairState::Unchanged;
  outcome.failure = std::move(failure);
  return outcome;
}

}  // namespace

PairOutcome replaceFilePair(HostFileSystem& host, const FileReplacement& first,
                            const FileReplacement& second, bool replace) {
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

  Move moves[2] = {Move{first}, Move{second}};
  if (HostStatus status = apply(host, moves[0], taken[0]); !status.ok()) {
    return unchanged(host, first, second, status.failure());
  }
  if (HostStatus status = apply(host, moves[1], taken[1]); !status.ok()) {
    HostStatus undone = undo(host, moves[0]);
    if (undone.ok()) return unchanged(host, first, second, status.failure());
    removeNew(host, second);
    PairOutcome outcome;
    outcome.state = PairState::Mixed;
    outcome.failure = status.failure();
    outcome.undoFailure = undone.failure();
    if (moves[0].step == Step::Exchanged) outcome.keptOldFirst = first.from;
    return outcome;
  }

  PairOutcome outcome;
  outcome.state = PairState::Replaced;
  for (const FileReplacement* files : pair) {
    if (HostStatus synced = host.flushDirectory(std::string(directoryOf(files->to)));
        !synced.ok()) {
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
  return outcome;
}

}  // namespace closeout
