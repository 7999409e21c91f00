// acctset as a command, on real files: names with control and non-ASCII bytes
// in messages, a set in the root directory, a set name through a link to
// itself, a working directory the tool may not search, a page over a file it
// may not read, and the CLOSEOUT_GENERATIONS setting a restore keeps to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "acctset_support.h"
#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/file_bytes.h"
#include "support/process.h"
#include "support/sweep_books.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kEnv = "/usr/bin/env";
constexpr const char* kPrlimit = "/usr/bin/prlimit";

std::string sample() { return std::string(CLOSEOUT_SOURCE_DIR) + "/sample/acme.json"; }

// Runs acctset as root without the capabilities that pass over permissions, so
// that a file's mode holds for it as for its owner, in `directory`.
ProcessResult acctsetWithoutOverride(const std::vector<std::string>& arguments,
                                     const fs::path& directory) {
  std::vector<std::string> all = {"--bounding-set=-dac_override,-dac_read_search", ACCTSET_BINARY};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return runProcess(kSetpriv, all, directory);
}

TEST(Message, ShowsTheBytesOfANameThatATerminalWouldActOn) {
  TempDir dir;
  // A line break is left as it is: the message goes on on the next line.
  const std::string set = (dir / "a\x1b[2J\x7f\xc3\xa9\nb").string();
  const AcctsetResult result = runAcctset({"show", set});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "acctset: " + (dir / "a\\x1b[2J\\x7f\\xc3\\xa9\nb").string() + ".KEY: no such file\n");
}

// The preview's warning on a base name the close-out cannot open names the
// set's file in the same safe form.
TEST(Message, OfAPreviewWarningShowsTheBytesOfTheNameToo) {
  TempDir dir;
  writeSet(dir.path(), "A\x1b[2J", sweepBooks().set());
  const AcctsetResult result = runAcctset({"preview", (dir / "A\x1b[2J").string()});
  const std::string start =
      "acctset: " + (dir / "A\\x1b[2J").string() + ".KEY: warning: the close-out cannot open ";
  EXPECT_EQ(result.err.substr(0, start.size()), start) << result.err;
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
}

// A set's name through a link to itself: make says what the host said when it
// looks for the set, and the link is left as it is.
TEST(MakeInto, ASetFileThatIsALinkToItself) {
  TempDir dir;
  fs::create_symlink("S.KEY", dir / "S.KEY");
  const AcctsetResult result = runAcctset({"make", sample(), (dir / "S").string()});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "acctset: " + (dir / "S.KEY").string() +
                            ": cannot look up: Too many levels of symbolic links\n");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"S.KEY"});
  EXPECT_EQ(fs::read_symlink(dir / "S.KEY"), "S.KEY");
}

// A set in the root directory: its directory is "/", made, shown and previewed
// there, and the preview writes nothing.
class SetAtTheRoot : public ::testing::Test {
 protected:
  SetAtTheRoot() {
    char name[16];
    (void)std::snprintf(name, sizeof name, "/Q%06X", static_cast<unsigned>(::getpid()) & 0xffffffU);
    base_ = name;
  }
  ~SetAtTheRoot() override {
    std::error_code ignored;
    fs::remove(base_ + ".KEY", ignored);
    fs::remove(base_ + ".AGE", ignored);
  }
  std::string base_;
};

TEST_F(SetAtTheRoot, IsMadeShownAndPreviewed) {
  ASSERT_FALSE(fs::exists(base_ + ".KEY"));
  const AcctsetResult made = runAcctset({"make", sample(), base_});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  const std::string key = readText(base_ + ".KEY");
  const std::string age = readText(base_ + ".AGE");
  EXPECT_EQ(key.size(), 768u);
  EXPECT_EQ(age.size(), 1408u);

  const AcctsetResult shown = runAcctset({"show", base_});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind(base_ + ".KEY (768 bytes), " + base_ + ".AGE (1408 bytes)\n", 0), 0u)
      << shown.out.substr(0, 200);

  // The sample is due a close-out: the preview shows what it would change.
  const AcctsetResult previewed = runAcctset({"preview", base_});
  EXPECT_EQ(previewed.status, 0) << previewed.err;
  EXPECT_EQ(previewed.err, "");
  EXPECT_NE(previewed.out.find("KEY record 2, period total: 0 -> 337.74\n"), std::string::npos)
      << previewed.out.substr(0, 400);
  EXPECT_EQ(readText(base_ + ".KEY"), key);
  EXPECT_EQ(readText(base_ + ".AGE"), age);
}

// A working directory the tool may not search: the preview's run finds its
// hand-over files there, so the preview stops at once, saying so.
TEST(Preview, FromADirectoryItMayNotSearch) {
  if (::geteuid() != 0 || !fs::exists(kSetpriv)) GTEST_SKIP() << "needs root and setpriv";
  TempDir dir;
  fs::create_directory(dir / "books");
  ASSERT_EQ(runAcctset({"make", sample(), (dir / "books/ACME").string()}).status, 0);
  fs::create_directory(dir / "closed");
  fs::permissions(dir / "closed", fs::perms::none);
  const ProcessResult result =
      acctsetWithoutOverride({"preview", (dir / "books/ACME").string()}, dir / "closed");
  fs::permissions(dir / "closed", fs::perms::owner_all);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.errors, "acctset: .: cannot look up: Permission denied\n");
  EXPECT_EQ(filesIn(dir / "closed"), std::vector<std::string>{});
}

