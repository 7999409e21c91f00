// Account sets named on the command line, read whole and written whole.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "books/account_set.h"
#include "books/file_pair.h"
#include "files/run_error.h"
#include "host/host_file_system.h"

namespace closeout::acctset {

// Bad input: a message naming the file (and the record and field where there is
// one) for standard error; the command writes nothing and ends with status 2.
// acctset raises it at its edge, where it reads what it is given (a set, a
// description, the host's answers about them); a RunError the books' reading and
// writing raise (books/account_set.h) is turned into one where acctset calls them.
// A command that fails after it made files it could not delete again carries a
// warning for each, told before the message.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  InputError(const std::string& message, std::vector<std::string> warnings)
      : std::runtime_error(message), warnings_(std::move(warnings)) {}
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  std::vector<std::string> warnings_;
};

// A value taken from the input, for a message: in double quotes, bytes outside
// printable ASCII escaped (fields.h, quotedText), and cut after its first
// kMessageValueBytes bytes with "..." and its whole length.
inline constexpr std::size_t kMessageValueBytes = 40;
std::string messageValue(std::string_view text);

// A message as it may reach a terminal: every byte outside printable ASCII but
// the line feed written as \xNN.
std::string printableMessage(std::string_view text);

// A set as the command line names it, [DIR/]BASE: DIR/BASE.KEY and DIR/BASE.AGE.
struct SetName {
  std::string text;
  AccountSetPaths paths;
};

SetName setName(std::string_view text);

// The set a command line names. A path that names an existing file of a set is
// that set: DIR/BASE.KEY or DIR/BASE.AGE is the set DIR/BASE (BASE may be empty:
// the files a blank base name gives the close-out), and a file whose name has an
// extension other than those two, with neither DIR/NAME.KEY nor DIR/NAME.AGE
// beside it, is the one file of a set whose KEY and AGE names lead to one file
// (the close-out's names for a base name of eleven characters or more), as is
// DIR/BASE.KEY (or .AGE) with neither the set's other file beside it nor
// generations of the set DIR/BASE but generations of that one file (the
// close-out's names for a base name "BASE.KEY"). Any other
// text is DIR/BASE as setName takes it. A directory that is not there is an
// InputError ("DIR: no such directory"), as is one that is a file; a look-up the
// host cannot answer leaves the text as DIR/BASE, for the command's own open to
// tell.
SetName namedSet(HostFileSystem& host, std::string_view text);

// The one description of a host failure: "PATH: no such file" for a file that
// is not there to open, otherwise "PATH: cannot OPERATION: what the host said";
// fallbackPath stands for a failure that names no path.
std::string describeHostFailure(const HostFailure& failure, std::string_view fallbackPath);

// "PATH: what the host said" for a failure of the books layer, or "PATH: the
// error's text" for one the books found themselves.
std::string describeFailure(const RunError& failure, std::string_view fallbackPath);

// Whether a directory is at path; a host that cannot tell is an InputError.
bool isDirectory(HostFileSystem& host, const std::string& path);

// Both files of the set; a missing file, a file longer than the format's largest
// (largestFileLength) or a host failure is an InputError.
AccountSet loadSet(HostFileSystem& host, const SetName& name);
// Fails as loadSet would, but reads no more of the files than their headers.
void checkSetFiles(HostFileSystem& host, const SetName& name);

// When the later of the set's two files was last written, in seconds since
// 1970-01-01 00:00 UTC; none where the host cannot tell.
std::optional<std::int64_t> booksChangedAt(HostFileSystem& host, const SetName& name);

// "DIR/BASE.KEY and DIR/BASE.AGE".
std::string bothFiles(const SetName& name);

// "FAILURE; nothing was <done>: DIR/BASE.KEY and DIR/BASE.AGE are as they were".
std::string nothingChangedText(const HostFailure& failure, const SetName& name,
                               std::string_view done);

// A warning for each file left behind, "PATH: cannot delete: TEXT (STATE)":
// STATE says what the books are ("DIR/BASE.KEY and DIR/BASE.AGE are the new
// files").
std::vector<std::string> leftBehindWarnings(const std::vector<HostFailure>& leftBehind,
                                            const SetName& name, std::string_view state);

// What a replacement of the set's two files that did not go through (unchanged
// or mixed, books/file_pair.h) says: the failure, then "nothing was <done>: ..."
// when neither name changed; when the pair is left mixed, also the undo's failure
// and what each name now gives (`newKey` for the KEY name, `oldAge` for the AGE
// name) and where the KEY name's old file (`oldKey`) is kept.
struct PairWords {
  std::string_view done;    // "replaced", "restored"
  std::string_view newKey;  // "the new file"
  std::string_view oldAge;  // "the old one"
  std::string_view oldKey;  // "the old"
};
std::string pairNotReplacedText(const PairNotReplaced& outcome, const SetName& name,
                                const PairWords& words);
// What the names give after it: "DIR/BASE.KEY and DIR/BASE.AGE are as they
// were", or for a mixed pair "DIR/BASE.KEY is <newKey> and DIR/BASE.AGE <oldAge>".
std::string pairStateText(const PairNotReplaced& outcome, const SetName& name,
                          const PairWords& words);
// "; the replacement is on record in RECORD, and the next ... completes it": a
// pair left mixed whose replacement was kept on record (books/file_pair.h).
std::string onRecordText(const SetName& name);

// Writes both files, each new under a fresh name of its own beside its file,
// then gives both their names together (books/file_pair.h), so that a failure
// leaves no file half written and the set either new or as it was; the new
// files are deleted on any failure. Refuses a name the run would not open as
// this set, and to replace an existing file unless `replace` is set. Returns
// warnings: the set is made, but something after it failed (an old file left).
// With `replace`, the caller holds the set's lock (set_lock.h): the
// replacement is kept on record in the set's directory of generations.
std::vector<std::string> saveSet(HostFileSystem& host, const SetName& name, const AccountSet& set,
                                 bool replace);
// The checks saveSet makes before it writes anything, for a caller that takes
// the set's lock in between: an InputError when the set cannot be made there.
void checkNewSet(HostFileSystem& host, const SetName& name, bool replace);

}  // namespace closeout::acctset
