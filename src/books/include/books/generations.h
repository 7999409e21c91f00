// The generations of an account set: the set's files as they were before each
// close-out (or restore), kept beside the books so that a close-out can be
// undone. Nothing here raises but memory that runs out (std::bad_alloc): every
// host failure comes back as a GenerationProblem, and the caller decides what it
// means (the run warns and goes on; acctset refuses).
//
// In the books' directory:
//   .closeout/                    made by the first close-out for its user alone;
//                                 who may own it and what is in it: prepare()
//   .closeout/BASE/               BASE: the KEY file's host name without ".KEY"
//   .closeout/BASE/lock           the set's lock: a close-out, acctset make --force
//                                 and acctset restore hold it
//   .closeout/BASE/N/             generation N (1, 2, 3 ...: one more than the
//                                 highest kept): the set's files under their host
//                                 names (one file when KEY and AGE are one), and
//   .closeout/BASE/N/GENERATION   its record, below
//   .closeout/BASE/N/COMMITTED    there once the close-out it was saved for has
//                                 passed its commit point (or the restore is done)
//   .closeout/BASE/.new           a generation being saved, renamed to N when whole
//   .closeout/BASE/replacing      the record of a replacement of the set's files
//                                 not yet finished (books/file_pair.h)
//   .closeout/BASE/.gone-N        generation N being removed
// Names other than these are left alone. A generation is saved whole or not at
// all: its files are copied into .new by the host, flushed, the record written and
// flushed, .new renamed to N and the directory flushed.
//
// GENERATION is the record of books/generation_record.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "books/digest.h"
#include "books/file_pair.h"
#include "books/generation_record.h"
#include "host/host_file_system.h"
#include "host/result.h"

namespace closeout {

namespace generation_layout {
class Problems;
}

inline constexpr std::string_view kGenerationsDirectory = ".closeout";
inline constexpr int kDefaultGenerationsKept = 4;

// What went wrong with a generation: what was being done, and either the host's
// failure or, where no host call failed, the reason in words.
struct GenerationProblem {
  std::string doing;
  std::string reason;
  std::optional<HostFailure> cause;

  // "DOING: (PATH): OPERATION: HOST TEXT", or "DOING: REASON".
  std::string text() const;
};

// A call on generations that gives a value or a problem, and one that only
// succeeds or fails (host/result.h).
template <class T>
using GenerationResult = Result<T, GenerationProblem>;
using GenerationStatus = Status<GenerationProblem>;

// Where a set and its generations are, from the host paths of its two files.
struct SetLocation {
  std::string dataDirectory;           // the books' directory
  std::string baseName;                // BASE
  std::vector<std::string> fileNames;  // the KEY file's, then the AGE file's unless it is the same

  static SetLocation of(const std::string& keyPath, const std::string& agePath);

  std::string bookPath(const std::string& fileName) const;
  std::string setDirectory() const;  // .closeout/BASE in the books' directory
  std::string generationDirectory(int number) const;
  std::string lockPath() const;
  std::string replacementPath() const;
};

// A file of the set as the writes after a save will find it: its length now, and
// how far those writes may reach into it (books/close_out_writes.h).
struct FileReach {
  std::uint64_t length = 0;
  std::uint64_t reach = 0;
};

struct KeptGeneration {
  int number = 0;
  bool committed = false;
};

// What takes the set's lock: a close-out, or one of acctset's commands (the
// ones that replace the books by name, the others as acctset).
enum class LockHolder { CloseOut, AcctsetRestore, AcctsetMake, Acctset };

// The set's lock as tried: held, or held by another process (0 when the host
// cannot tell which) that `holderName` names, e.g. "a close-out (process 4711)",
// "acctset restore (process 4711)"; "process 4711" where what holds it cannot
// be told, "another process" where not even its number can.
struct SetLockAttempt {
  std::unique_ptr<HostLock> lock;
  std::int64_t holder = 0;
  std::string holderName;
};

class SetGenerations {
 public:
  SetGenerations(HostFileSystem& host, SetLocation set) : host_(host), set_(std::move(set)) {}

  const SetLocation& set() const { return set_; }

  // Makes .closeout and .closeout/BASE where they are missing. Refuses to write
  // through either, or to read a generation from a directory in .closeout/BASE,
  // when it is not a directory, is a symbolic link that leads out of the books'
  // directory, or is a directory owned by anyone but the user running and the
  // books' owner, or one that its group or others may write to.
  GenerationStatus prepare();
  // The same checks as prepare(), making nothing: for a command that only reads
  // the generations. A directory that is not there holds nothing to read.
  GenerationStatus lookAtPlace();
  // The set's lock, without waiting; then, where another process holds it,
  // waitForLock. prepare() first.
  // The lock, once held, names `holder` to whoever finds it held.
  GenerationResult<SetLockAttempt> tryLock(LockHolder holder);
  GenerationResult<std::unique_ptr<HostLock>> waitForLock(LockHolder holder);

  // Every kept generation, newest first.
  GenerationResult<std::vector<KeptGeneration>> kept();
  GenerationResult<GenerationRecord> record(int number);
  // Whether each file of the generation has the length and digest its record gives.
  GenerationResult<bool> sound(int number);
  // What is wrong with the generation, in words: its record, or a file of it
  // missing or not of the length and digest its record gives; nullopt for a sound
  // one. Only a failing host call is a problem.
  GenerationResult<std::optional<std::string>> damage(int number);
  // The length and digest of each of the books' files, as a record gives them.
  GenerationResult<std::vector<GenerationFile>> booksFiles();
  // Whether the books' files are exactly these: a missing one or one of another
  // length is not (and is not read).
  GenerationResult<bool> booksAre(const std::vector<GenerationFile>& files);
  // Saves the set's files as generation `record.number` (0: one more than the
  // highest kept), filling in the number and the files; returns the record. A
  // book file longer than an account file holds is not kept. Memory that runs
  // out raises std::bad_alloc, once the generation's part is removed.
  // `writesAfter`, one entry per file of the set: the writes that follow the
  // save (a close-out's), which must find room after it; where the file system
  // of the set's directory has too little for the copies and those writes, no
  // copy is made and the problem says how much each takes. A host that cannot
  // tell its room leaves it to the copy.
  GenerationResult<GenerationRecord> save(GenerationRecord record,
                                          const std::vector<FileReach>& writesAfter = {});
  // Marks the generation committed, recording what its close-out (or restore)
  // left: the books' files at its commit point (none: not recorded).
  GenerationStatus markCommitted(int number, const std::vector<GenerationFile>& left = {});
  // What the committed generation's close-out (or restore) left, as its mark
  // records it; nullopt where the mark records nothing (marks made before they
  // recorded it) or not each of the set's files.
  GenerationResult<std::optional<std::vector<GenerationFile>>> committedLeft(int number);
  // Removes all but the newest `keep` generations, never one in `spared`.
  GenerationStatus prune(int keep, const std::vector<int>& spared);
  // Whether the books hold exactly the state a close-out of the generation that
  // stopped part way leaves (books/close_out_writes.h). False for a set of one file.
  GenerationResult<bool> booksHoldPartOfCloseOut(int number);

  // Whether a replacement of the set's files stopped part way: its record is
  // there. Looking makes nothing.
  GenerationResult<bool> replacementUnfinished();
  // Replaces the set's files by the two new ones (books/file_pair.h), keeping the
  // record in the set's directory; `restoreOf`: the generation a restore saved of
  // the books it replaces (0: none), marked committed once the pair is replaced
  // and removed when it is not. The set's lock held.
  PairOutcome replaceFiles(const FileReplacement& key, const FileReplacement& age, bool replace,
                           int restoreOf);
  // Settles a replacement that stopped part way, the set's lock held: nullopt
  // when there is none. Its restore's generation, if any, is marked committed when
  // the pair is completed, removed when the old pair is put back.
  std::optional<PairRecoveryOutcome> finishReplacement();
  // Removes generation N.
  GenerationStatus remove(int number);
  // Whether the generation is what a restore that did not get to its
  // replacement left: saved by a restore, never marked committed. It holds the
  // books as they still are, and is no generation to go back to.
  GenerationResult<bool> unfinishedRestore(const KeptGeneration& generation);
  // Removes every such generation, the set's lock held; returns their numbers.
  GenerationResult<std::vector<int>> removeUnfinishedRestores();

 private:
  GenerationStatus markRestoreCommitted(int number);
  enum class Making { Missing, None };
  GenerationStatus checkPlace(Making making);
  // Whether the directory is there, made first where `making` says so; a
  // problem when it is no safe place for the books' copies (judgeDirectory).
  GenerationResult<bool> checkDirectory(const std::string& path, Making making);
  // The rule for every directory of the generations: what the path is, as
  // `facts` gives it, followed where it is a link.
  GenerationStatus judgeDirectory(const std::string& path, PathFacts facts,
                                  const generation_layout::Problems& problems);
  // Each numbered generation's directory; numbers that are no directory are
  // left to the listing, which tells them as damaged.
  GenerationStatus checkGenerationDirectories();
  // What the KEY file is, through a link: its owner is the books' owner.
  HostResult<PathFacts> booksFacts();
  // Gives what this process made at `path` to the books' owner when it is
  // another's (root working on a user's books), so that the owner's own
  // close-outs may use it. Where the host refuses (a user who may not give
  // files away) it stays the maker's, which the checks accept.
  GenerationStatus giveToBooksOwner(const std::string& path,
                                    const generation_layout::Problems& problems);
  // The steps of save().
  GenerationStatus checkRoom(const generation_layout::Problems& problems,
                             const std::vector<FileReach>& writesAfter);
  GenerationStatus copyBooks(const std::string& fresh, const generation_layout::Problems& problems,
                             std::vector<std::unique_ptr<HostFile>>& copies);
  GenerationStatus recordCopies(const generation_layout::Problems& problems,
                                const std::vector<std::unique_ptr<HostFile>>& copies,
                                GenerationRecord& record);
  GenerationStatus writeRecord(const std::string& fresh,
                               const generation_layout::Problems& problems,
                               const GenerationRecord& record,
                               std::vector<std::unique_ptr<HostFile>>& files);
  GenerationStatus flushAndName(const std::string& fresh,
                                const generation_layout::Problems& problems, int number,
                                std::vector<std::unique_ptr<HostFile>>& files);
  GenerationStatus removeTree(const std::string& path, const std::string& doing);
  // What is wrong with the file at path, where entry gives what it should be.
  GenerationResult<std::optional<std::string>> mismatch(const std::string& path,
                                                        const GenerationFile& entry);
  GenerationResult<Digest> digestOf(HostFile& file, std::uint64_t length, const std::string& doing);

  HostFileSystem& host_;
  SetLocation set_;
};

}  // namespace closeout