// A page written over a file the tool may write but not read: it cannot be
// looked at for what it is, and the page takes its name.
TEST(ReportPage, ReplacesAFileItMayNotRead) {
  if (::geteuid() != 0 || !fs::exists(kSetpriv)) GTEST_SKIP() << "needs root and setpriv";
  TempDir dir;
  ASSERT_EQ(runAcctset({"make", sample(), (dir / "ACME").string()}).status, 0);
  writeText(dir / "page.html", "old");
  fs::permissions(dir / "page.html", fs::perms::owner_write);
  const ProcessResult result = acctsetWithoutOverride(
      {"report", "--html", (dir / "page.html").string(), (dir / "ACME").string()}, dir.path());
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  const std::string page = readText(dir / "page.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << page.substr(0, 100);
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"ACME.AGE", "ACME.KEY", "page.html"}));
}

// Memory that runs out while the largest set is shown: the tool says so and
// shows nothing. The address space it may take is enough to start and show the
// sample set (the text goes out as it is made), and not to hold the largest set
// (32766 accounts and their buckets, about 5 MiB).
TEST(Show, SaysSoWhenMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory takes more than the limit";
#endif
#if defined(CLOSEOUT_COVERAGE)
  GTEST_SKIP() << "the instrumented program takes more than the limit to start";
#endif
  if (!fs::exists(kPrlimit)) GTEST_SKIP() << "needs prlimit";
  TempDir dir;
  std::string entries = "{}";
  for (int i = 1; i < 32766; ++i) entries += ",{}";
  writeText(dir / "big.json", R"({"key": {"accounts": [)" + entries +
                                  R"(]}, "age": {"buckets": [)" + entries + "]}}");
  ASSERT_EQ(runAcctset({"make", (dir / "big.json").string(), (dir / "BIG").string()}).status, 0);
  ASSERT_EQ(runAcctset({"make", sample(), (dir / "ACME").string()}).status, 0);
  auto show = [&](const char* set) {
    return runProcess(
        kPrlimit,
        {"--as=" + std::to_string(10 << 20), ACCTSET_BINARY, "show", (dir / set).string()},
        dir.path());
  };
  const ProcessResult small = show("ACME");
  EXPECT_EQ(small.status, 0) << small.errors;
  EXPECT_NE(small.output, "");
  const ProcessResult shown = show("BIG");
  EXPECT_EQ(shown.status, 2);
  EXPECT_EQ(shown.output, "");
  EXPECT_EQ(shown.errors, "acctset: out of memory\n");
}

// CLOSEOUT_GENERATIONS as a restore takes it: a whole number from 0 to 9999, in
// as many digits as given, is how many generations are kept; anything else keeps
// four. Two
// close-outs leave generations 1 and 2; the restore of 2 saves the books it
// replaces as 3 and keeps 2 and 3 whatever the setting.
struct GenerationsSetting {
  const char* name;
  std::optional<std::string> value;  // nullopt: not set
  std::vector<int> left;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const GenerationsSetting& c, std::ostream* out) { *out << c.name; }

const GenerationsSetting kSettings[] = {
    {"NotSet", std::nullopt, {1, 2, 3}},     {"Empty", "", {1, 2, 3}},
    {"OneWithLeadingZeros", "0001", {2, 3}}, {"FiveDigits", "00001", {2, 3}},
    {"ALetterAfter", "1x", {1, 2, 3}},       {"ASign", "+1", {1, 2, 3}},
    {"AboveTheMost", "10000", {1, 2, 3}},    {"ManyDigits", std::string(100000, '9'), {1, 2, 3}},
};

std::vector<int> generationsIn(const fs::path& books) {
  std::vector<int> numbers;
  for (const fs::directory_entry& entry : fs::directory_iterator(books / ".closeout" / "ACME")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos) {
      numbers.push_back(std::stoi(name));
    }
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

class RestoreKeeps : public ::testing::TestWithParam<GenerationsSetting> {};

TEST_P(RestoreKeeps, AsManyGenerationsAsTheSettingSays) {
  CloseOutSite site;
  const AccountSetBuilder books = sweepBooks();
  ChildSetup quiet;
  quiet.standardOutput = site.work() / "screen.txt";
  for (int round = 0; round < 2; ++round) {
    books.write(site.books(), "ACME");
    site.writeHandOffFiles();
    ASSERT_EQ(site.run({{"CLOSEOUT_GENERATIONS", "9"}}, {}, quiet).status, 0);
  }
  ASSERT_EQ(generationsIn(site.books()), (std::vector<int>{1, 2}));

  std::vector<std::string> arguments = {"-u", "CLOSEOUT_GENERATIONS"};
  if (GetParam().value) arguments = {"CLOSEOUT_GENERATIONS=" + *GetParam().value};
  arguments.insert(arguments.end(), {ACCTSET_BINARY, "restore", (site.books() / "ACME").string()});
  const ProcessResult restored = runProcess(kEnv, arguments, site.work());
  ASSERT_EQ(restored.status, 0) << restored.errors;
  EXPECT_EQ(readBytes(site.keyPath()), books.keyFile());
  EXPECT_EQ(generationsIn(site.books()), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(Settings, RestoreKeeps, ::testing::ValuesIn(kSettings),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing
