// What the host refuses, on real files: a directory where a file belongs, a path
// through a file, a name too long, a rename onto a directory. Each command ends
// with status 2 and a message naming the path and the reason, and leaves no
// temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "acctset/acctset_support.h"
#include "host/host_file_system.h"
#include "preview.h"
#include "set_files.h"
#include "support/account_set.h"
#include "support/special_files.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

AccountSet oneAccount() { return oneAccountSet(); }

constexpr const char* kDescription =
    R"({"key": {"accounts": [{"bucket record number": 3}]}, "age": {}})";

struct Refusal {
  const char* name;
  // The arguments; "@" at the start of one stands for the scratch directory.
  std::vector<std::string> arguments;
  std::vector<std::string> messageParts;  // "@" likewise
  std::vector<std::string> filesAfter;    // the scratch directory's names afterwards
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// The scratch directory holds d.json, a file "plain", a directory "dir" and the
// set S; S2.KEY is a directory.
const Refusal kRefusals[] = {
    {"MakeFromADirectory",
     {"make", "@/dir", "@/T"},
     {"@/dir: is a directory"},
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
    {"MakeFromAPathThroughAFile",
     {"make", "@/plain/d.json", "@/T"},
     {"@/plain/d.json: cannot open: Not a directory"},
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
    {"ShowADirectory",
     {"show", "@/S2"},
     {"@/S2.KEY: is a directory, not an account file"},
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
    {"CheckThroughAFile",
     {"check", "@/plain/S"},
     {"@/plain: not a directory"},
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
    {"DiffWithADirectory",
     {"diff", "--json", "@/S", "@/S2"},
     {"@/S2.KEY: is a directory"},
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
    {"MakeOverADirectoryWithoutForce",
     {"make", "@/d.json", "@/S2"},
     {"@/S2.KEY: exists already (--force replaces it)"},
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
    {"MakeOverADirectoryWithForce",
     {"make", "--force", "@/d.json", "@/S2"},
     {"@/S2.KEY: cannot rename: Is a directory; nothing was written"},
     // Refused before the set's lock is taken: no .closeout is made.
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
    {"MakeANameTooLong",
     {"make", "@/d.json", "@/" + std::string(300, 'N')},
     {"not made: the close-out's KEY and AGE names"},
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
    {"ShowANameTooLong",
     {"show", "@/" + std::string(300, 'N')},
     {"@/" + std::string(300, 'N') + ".KEY: cannot look up: File name too long"},
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
    {"MakeFromANameTooLong",
     {"make", "@/" + std::string(300, 'N') + ".json", "@/T"},
     {"@/" + std::string(300, 'N') + ".json: cannot look up: File name too long"},
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
    {"MakeThroughAFileWithForce",
     {"make", "--force", "@/d.json", "@/plain/S"},
     {"@/plain: not a directory"},
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
    {"PreviewADirectory",
     {"preview", "@/S2"},
     {"@/S2.KEY: is a directory"},
     {"S.AGE", "S.KEY", "S2.KEY", "d.json", "dir", "plain"}},
};

std::string inScratch(const std::string& text, const fs::path& scratch) {
  return text.rfind('@', 0) == 0 ? scratch.string() + text.substr(1) : text;
}

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, NamesThePathAndTheReason) {
  TempDir dir;
  writeText(dir / "d.json", kDescription);
  writeText(dir / "plain", "x");
  fs::create_directory(dir / "dir");
  fs::create_directory(dir / "S2.KEY");
  writeSet(dir.path(), "S", oneAccount());
  std::vector<std::string> arguments;
  for (const std::string& argument : GetParam().arguments) {
    arguments.push_back(inScratch(argument, dir.path()));
  }
  const AcctsetResult result = runAcctset(arguments);
  EXPECT_EQ(result.status, 2) << result.out;
  EXPECT_EQ(result.out, "");
  for (const std::string& part : GetParam().messageParts) {
    const std::string expected = inScratch(part, dir.path());
    EXPECT_NE(result.err.find(expected), std::string::npos)
        << "missing \"" << expected << "\" in: " << result.err;
  }
  EXPECT_EQ(filesIn(dir.path()), GetParam().filesAfter);
  EXPECT_TRUE(fs::is_empty(dir / "S2.KEY"));
}

INSTANTIATE_TEST_SUITE_P(Paths, Refused, ::testing::ValuesIn(kRefusals),
                         [](const auto& entry) { return std::string(entry.param.name); });

// A set through a link to itself is not taken for one that exists already: make
// says what the host said, with or without --force, and writes nothing.
TEST(MakeInto, ALinkToItself) {
  TempDir dir;
  writeText(dir / "d.json", kDescription);
  fs::create_symlink("loop", dir / "loop");
  const std::string set = (dir / "loop" / "S").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      // The set's directory is looked up before any file is written.
      {{"make", (dir / "d.json").string(), set},
       (dir / "loop").string() + ": cannot look up: Too many levels of symbolic links"},
      {{"make", "--force", (dir / "d.json").string(), set},
       (dir / "loop").string() + ": cannot look up: Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const AcctsetResult result = runAcctset(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "acctset: " + c.message + "\n");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"d.json", "loop"}));
  }
}

// Every command that reads a set refuses a set file that is no regular file (a
// FIFO without a writer, a link to a device, a socket) at once, naming what it is: none
// waits on the FIFO or reads the device without end.
TEST(ReadCommands, RefuseASetFileThatIsNoRegularFile) {
  TempDir dir;
  writeSet(dir.path(), "S", oneAccount());
  writeSet(dir.path(), "F", oneAccount());
  fs::remove(dir / "F.KEY");
  ASSERT_EQ(::mkfifo((dir / "F.KEY").c_str(), 0600), 0);
  writeSet(dir.path(), "Z", oneAccount());
  fs::remove(dir / "Z.AGE");
  fs::create_symlink("/dev/zero", dir / "Z.AGE");
  writeSet(dir.path(), "U", oneAccount());
  fs::remove(dir / "U.KEY");
  makeSocketFile(dir / "U.KEY");
  struct Odd {
    std::string set;
    std::string message;
  };
  std::vector<Odd> odds = {{"F", "F.KEY: is a FIFO, not a regular file"},
                           {"Z", "Z.AGE: is a character device, not a regular file"},
                           {"U", "U.KEY: is a socket, not a regular file"}};
  if (const std::optional<fs::path> device = someBlockDevice()) {
    writeSet(dir.path(), "D", oneAccount());
    fs::remove(dir / "D.AGE");
    fs::create_symlink(*device, dir / "D.AGE");
    odds.push_back({"D", "D.AGE: is a block device, not a regular file"});
  }
  const std::vector<std::string> before = filesIn(dir.path());
  for (const Odd& odd : odds) {
    const std::string set = (dir / odd.set).string();
    const std::string sound = (dir / "S").string();
    const std::vector<std::vector<std::string>> commands = {
        {"show", set},   {"check", set},           {"diff", sound, set},
        {"export", set}, {"export", "--csv", set}, {"preview", set}};
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command.front() + " " + command.back());
      const AcctsetResult result = runAcctset(command);
      EXPECT_EQ(result.status, 2) << result.out;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "acctset: " + (dir / odd.message).string() + "\n");
    }
  }
  EXPECT_EQ(filesIn(dir.path()), before);
  EXPECT_TRUE(fs::is_fifo(dir / "F.KEY"));
}

TEST(Version, NamesTheProgram) {
  const AcctsetResult version = runAcctset({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("acctset ", 0), 0u) << version.out;
}

// A set named without a directory is in the current directory, and one in the
// root directory has "/" for its drive.
TEST(PreviewIn, TheCurrentDirectory) {
  TempDir dir;
  writeSet(dir.path(), "S", oneAccount());
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  const acctset::Preview preview = acctset::previewCloseOut(*host, acctset::setName("S"));
  fs::current_path(before);
  EXPECT_FALSE(preview.errorLine) << *preview.errorLine;
  EXPECT_FALSE(preview.changes.empty());
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"S.AGE", "S.KEY"}));
}

// A base name the close-out cannot open ends the run at its opening; nothing
// changes.
TEST(PreviewIn, ABaseNameTheRunCannotUse) {
  TempDir dir;
  writeSet(dir.path(), "S\tT", oneAccount());
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  const acctset::Preview preview =
      acctset::previewCloseOut(*host, acctset::setName((dir / "S\tT").string()));
  EXPECT_TRUE(preview.changes.empty());
  EXPECT_TRUE(preview.errorLine.has_value());
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"S\tT.AGE", "S\tT.KEY"}));
}

}  // namespace
}  // namespace closeout::testing

namespace closeout::testing {
namespace {

// A file the kernel refuses to read although it opens: the loopback device's
// speed in sysfs (EINVAL).
TEST(MakeFrom, AFileThatCannotBeRead) {
  const std::string unreadable = "/sys/class/net/lo/speed";
  if (!fs::exists(unreadable)) GTEST_SKIP() << "no " << unreadable;
  TempDir dir;
  const AcctsetResult made = runAcctset({"make", unreadable, (dir / "S").string()});
  if (made.status == 2 && made.err.find("not JSON") != std::string::npos) {
    GTEST_SKIP() << "this kernel lets " << unreadable << " be read";
  }
  EXPECT_EQ(made.status, 2);
  EXPECT_NE(made.err.find(unreadable + ": cannot read: Invalid argument"), std::string::npos)
      << made.err;
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

}  // namespace
}  // namespace closeout::testing
