/*
 * Turns a name from the command line into the two paths of a set, then checks, reads or writes
 * that set through the host. namedSet decides which files a text means; loadSet and checkSetFiles
 * open them, and saveSet replaces them after checkNewSet has passed. A RunError from the books
 * layer is caught here and leaves as an InputError, worded by describeFailure. The text helpers
 * build on one another, so that a replacement that fails and the warnings with it describe the
 * pair in the same words.
 */
#include "set_files.h"

#include <algorithm>
#include <memory>

#include "books/file_pair.h"
#include "books/generations.h"
#include "books/set_file_reader.h"
#include "fields.h"
#include "files/host_errors.h"
#include "host/host_path.h"
#include "host/shown_bytes.h"
#include "run_names.h"
#include "staged_files.h"

namespace closeout::acctset {
namespace {

// A file of exactly the largest length passes; one byte more is refused.
void checkLength(const std::string& path, std::uint64_t length, std::uint16_t recordLength) {
  const std::uint64_t largest = largestFileLength(recordLength);
  if (length <= largest) return;
  throw InputError(path + ": " + std::to_string(length) +
                   " bytes, more than an account file holds (" + std::to_string(largest) +
                   " bytes: " + std::to_string(kLastRecordNumber) + " records of " +
                   std::to_string(recordLength) + " bytes and a block)");
}

}  // namespace

// The cut is made on the raw bytes, before quotedText escapes them, so no escape is split and the
// shown part can be longer than 40 characters. A text of 40 bytes is shown whole; one of 41 is
// cut.
std::string messageValue(std::string_view text) {
  if (text.size() <= kMessageValueBytes) return quotedText(text);
  std::string shown = quotedText(text.substr(0, kMessageValueBytes));
  // Inserting before the last character keeps the dots inside the closing quote. Fifty plain
  // letters come out as the first 40 and the dots in quotes, then " (50 bytes)".
  shown.insert(shown.size() - 1, "...");
  return shown + " (" + std::to_string(text.size()) + " bytes)";
}

std::string printableMessage(std::string_view text) {
  return shownBytes(text, kPrintableAscii.withAlsoAsIs("\n"));
}

// Works on the text alone and asks the host nothing. The extensions are appended to whatever is
// given, so "A.KEY" would become "A.KEY.KEY"; namedSet strips an extension first where that is
// meant.
SetName setName(std::string_view text) {
  SetName name{std::string(text), {}};
  name.paths.key = name.text + std::string(kKeyExtension);
  name.paths.age = name.text + std::string(kAgeExtension);
  return name;
}

namespace {

// Whether a file (not a directory) is at the path; false when the host cannot tell.
bool fileThere(HostFileSystem& host, const std::string& path) {
  // Both look-ups must give a definite answer. A host failure in either counts as no file, which
  // sends namedSet to its plain reading of the name.
  const HostResult<bool> there = host.exists(path);
  if (!there.ok() || !there.value()) return false;
  const HostResult<bool> directory = host.isDirectory(path);
  return directory.ok() && !directory.value();
}

// The directory a set is named in must be there.
void checkDirectory(HostFileSystem& host, std::string_view text) {
  // A look-up that fails is passed over here, so that the error comes from the later open, which
  // can say what went wrong.
  const std::string directory(directoryOf(text));
  const HostResult<bool> there = host.exists(directory);
  if (!there.ok()) return;
  if (!there.value()) throw InputError(directory + ": no such directory");
  const HostResult<bool> isFolder = host.isDirectory(directory);
  if (isFolder.ok() && !isFolder.value()) throw InputError(directory + ": not a directory");
}

// Whether a directory of generations is kept for the set; false when the host
// cannot tell.
bool generationsKept(HostFileSystem& host, const SetLocation& set) {
  const HostResult<bool> kept = host.isDirectory(set.setDirectory());
  return kept.ok() && kept.value();
}

}  // namespace

SetName namedSet(HostFileSystem& host, std::string_view text) {
  checkDirectory(host, text);
  const std::string path(text);
  // The special readings below need a file at exactly the path given. Without one, even a text
  // ending in an extension is taken as a base name.
  if (!fileThere(host, path)) return setName(text);
  for (const std::string_view extension : {kKeyExtension, kAgeExtension}) {
    if (!text.ends_with(extension)) continue;
    SetName pair = setName(text.substr(0, text.size() - extension.size()));
    // BASE.KEY without BASE.AGE beside it, whose generations are kept for a set
    // of that one file (the close-out's names for a base name "BASE.KEY") and
    // none for the set BASE, is that one file's set.
    const std::string& other = extension == kKeyExtension ? pair.paths.age : pair.paths.key;
    // All three conditions are needed. If the other file exists, or generations are kept for the
    // pair, the name means the ordinary set; if neither place has generations, it is also the
    // ordinary set, and the absent file is reported when the set is opened.
    if (!fileThere(host, other) && generationsKept(host, SetLocation::of(path, path)) &&
        !generationsKept(host, SetLocation::of(pair.paths.key, pair.paths.age))) {
      // One path in both places is how a set of a single file is expressed, here and at the end of
      // the function.
      return SetName{path, {path, path}};
    }
    return pair;
  }
  const std::string_view name = nameOf(text);
  const std::size_t dot = name.rfind('.');
  // A name without a usable extension, such as "BOOKS", ".BOOKS" or "BOOKS.", is a plain base name
  // even though a file of that name exists.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return setName(text);
  SetName usual = setName(text);
  // For "A.B", an existing A.B.KEY or A.B.AGE wins over the file A.B itself.
  if (fileThere(host, usual.paths.key) || fileThere(host, usual.paths.age)) return usual;
  return SetName{path, {path, path}};
}

std::optional<std::int64_t> booksChangedAt(HostFileSystem& host, const SetName& name) {
  std::optional<std::int64_t> latest;
  for (const std::string& path : {name.paths.key, name.paths.age}) {
    HostResult<std::optional<std::int64_t>> written = host.lastWritten(path);
    // One unanswered file voids the result, since the time of the other alone could be the earlier
    // of the two.
    if (!written.ok() || !written.value()) return std::nullopt;
    // value_or lets the first file's time stand in for a missing maximum: times 100 and 250 give
    // 100, then 250.
    latest = std::max(latest.value_or(*written.value()), *written.value());
  }
  return latest;
}

std::string bothFiles(const SetName& name) { return name.paths.key + " and " + name.paths.age; }

std::string nothingChangedText(const HostFailure& failure, const SetName& name,
                               std::string_view done) {
  return describeHostFailure(failure, name.text) + "; nothing was " + std::string(done) + ": " +
         bothFiles(name) + " are as they were";
}

// Starts with a semicolon because it is appended to the text of pairNotReplacedText.
std::string onRecordText(const SetName& name) {
  return "; the replacement is on record in " +
         SetLocation::of(name.paths.key, name.paths.age).replacementPath() +
         ", and the next acctset command or close-out of the set completes it";
}

std::vector<std::string> leftBehindWarnings(const std::vector<HostFailure>& leftBehind,
                                            const SetName& name, std::string_view state) {
  std::vector<std::string> warnings;
  warnings.reserve(leftBehind.size());
  for (const HostFailure& left : leftBehind) {
    warnings.push_back(describeHostFailure(left, name.text) + " (" + std::string(state) + ")");
  }
  return warnings;
}

std::string pairStateText(const PairNotReplaced& outcome, const SetName& name,
                          const PairWords& words) {
  // `mixed` is set when the KEY name already gives the new file and could not be put back, while
  // the AGE name still gives the old one. Unset, neither name changed.
  if (!outcome.mixed) return bothFiles(name) + " are as they were";
  return name.paths.key + " is " + std::string(words.newKey) + " and " + name.paths.age + " " +
         std::string(words.oldAge);
}

std::string pairNotReplacedText(const PairNotReplaced& outcome, const SetName& name,
                                const PairWords& words) {
  if (!outcome.mixed) return nothingChangedText(outcome.failure, name, words.done);
  const std::string failed = describeHostFailure(outcome.failure, name.text);
  const HostFailure& undo = outcome.mixed->undoFailure;
  // Two failures are told here: the one that stopped the replacement, then the one that stopped
  // its undo. The second is worded without describeHostFailure because the sentence already names
  // the KEY path.
  std::string text = failed + "; and " + name.paths.key + " could not be put back (cannot " +
                     hostOperationName(undo.operation) + ": " + hostFailureText(undo) +
                     "): " + pairStateText(outcome, name, words);
  if (!outcome.mixed->keptOldFirst.empty()) {
    text += "; " + std::string(words.oldKey) + " " + name.paths.key + " is kept as " +
            outcome.mixed->keptOldFirst;
  }
  return text;
}

std::string describeHostFailure(const HostFailure& failure, std::string_view fallbackPath) {
  std::string text(failure.path.empty() ? fallbackPath : std::string_view(failure.path));
  text += ": ";
  // Both the operation and the kind must match. A file found missing while, say, being deleted
  // keeps the "cannot ..." form, which names the operation.
  if (failure.operation == HostOperation::Open && failure.kind == HostFailureKind::NotFound) {
    return text + "no such file";
  }
  // This kind describes what the path is, so it reads "is ..." and names no operation.
  if (failure.kind == HostFailureKind::NotRegular) return text + "is " + hostFailureText(failure);
  return text + "cannot " + hostOperationName(failure.operation) + ": " + hostFailureText(failure);
}

std::string describeFailure(const RunError& failure, std::string_view fallbackPath) {
  // A failure with a host cause names the host's own path where it has one. Without a cause, the
  // message carries fallbackPath, which the callers here give as the set's name and not one of its
  // files.
  if (failure.cause()) return describeHostFailure(*failure.cause(), fallbackPath);
  return std::string(fallbackPath) + ": " + std::string(errorText(failure.number()));
}

// Unlike fileThere, this throws when the host cannot answer, because its callers are about to use
// the path.
bool isDirectory(HostFileSystem& host, const std::string& path) {
  HostResult<bool> directory = host.isDirectory(path);
  if (!directory.ok()) throw InputError(describeHostFailure(directory.failure(), path));
  return directory.value();
}

// Directories are ruled out first so that they get their own message instead of a failed open.
// Both files are opened before either length is judged, so a missing AGE file is reported ahead of
// an overlong KEY file.
void checkSetFiles(HostFileSystem& host, const SetName& name) {
  for (const std::string* path : {&name.paths.key, &name.paths.age}) {
    if (isDirectory(host, *path)) throw InputError(*path + ": is a directory, not an account file");
  }
  std::uint64_t keyLength = 0;
  std::uint64_t ageLength = 0;
  try {
    KeyFileReader key(host, name.paths.key);
    AgeFileReader age(host, name.paths.age);
    keyLength = key.length();
    ageLength = age.length();
  } catch (const RunError& failure) {
    throw InputError(describeFailure(failure, name.text));
  }
  checkLength(name.paths.key, keyLength, kKeyRecordLength);
  checkLength(name.paths.age, ageLength, kAgeRecordLength);
}

AccountSet loadSet(HostFileSystem& host, const SetName& name) {
  for (const std::string* path : {&name.paths.key, &name.paths.age}) {
    if (isDirectory(host, *path)) throw InputError(*path + ": is a directory, not an account file");
  }
  AccountSet set;
  try {
    set = readAccountSet(host, name.paths);
  } catch (const RunError& failure) {
    throw InputError(describeFailure(failure, name.text));
  }
  // A length that is absent counts as 0 and passes.
  checkLength(name.paths.key, set.key.length.value_or(0), kKeyRecordLength);
  checkLength(name.paths.age, set.age.length.value_or(0), kAgeRecordLength);
  return set;
}

// Goes from the name to the directory to the files, and throws at the first check that fails. It
// writes nothing, so it can be run before the lock is taken and again by saveSet.
void checkNewSet(HostFileSystem& host, const SetName& name, bool replace) {
  const PathParts given = splitPath(name.text);
  const std::string directory(given.directory);
  if (given.name.empty()) {
    throw InputError(name.text + ": names no set: the base name is empty ([DIR/]BASE)");
  }
  if (!isDirectory(host, directory))
    throw InputError(name.text + ": " + directory + " is not a directory");
  if (const std::optional<std::string> note = runNameNote(name)) {
    throw InputError(name.text + ": not made: " + *note);
  }
  for (const std::string* path : {&name.paths.key, &name.paths.age}) {
    // Without `replace`, either file existing is enough to refuse, so half a set is not filled in.
    // With it, the host is asked whether each path can be replaced.
    if (!replace) {
      HostResult<bool> exists = host.exists(*path);
      if (!exists.ok()) throw InputError(describeHostFailure(exists.failure(), *path));
      if (exists.value()) throw InputError(*path + ": exists already (--force replaces it)");
    } else if (HostStatus replaceable = host.checkReplaceable(*path); !replaceable.ok()) {
      throw InputError(describeHostFailure(replaceable.failure(), *path) + "; nothing was written");
    }
  }
}

std::vector<std::string> saveSet(HostFileSystem& host, const SetName& name, const AccountSet& set,
                                 bool replace) {
  // Repeated even for a caller that has made these checks already, since the files may have
  // changed while it took the lock.
  checkNewSet(host, name, replace);

  StagedFiles written(host);
  FileReplacement key;
  FileReplacement age;
  key.to = name.paths.key;
  age.to = name.paths.age;
  const std::string asTheyWere = bothFiles(name) + " are as they were";
  try {
    // Each write returns the fresh name it used, which becomes the source of the later
    // replacement. The set's own names are untouched until both writes have succeeded.
    key.from = written.write(name.paths.key, set.key);
    age.from = written.write(name.paths.age, set.age);
  } catch (const RunError& failure) {
    // When the AGE write fails, the KEY file already staged is discarded too. Files that could not
    // be deleted travel with the error as warnings.
    throw InputError(describeFailure(failure, name.text) + "; nothing was replaced",
                     leftBehindWarnings(written.discard(), name, asTheyWere));
  }
  // Past this point the staged files are the replacement's to deal with, and leftovers are
  // reported through its outcome instead of discard().
  written.handOver();
  // A set replaced is replaced on record, so that a replacement stopped part
  // way is settled by the next command or close-out; the caller holds the lock.
  const PairOutcome outcome =
      replace ? SetGenerations(host, SetLocation::of(name.paths.key, name.paths.age))
                    .replaceFiles(key, age, true, 0)
              : replaceFilePair(host, key, age, false);
  if (!outcome.ok()) {
    const PairNotReplaced& failed = outcome.failure();
    const PairWords words{"replaced", "the new file", "the old one", "the old"};
    std::vector<std::string> warnings =
        leftBehindWarnings(failed.leftBehind, name, pairStateText(failed, name, words));
    // A file can appear between checkNewSet and the replacement. It then gets the same message as
    // if the check had found it.
    if (!failed.mixed && failed.failure.kind == HostFailureKind::Exists && !replace) {
      throw InputError(failed.failure.path + ": exists already (--force replaces it)",
                       std::move(warnings));
    }
    std::string text = pairNotReplacedText(failed, name, words);
    // Only the replacement through SetGenerations is kept on record, so a mixed pair made without
    // `replace` gets no promise of completion.
    if (failed.mixed && replace) text += onRecordText(name);
    throw InputError(text, std::move(warnings));
  }
  // The set is in place by now, so leftovers are returned as warnings and not thrown.
  return leftBehindWarnings(outcome.value().leftBehind, name,
                            bothFiles(name) + " are the new files");
}

}  // namespace closeout::acctset
