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
//
// A replacement given a record path survives being killed at any point: before
// its first rename it writes, flushes and names the record (both names, the new
// files' names, the length and digest of each old and new file); it deletes the
// record once both names give their new files and are on stable storage, and
// only then the old files. Whoever comes next and finds the record calls
// finishPairReplacement, which tells from the digests how far it got and
// completes it, or puts the old pair back where a new file is lost.
//
// Nothing here raises: the outcome says what the names give and which host
// failures stopped the replacement or were left behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "books/digest.h"
#include "host/host_file_system.h"
#include "host/result.h"

namespace closeout {

struct FileReplacement {
  std::string from;  // the new file, under its own name
  std::string to;    // the name it is to have
};

// A replacement that went through: both names give the new files and their old
// files are deleted, but for what leftBehind names.
struct PairReplaced {
  // Old files that could not be deleted, a record not removed, and a failure to
  // put the new names on stable storage; the replacement itself stands.
  std::vector<HostFailure> leftBehind;
};

// The first name gives its new file and the second its old one (or none): the
// undo of the first rename failed too.
struct PairMixed {
  HostFailure undoFailure;
  // The first name's old file, kept under its new file's name; empty when the
  // first name had none.
  std::string keptOldFirst;
};

// A replacement that did not go through.
struct PairNotReplaced {
  // What stopped it; a failed rename has the path of the name the file was to have.
  HostFailure failure;
  // nullopt: neither name changed, and the new files are deleted. Set: the pair
  // is left mixed.
  std::optional<PairMixed> mixed;
  // New files (or a record) that could not be deleted once it was given up.
  std::vector<HostFailure> leftBehind;
};

// Replaced, or why not: unchanged or mixed.
using PairOutcome = Result<PairReplaced, PairNotReplaced>;

// With `replace` false, neither name may give a file: one that does fails (a
// Rename failure of the kind Exists on its name) and nothing changes.
// `recordPath` empty: no record is kept. `purpose`: one line of the caller's,
// kept in the record and given back by finishPairReplacement. The record has
// the owner and group of the file at first.to, so that its owner may settle it.
// A record already there is a failure of the kind Exists on it: the
// replacement before is not finished.
PairOutcome replaceFilePair(HostFileSystem& host, const FileReplacement& first,
                            const FileReplacement& second, bool replace,
                            const std::string& recordPath = "", const std::string& purpose = "");

// The length and digest of a file's bytes, or nothing when there is no file.
struct FileState {
  bool present = false;
  std::uint64_t length = 0;
  Digest digest{};
  friend bool operator==(const FileState&, const FileState&) = default;
};
HostResult<FileState> fileStateOf(HostFileSystem& host, const std::string& path);

// What a record names: per name, the file it is to have, and the old and new
// files as they were when the record was written.
struct PairRecordEntry {
  FileReplacement files;
  FileState oldFile;
  FileState newFile;
};
struct PairRecord {
  PairRecordEntry entries[2];
  std::string purpose;
};
std::string pairRecordText(const PairRecord& record);
// nullopt: not a record a replacement writes.
std::optional<PairRecord> parsePairRecord(std::string_view text);

enum class PairRecovery {
  Completed,  // both names give their new files
  PutBack,    // both names give their old files (or none, as before)
  Stuck,      // the files are neither: nothing was changed, the record is kept
};

struct PairRecoveryOutcome {
  PairRecovery state = PairRecovery::Stuck;
  std::string purpose;
  // Stuck: why. Completed, PutBack: a host failure after the pair was settled
  // (a file not deleted, a directory not flushed).
  std::optional<HostFailure> failure;
  std::string reason;
  std::vector<HostFailure> leftBehind;
};

// Settles the replacement whose record is at recordPath: nullopt when there is
// no record. Stuck with `failure` when a host call failed before anything was
// renamed; a record that cannot be read as one is Stuck with a reason.
std::optional<PairRecoveryOutcome> finishPairReplacement(HostFileSystem& host,
                                                         const std::string& recordPath);

}  // namespace closeout
