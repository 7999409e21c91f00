#include "acctset_support.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "description.h"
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
  std::sort(names.begin(), names.end());
  return names;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

AccountSet oneAccountSet() {
  AccountSetBuilder builder(" 2", 2, " 3", " 1", "U");
  builder.addAccount(3);
  builder.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  builder.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  return builder.set();
}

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
