// Replacing two files together, such as the KEY and AGE files of a set: either
// both names end up giving the new files, or both give what they gave before.
//
// The new files are written beforehand under names of their own in the same
// directories (HostFileSystem::createNew). Every obstacle the host can tell of is
// looked for before the first rename; a name that already gives a file is
// swapped with its new file in one step (HostFileSystem::exchange), a name that
// gives none takes it only while it still gives none (renameNew). When the second
// rename fails the first is undone, so the pair is as it was; only when that undo
// fails too is the pair left mixed, and the outcome says so.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_file_system.h"

namespace closeout {

struct FileReplacement {
  std::string from;  // the new file, under its own name
  std::string to;    // the name it is to have
};

enum class PairState {
  // Both names give the new files; their old files are deleted (see leftBehind).
  Replaced,
  // Neither name changed; the new files are deleted.
  Unchanged,
  // The first name gives its new file and the second its old one (or none);
  // the first name's old file, if it had one, is kept as keptOldFirst.
  Mixed,
};

struct PairOutcome {
  PairState state = PairState::Unchanged;
  // What stopped the replacement (Unchanged, Mixed); a failed rename has the
  // path of the name the file was to have.
  std::optional<HostFailure> failure;
  // Mixed: the failure of the undo of the first rename.
  std::optional<HostFailure> undoFailure;
  std::string keptOldFirst;
  // Replaced: old files that could not be deleted, and a failure to put the new
  // names on stable storage; the replacement itself stands.
  std::vector<HostFailure> leftBehind;
};

// With `replace` false, neither name may give a file: one that does fails (a
// Rename failure of the kind Exists on its name) and nothing changes.
PairOutcome replaceFilePair(HostFileSystem& host, const FileReplacement& first,
                            const FileReplacement& second, bool replace);

}  // namespace closeout
