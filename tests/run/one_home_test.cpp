// Every rule of the books and the run is written once, in the layer that owns
// it: the source tree is searched for each rule's literal, which must stand in
// its home and nowhere else. A second copy, however well meant, fails here; the
// fix is to use the home's name for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace closeout {
namespace {

namespace fs = std::filesystem;

struct Rule {
  const char* what;
  // The rule's literal, as an ECMAScript regular expression over a source file.
  const char* literal;
  // The files under src/ that may hold it; each of them must.
  std::vector<std::string> homes;
  // Copies still being moved to the home by work under way: allowed, not required.
  std::vector<std::string> stillIn = {};
};

// The files each rule's literal is in, src/-relative, comment lines left out.
const std::vector<Rule>& rules() {
  static const std::vector<Rule> kRules = {
      {"the variable of the generations kept",
       R"("CLOSEOUT_GENERATIONS")",
       {"run/include/run/generations.h"}},
      {"the number of generations kept by default",
       R"(GenerationsKept\s*=\s*[1-9]|\bkept\s*=\s*[1-9])",
       {"books/include/books/generations.h"}},
      {"the most generations kept", R"(\b9'?999\b)", {"run/include/run/generations.h"}},
      {"the last record number of a set file, and the 16-bit range of an integer field",
       R"(\b32'?767\b)",
       {"books/include/books/account_set.h", "numbers/mbf_double.cpp"}},
      {"the extensions of the account files",
       R"("\.KEY"|"\.AGE")",
       {"books/include/books/account_files.h"}},
      {"the names of the hand-off files and of the next program",
       R"("FILENAME"|"DISKDRVE"|"KORVAN(\.EXE)?")",
       {"run/include/run/run_files.h"}},
      {"the largest generation number",
       R"(\b999'?999'?999\b)",
       {"books/include/books/generation_record.h"}},
      {"the drive letter of a preview and of a set's run names",
       R"(=\s*'B'|=\s*"B")",
       {"acctset/run_names.h"}},
      {"the hexadecimal digits of shown bytes (numbers keeps its own for the number forms)",
       R"(0123456789abcdef")",
       {"host/shown_bytes.cpp", "numbers/lossless_text.cpp"}},
      {"a byte shown as \\xNN, and a generation's flag read back from that form",
       R"("\\\\x)",
       {"host/shown_bytes.cpp", "books/generation_record.cpp"}},
      {"a directory and a name joined with '/'",
       R"([+]=?\s*"/"|"/"\s*[+]|[+]=?\s*'/'|[^=!]=\s*'/')",
       {"host/host_path.cpp"}},
      {"a path split at its last '/'",
       R"(find_last_of\(\s*('/'|"/"|kSeparator))",
       {"host/host_path.cpp"}},
      {"who may own a directory of the generations, and whether others may write to it",
       R"(\.(ownedByUser|othersMayWrite)\b(?!\s*=[^=]))",
       {"books/generation_lock.cpp"}},
      {"a calendar computed by hand (std::chrono has one)", R"(\b(146097|719468)\b)", {}},
  };
  return kRules;
}

std::string withoutCommentLines(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos && line.compare(start, 2, "//") == 0) continue;
    text += line;
    text += '\n';
  }
  return text;
}

std::set<std::string> filesHolding(const std::regex& literal, const fs::path& sources) {
  std::set<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sources)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    if (std::regex_search(withoutCommentLines(entry.path()), literal)) {
      found.insert(entry.path().lexically_relative(sources).generic_string());
    }
  }
  return found;
}

std::string listed(const std::set<std::string>& files) {
  std::ostringstream out;
  for (const std::string& file : files) out << " " << file;
  return out.str();
}

TEST(OneHome, EveryRuleIsWrittenInItsHomeAlone) {
  const fs::path sources = fs::path(CLOSEOUT_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(sources)) << sources;
  for (const Rule& rule : rules()) {
    SCOPED_TRACE(rule.what);
    const std::set<std::string> found = filesHolding(std::regex(rule.literal), sources);
    for (const std::string& home : rule.homes) {
      EXPECT_EQ(found.count(home), 1U) << "the home " << home << " no longer holds it";
    }
    std::set<std::string> elsewhere = found;
    for (const std::string& home : rule.homes) elsewhere.erase(home);
    for (const std::string& file : rule.stillIn) elsewhere.erase(file);
    EXPECT_TRUE(elsewhere.empty()) << "a second copy, in" << listed(elsewhere);
  }
}

}  // namespace
}  // namespace closeout
