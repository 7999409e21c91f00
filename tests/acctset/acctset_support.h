// Running build/acctset on real files in a scratch directory.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "books/account_set.h"
#include "support/file_fixture.h"
#include "support/temp_dir.h"

namespace closeout::testing {

struct AcctsetResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// build/acctset with the arguments; standard output to a file (not a terminal).
AcctsetResult runAcctset(const std::vector<std::string>& arguments);

// Writes the set as BASE.KEY and BASE.AGE through the host's file system, each
// file exactly as long as the set says.
void writeSet(const std::filesystem::path& directory, std::string_view baseName,
              const AccountSet& set);

// The names of the files in a directory, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& directory);

// Every path under the directory with what it holds: a file's bytes, "directory",
// or "link TARGET".
std::map<std::string, std::string> listing(const std::filesystem::path& root);

// A lock held by a process of its own, which takes it through the host's own call
// and keeps it until the holder is destroyed.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& lock);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

std::string readText(const std::filesystem::path& path);

// A set of one account on bucket record 3, with two bucket records.
AccountSet oneAccountSet();

// A message with each fresh name beside a file (".tmp-" and 12 random letters
// and digits) written ".tmp-*".
std::string withoutFreshNames(const std::string& message);

// A description of an empty AGE file and a KEY file of the accounts given (a
// JSON array's members), and one of an empty KEY file and those buckets.
std::string describedAccounts(const std::string& accounts);
std::string describedBuckets(const std::string& buckets);

// The message a description read as "d.json" is refused with, or "" when it
// is taken.
std::string refusalOf(const std::string& description);
void writeText(const std::filesystem::path& path, std::string_view text);

}  // namespace closeout::testing
