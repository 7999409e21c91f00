/*
 * Builds account sets and JSON descriptions for tests of the acctset program, runs its binary, and
 * reads back what it printed and left on disk. The helpers share no state in memory and meet only
 * through paths: one writes files, a run works on them, and a directory listing or a file's text
 * shows the result. LockHolder adds a second process that keeps a lock taken for as long as the
 * object lives.
 */
#include "acctset_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "description/description.h"
#include "set_files.h"
#include "support/account_set.h"

#include "support/terminal_process.h"

namespace closeout::testing {

namespace fs = std::filesystem;

AcctsetResult runAcctset(const std::vector<std::string>& arguments) {
  TempDir scratch;
  const fs::path out = scratch / "stdout";
  std::vector<std::string> argv = {ACCTSET_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessResult result = runProgram(argv, out);
  return {result.status, readText(out), result.output};
}

void writeSet(const fs::path& directory, std::string_view baseName, const AccountSet& set) {
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  const std::string base = (directory / std::string(baseName)).string();
  writeAccountSet(*host, {base + ".KEY", base + ".AGE"}, set);
}

std::vector<std::string> filesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so sorting is what lets a result be compared with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Under `prefix` ("" or "a/b/"): names as they are, no link followed.
bool isSetLock(const fs::path& path) {
  // Matches ".closeout/BOOKS/lock" but not ".closeout/lock": exactly one directory must lie
  // between the two names.
  return path.filename() == "lock" && path.parent_path().parent_path().filename() == ".closeout";
}

void list(const fs::path& directory, const std::string& prefix,
          std::map<std::string, std::string>& entries) {
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const fs::path& path = entry.path();
    const fs::file_status status = fs::symlink_status(path);
    const std::string name = prefix + path.filename().string();
    std::string& what = entries[name];
    // Tested before the directory case, on a status that does not follow links, so a link to a
    // directory is recorded and never descended into.
    if (fs::is_symlink(status)) {
      what = "link " + fs::read_symlink(path).string();
    } else if (fs::is_directory(status)) {
      what = "directory";
      list(path, name + "/", entries);
    } else if (isSetLock(path)) {
      // What it holds names the last process that held the lock, not the books.
      what = "lock";
    } else {
      what = readText(path);
    }
  }
}

}  // namespace

std::map<std::string, std::string> listing(const fs::path& root) {
  std::map<std::string, std::string> entries;
  list(root, "", entries);
  return entries;
}

LockHolder::LockHolder(const fs::path& lock) {
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // Made after the fork, so the lock belongs to the child; it stays in scope until the child
    // exits.
    const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
    HostResult<LockAttempt> held = host->tryLock(lock.string());
    const char taken = held.ok() && held.value().lock ? 'y' : 'n';
    (void)!::write(ready[1], &taken, 1);
    // Blocks until the parent closes its write end. The child closed its own copy of that end
    // above; otherwise end of file would never come.
    char end = 0;
    (void)!::read(release[0], &end, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char taken = 'n';
  // Waits for the child's answer, so the lock is already taken or refused when the constructor
  // returns. A child that dies without answering gives end of file and counts as not held.
  held_ = ::read(ready[0], &taken, 1) == 1 && taken == 'y';
  ::close(ready[0]);
}

LockHolder::~LockHolder() {
  ::close(release_);
  // The pipe must be closed before this wait, or both processes would wait for each other.
  int status = 0;
  (void)::waitpid(pid_, &status, 0);
}

std::string readText(const fs::path& path) {
  // A file that cannot be opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

AccountSet oneAccountSet() {
  AccountSetBuilder builder({.keyHeaderText = " 2",
                             .indexRecordCount = 2,
                             .bucketCountText = " 3",
                             .periodText = " 1",
                             .flagText = "U"});
  // The count 3 is the number of the last bucket record, which this account uses; its amounts 1 to
  // 12 all differ, so a mixed-up slot shows.
  builder.addAccount(3);
  builder.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  builder.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  return builder.set();
}

// For example, "A.KEY.tmp-0a1b2c3d4e5f" becomes "A.KEY.tmp-*".
std::string withoutFreshNames(const std::string& message) {
  return std::regex_replace(message, std::regex(R"(\.tmp-[0-9a-z]{12})"), ".tmp-*");
}

std::string describedAccounts(const std::string& accounts) {
  return R"({"key": {"accounts": [)" + accounts + R"(]}, "age": {}})";
}
std::string describedBuckets(const std::string& buckets) {
  return R"({"key": {}, "age": {"buckets": [)" + buckets + "]}}";
}

std::string refusalOf(const std::string& description) {
  try {
    (void)acctset::setFromDescription(description, "d.json");
  } catch (const acctset::InputError& failure) {
    return failure.what();
  }
  return "";
}

void writeText(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace closeout::testing
