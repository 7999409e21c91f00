#include "acctset_support.h"

#include <algorithm>
#include <fstream>
#include <sstream>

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

void writeText(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace closeout::testing
