// acctset over hostile files and places, on real files and real descriptors:
// a replacement the host refuses half way, links planted at temporary names,
// standard output that cannot be written, names the run would open otherwise,
// a set file beyond the format, a file-size limit, descriptions on pipes and
// spreadsheet formulas in texts. Nothing is half written or clobbered, no
// command ends by a signal, and every failure has a message and status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acctset/acctset_support.h"
#include "support/account_set.h"
#include "support/file_fixture.h"
#include "support/process.h"
#include "support/scoped_tmpfs.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro when building with the address sanitizer. A constant instead of leaving
// tests out keeps them compiled in every build and lets them report themselves as skipped.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

AccountSet setWithTotal(std::string_view total) {
  AccountSetBuilder builder({.keyHeaderText = " 2",
                             .indexRecordCount = 2,
                             .bucketCountText = " 3",
                             .periodText = " 1",
                             .flagText = "U"});
  builder.addAccount(3);
  builder.addBucketTexts({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
  builder.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  builder.setPeriodTotal(2, amount(total));
  return builder.set();
}

// Differs from setWithTotal in both files: another key text in KEY, and no buckets in AGE. A
// replacement of just one file would therefore show.
constexpr const char* kDescription =
    R"({"key": {"accounts": [{"key text": "NEW", "bucket record number": 3}]}, "age": {}})";

// acctset run in `directory` through /bin/sh, so that a test can set limits
// and redirections: "$ACCTSET" in the script is the program.
ProcessResult shell(const fs::path& directory, const std::string& script,
                    const ChildSetup& setup = {}) {
  // ACCTSET is set inside the script and not exported, so it is known to this shell but not to
  // programs the script starts.
  return runProcess("/bin/sh", {"-c", "ACCTSET=" + std::string(ACCTSET_BINARY) + "; " + script},
                    directory, {}, setup);
}

// No shell stands between, so an empty argument, a trailing blank or a percent sign reaches the
// program exactly as given.
ProcessResult acctsetIn(const fs::path& directory, const std::vector<std::string>& arguments,
                        const ChildSetup& setup = {}) {
  return runProcess(ACCTSET_BINARY, arguments, directory, {}, setup);
}

// --- A set is replaced as a pair, or not at all ---------------------------------

struct Obstacle {
  // Ends the test's name, so it must be unique in the table and made of letters and digits.
  const char* name;
  // Puts the obstacle in place beside the set S in the directory; false when
  // the host does not allow it (the case is skipped).
  bool (*place)(const fs::path& directory);
  // A piece of the error output that names the file whose rename must fail and the system's
  // reason.
  const char* message;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Obstacle& c, std::ostream* out) { *out << c.name; }

// A file cannot be renamed over a directory, and the entry inside keeps the directory from being
// removed as an empty one.
bool ageIsADirectory(const fs::path& directory) {
  fs::remove(directory / "S.AGE");
  fs::create_directories(directory / "S.AGE" / "inside");
  return true;
}

// Setting these attributes needs privileges and a file system that has them. A status other than 0
// comes back as false, on which the test skips itself.
bool attribute(const fs::path& file, const char* flag) {
  return runProcess("/usr/bin/chattr", {flag, file.string()}, file.parent_path()).status == 0;
}

// An immutable file cannot be replaced by a rename, even by the superuser, until the attribute is
// cleared.
bool ageIsImmutable(const fs::path& directory) { return attribute(directory / "S.AGE", "+i"); }
// Append-only also forbids replacing the file by a rename. This is the case where KEY and not AGE
// stands in the way.
bool keyIsAppendOnly(const fs::path& directory) { return attribute(directory / "S.KEY", "+a"); }

const Obstacle kObstacles[] = {
    {"AgeANonEmptyDirectory", ageIsADirectory, "S.AGE: cannot rename: Is a directory"},
    {"AgeImmutable", ageIsImmutable, "S.AGE: cannot rename: Operation not permitted"},
    {"KeyAppendOnly", keyIsAppendOnly, "S.KEY: cannot rename: Operation not permitted"},
};

class ForcedMake : public ::testing::TestWithParam<Obstacle> {};

TEST_P(ForcedMake, OverAnObstacleReplacesNeitherFile) {
  TempDir dir;
  writeSet(dir.path(), "S", setWithTotal("5"));
  writeText(dir / "d.json", kDescription);
  if (!GetParam().place(dir.path())) GTEST_SKIP() << "the host refuses the attribute";
  const std::vector<std::string> before = filesIn(dir.path());
  const Bytes key = fs::is_regular_file(dir / "S.KEY") ? readBytes(dir / "S.KEY") : Bytes{};
  const Bytes age = fs::is_regular_file(dir / "S.AGE") ? readBytes(dir / "S.AGE") : Bytes{};

  const ProcessResult made = acctsetIn(dir.path(), {"make", "--force", "d.json", "S"});
  for (const char* flag : {"-i", "-a"}) {
    for (const char* file : {"S.KEY", "S.AGE"}) {
      if (fs::is_regular_file(dir / file)) (void)attribute(dir / file, flag);
    }
  }
  EXPECT_EQ(made.status, 2);
  EXPECT_NE(made.errors.find(GetParam().message), std::string::npos) << made.errors;
  EXPECT_NE(made.errors.find("nothing was written"), std::string::npos) << made.errors;
  // Refused before the set's lock is taken: nothing is made, .closeout included.
  EXPECT_EQ(filesIn(dir.path()), before);
  if (fs::is_regular_file(dir / "S.KEY")) {
    EXPECT_EQ(readBytes(dir / "S.KEY"), key);
  }
  if (fs::is_regular_file(dir / "S.AGE")) {
    EXPECT_EQ(readBytes(dir / "S.AGE"), age);
  }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, ForcedMake, ::testing::ValuesIn(kObstacles),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST(ForcedMake, ReplacesBothFilesAndLeavesNothingElse) {
  TempDir dir;
  writeSet(dir.path(), "S", setWithTotal("5"));
  writeText(dir / "d.json", kDescription);
  const ProcessResult made = acctsetIn(dir.path(), {"make", "--force", "d.json", "S"});
  ASSERT_EQ(made.status, 0) << made.errors;
  EXPECT_EQ(made.errors, "");
  // An exact list, so a temporary file or a saved copy of the old set would fail the test.
  EXPECT_EQ(filesIn(dir.path()),
            (std::vector<std::string>{".closeout", "S.AGE", "S.KEY", "d.json"}));
  // The field is 12 bytes wide, so NEW is followed by nine blanks.
  EXPECT_EQ(readAccountSetIn(dir.path(), "S").key.records.at(0).keyText.text(), "NEW         ");
  // The old AGE file held a header and two buckets of 96 bytes each, so 128 bytes show that it was
  // replaced and not written over in place with its old end remaining.
  EXPECT_EQ(fs::file_size(dir / "S.AGE"), 128u);
}

// --- New files never go through a planted link ----------------------------------

TEST(Make, BesidePlantedLinksWritesNoFileButItsOwn) {
  TempDir dir;
  writeText(dir / "d.json", kDescription);
  writeText(dir / "victim.txt", "victim");
  fs::create_directory(dir / "h");
  // Links at every name a temporary file of the set was ever given, and at a few
  // more of the same form.
  std::vector<std::string> planted;
  for (const char* name : {"S.KEY.new", "S.AGE.new", "S.KEY.tmp", "S.AGE.tmp", "S.KEY.new-1",
                           "S.AGE.new-1", "S.KEY~", "S.AGE~"}) {
    // The target is given with the test directory's path in front, so the link leads to the victim
    // from inside h as well.
    fs::create_symlink(dir / "victim.txt", dir / "h" / name);
    planted.emplace_back(name);
  }
  const ProcessResult made = acctsetIn(dir.path(), {"make", "d.json", "h/S"});
  ASSERT_EQ(made.status, 0) << made.errors;
  EXPECT_EQ(readText(dir / "victim.txt"), "victim");
  // symlink_status looks at the name itself and does not follow it, so a link left at S.KEY or
  // S.AGE would not pass as a regular file.
  for (const char* file : {"S.KEY", "S.AGE"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "h" / file))) << file;
  }
  std::vector<std::string> expected = planted;
  // No .closeout is expected here, unlike with --force. The list is sorted because the planted
  // names are in the order of the loop and filesIn gives sorted names.
  expected.insert(expected.end(), {"S.AGE", "S.KEY"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(dir / "h"), expected);
  // The links must still be links: the program may neither remove them nor replace them to get a
  // name for its own file.
  for (const std::string& name : planted) {
    EXPECT_TRUE(fs::is_symlink(dir / "h" / name)) << name;
  }
}

// --- Standard output that cannot be written ---------------------------------------

struct OutputCase {
  const char* name;
  std::vector<std::string> arguments;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

// Each command here has something to print for these sets. S and T differ in a period total and in
// two amounts, so both forms of diff have output that can fail.
const OutputCase kOutputs[] = {
    {"Export", {"export", "S"}},
    {"ExportCsv", {"export", "--csv", "S"}},
    {"Show", {"show", "S"}},
    {"ShowRaw", {"show", "--raw", "S"}},
    {"Check", {"check", "S"}},
    {"Diff", {"diff", "S", "T"}},
    {"DiffJson", {"diff", "--json", "S", "T"}},
    {"Preview", {"preview", "S"}},
};

class FullOutput : public ::testing::TestWithParam<OutputCase> {};

// Also settles which status wins: whatever a command would return for its findings, output that
// could not be written makes it 2.
TEST_P(FullOutput, IsAFailureWithAMessage) {
  TempDir dir;
  // Two warnings for check: an amount beyond the plausible range, one below a cent.
  AccountSet set = setWithTotal("5");
  set.age.records.at(1).amount(2) = amount("150000000");
  set.age.records.at(1).amount(3) = amount(".004");
  writeSet(dir.path(), "S", set);
  writeSet(dir.path(), "T", setWithTotal("6"));
  ChildSetup setup;
  // /dev/full can be opened, but every write to it fails for lack of space. Short output may sit
  // in a buffer until the end, so the failure is seen only if the program flushes and checks
  // before it exits.
  setup.standardOutput = "/dev/full";
  const ProcessResult result = acctsetIn(dir.path(), GetParam().arguments, setup);
  EXPECT_EQ(result.status, 2);
  // The whole error text is compared, so the failure is told once and nothing else goes with it.
  EXPECT_EQ(result.errors, "acctset: standard output: cannot write: No space left on device\n");
  // The commands that only read must leave no file or lock directory beside the sets.
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"S.AGE", "S.KEY", "T.AGE", "T.KEY"}));
}

INSTANTIATE_TEST_SUITE_P(Commands, FullOutput, ::testing::ValuesIn(kOutputs),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST(FullDisk, ExportToAFileThatDoesNotFitIsAFailure) {
  TempDir dir;
  fs::create_directory(dir / "small");
  ScopedTmpfs disk(dir / "small", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs to be had";
  AccountSetBuilder builder({.keyHeaderText = " 2",
                             .indexRecordCount = 800,
                             .bucketCountText = " 801",
                             .periodText = " 1",
                             .flagText = "U"});
  for (int i = 0; i < 799; ++i) builder.addAccount(static_cast<std::int16_t>(i + 2));
  for (int i = 0; i < 800; ++i) {
    builder.addBucketTexts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  }
  builder.write(dir.path(), "S");
  for (const char* csv : {"", "--csv"}) {
    const ProcessResult result =
        shell(dir.path(), std::string("\"$ACCTSET\" export ") + csv + " S > small/backup");
    EXPECT_EQ(result.status, 2) << csv;
    EXPECT_NE(result.errors.find("standard output: cannot write: No space left on device"),
              std::string::npos)
        << result.errors;
  }
}

// --- Base names the run would not open as the set ----------------------------------

struct BaseName {
  // Ends the test's name; the set's own name would not do, as it can be empty or hold characters a
  // test name cannot have.
  const char* name;
  std::string set;
  // A piece of the expected error; where it starts with the set's path, that path must be shown as
  // it was given.
  const char* message;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const BaseName& c, std::ostream* out) { *out << c.name; }

const BaseName kBaseNames[] = {
    {"Empty", "", ": names no set: the base name is empty"},
    {"DirectoryAlone", "d/", "d/: names no set: the base name is empty"},
    {"TrailingBlank", "d/ACME ",
     "d/ACME : not made: the close-out opens base name \"ACME \" (1 trailing blank"},
    {"Percent", "d/P%Q", "d/P%Q: not made: the close-out opens base name \"P%Q\" as \"P%25Q.KEY\""},
    {"Slash", "d/A/B", "d/A: no such directory"},
    {"NineBytes", "d/ACMEACMEA",
     "d/ACMEACMEA: not made: the close-out cannot open a set of base name \"ACMEACMEA\""},
    {"ElevenBytes", "d/ACMEACMEACM", "d/ACMEACMEACM: not made: the close-out's KEY and AGE names"},
    {"ADot", "d/A.B", "d/A.B: not made: the close-out"},
};

class MakeBaseName : public ::testing::TestWithParam<BaseName> {};

TEST_P(MakeBaseName, TheRunCannotOpenIsRefused) {
  TempDir dir;
  writeText(dir / "x.json", kDescription);
  fs::create_directory(dir / "d");
  const ProcessResult made = acctsetIn(dir.path(), {"make", "x.json", GetParam().set});
  EXPECT_EQ(made.status, 2);
  EXPECT_NE(made.errors.find(GetParam().message), std::string::npos) << made.errors;
  // Both directories are checked, since a name taken wrongly could put files beside d as well as
  // in it.
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"d", "x.json"}));
  EXPECT_TRUE(filesIn(dir / "d").empty());
}

INSTANTIATE_TEST_SUITE_P(Names, MakeBaseName, ::testing::ValuesIn(kBaseNames),
                         [](const auto& entry) { return std::string(entry.param.name); });

// A set made by hand under a name the run maps to other files: every command
// ends with a status, preview saying which set it previews.
struct MappedName {
  const char* name;
  std::string base;
  // For P%Q the percent sign becomes %25; for "ACME " the trailing blank is dropped.
  const char* runKey;  // the KEY file the run opens
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const MappedName& c, std::ostream* out) { *out << c.name; }

const MappedName kMappedNames[] = {
    {"Percent", "P%Q", "P%25Q.KEY"},
    {"TrailingBlank", "ACME ", "ACME.KEY"},
};

class MappedSet : public ::testing::TestWithParam<MappedName> {};

// make refuses such names, so the set is written by the test itself, under the name as it stands.
TEST_P(MappedSet, EveryCommandEndsWithAStatus) {
  TempDir dir;
  fs::create_directory(dir / "d");
  writeSet(dir / "d", GetParam().base, setWithTotal("5"));
  const std::string set = "d/" + GetParam().base;
  // The first list spells out its type because the element type is deduced from it; the plain
  // braces after it are then converted. diff gets the same set twice and needs no second one.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"show", set},
                                                    {"check", set},
                                                    {"export", set},
                                                    {"diff", set, set},
                                                    {"preview", set}}) {
    const ProcessResult result = acctsetIn(dir.path(), arguments);
    // Both 0 and 1 are accepted, because what a command finds in the set is not the point here. A
    // status of 2 would mean that it failed.
    EXPECT_TRUE(result.status == 0 || result.status == 1) << arguments[0] << ": " << result.errors;
  }
  // A preview under the given name would mislead if the close-out opened another file, so the
  // warning has to name the KEY file that it really opens.
  const ProcessResult preview = acctsetIn(dir.path(), {"preview", set});
  EXPECT_NE(preview.errors.find("warning: the close-out opens base name"), std::string::npos)
      << preview.errors;
  EXPECT_NE(preview.errors.find(GetParam().runKey), std::string::npos) << preview.errors;
  // The listing shows that no command made a set under the mapped name.
  EXPECT_EQ(filesIn(dir / "d"),
            (std::vector<std::string>{GetParam().base + ".AGE", GetParam().base + ".KEY"}));
}

INSTANTIATE_TEST_SUITE_P(Names, MappedSet, ::testing::ValuesIn(kMappedNames),
                         [](const auto& entry) { return std::string(entry.param.name); });

// --- Set files beyond the format --------------------------------------------------

struct Oversize {
  const char* name;
  // The error must begin with this file's name, which shows that the right one of the pair is
  // blamed.
  const char* file;      // which file of S grows
  std::uint64_t length;  // to this length, sparse
  std::vector<std::string> arguments;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Oversize& c, std::ostream* out) { *out << c.name; }

// Each command that reads a set appears, with either file too long. A diff of S with itself must
// be refused too, though equal inputs could tempt it to skip reading. The last length is one byte
// more than the largest KEY file, 1867847.
const Oversize kOversizes[] = {
    {"ShowOfATwoGigabyteKey", "S.KEY", 2'000'000'000, {"show", "S"}},
    {"CheckOfATwoGigabyteKey", "S.KEY", 2'000'000'000, {"check", "S"}},
    {"PreviewOfATwoGigabyteKey", "S.KEY", 2'000'000'000, {"preview", "S"}},
    {"DiffOfATwoGigabyteKeyWithItself", "S.KEY", 2'000'000'000, {"diff", "S", "S"}},
    {"ExportOfATwoGigabyteAge", "S.AGE", 2'000'000'000, {"export", "S"}},
    {"DiffOfATwoHundredMegabyteTail", "S.AGE", 200'000'000, {"diff", "S", "T"}},
    {"OneByteBeyondTheLargestKey", "S.KEY", 1'867'848, {"export", "--csv", "S"}},
};

class OversizeSet : public ::testing::TestWithParam<Oversize> {};

// Reading the file whole before looking at its length would fail for want of memory at two
// gigabytes, with another message than the one expected. The length has to be checked first.
TEST_P(OversizeSet, IsRefusedWithinASmallAddressSpace) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs an address space of its own";
  TempDir dir;
  writeSet(dir.path(), "S", setWithTotal("5"));
  writeSet(dir.path(), "T", setWithTotal("5"));
  // Growing a file this way leaves a hole that reads as zeros and takes hardly any disk space, so
  // the large lengths cost no time to write.
  fs::resize_file(dir / GetParam().file, GetParam().length);
  // ulimit -v counts in KiB, so 262144 is 256 MiB. It applies to the shell, and exec puts the
  // program in the shell's place under the same limit, so the status is the program's own.
  std::string arguments;
  for (const std::string& argument : GetParam().arguments) arguments += " " + argument;
  // 256 MiB of address space: today's largest set needs a tenth of it.
  const ProcessResult result = shell(dir.path(), "ulimit -v 262144; exec \"$ACCTSET\"" + arguments);
  EXPECT_EQ(result.status, 2) << result.errors;
  EXPECT_NE(
      result.errors.find(std::string(GetParam().file) + ": " + std::to_string(GetParam().length) +
                         " bytes, more than an account file holds"),
      std::string::npos)
      << result.errors;
  // Nothing long may be printed before the refusal, such as the accounts of a good KEY file when
  // AGE is the one too long.
  EXPECT_LT(result.output.size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Files, OversizeSet, ::testing::ValuesIn(kOversizes),
                         [](const auto& entry) { return std::string(entry.param.name); });

// The largest set the format holds: export and make keep their memory small.
TEST(LargestSet, ExportAndMakeStayWithin32MiB) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime has memory of its own";
  if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "no /usr/bin/time";
  TempDir dir;
  AccountSetBuilder builder({.keyHeaderText = " 32767",
                             .indexRecordCount = 32767,
                             .bucketCountText = " 32767",
                             .periodText = " 2",
                             .flagText = "U"});
  for (int i = 0; i < 32766; ++i) builder.addAccount(static_cast<std::int16_t>(i + 2));
  for (int i = 0; i < 32766; ++i) {
    builder.addBucketTexts(
        {"310.25", "7.5", "19.99", "-4", "0", "0", "0", "0.01", "1", "2", "3", "123456.78"});
  }
  builder.write(dir.path(), "S");
  fs::create_directory(dir / "m");
  const ProcessResult result =
      shell(dir.path(),
            "/usr/bin/time -f %M -o export.kb \"$ACCTSET\" export S > S.json && "
            "/usr/bin/time -f %M -o make.kb \"$ACCTSET\" make S.json m/S && cmp S.KEY m/S.KEY && "
            "cmp S.AGE m/S.AGE");
  ASSERT_EQ(result.status, 0) << result.errors;
  for (const char* measured : {"export.kb", "make.kb"}) {
    const std::string text = readText(dir / measured);
    const long kilobytes = std::stol(text.substr(text.find_last_of('\n', text.size() - 2) + 1));
    EXPECT_LE(kilobytes, 32 * 1024) << measured;
  }
}

// --- A file-size limit --------------------------------------------------------------

TEST(FileSizeLimit, IsAWriteFailureThatLeavesNoFile) {
  TempDir dir;
  // Makes 3000 accounts in all. With the header that is 3001 records of 57 bytes, 171057 bytes,
  // well over the limit even with blocks of 1024 bytes, which allow 65536.
  std::string accounts = "{}";
  for (int i = 1; i < 3000; ++i) accounts += ",{}";
  writeText(dir / "big.json", R"({"key": {"accounts": [)" + accounts + R"(]}, "age": {}})");
  fs::create_directory(dir / "fz");
  // 64 blocks of 512 or 1024 bytes; the KEY file takes 171 000.
  const ProcessResult made =
      shell(dir.path(), "ulimit -f 64; exec \"$ACCTSET\" make big.json fz/S");
  EXPECT_EQ(made.status, 2);
  // Going over the limit raises SIGXFSZ, which ends a process by default. This message can appear
  // only if the signal is ignored or handled, so that the write itself fails.
  EXPECT_NE(made.errors.find("cannot write: File too large; nothing was replaced"),
            std::string::npos)
      << made.errors;
  // The part written before the limit was reached must be removed again, under a temporary name
  // too.
  EXPECT_TRUE(filesIn(dir / "fz").empty());
}

// --- Descriptions on pipes ------------------------------------------------------------

TEST(DescriptionOnAPipe, IsReadToItsEnd) {
  TempDir dir;
  writeSet(dir.path(), "S", setWithTotal("5"));
  std::string accounts = "{}";
  // About 40 KB of text, which a pipe may deliver in several pieces; a reader that took one short
  // read for the end would see a cut description.
  for (int i = 1; i < 2000; ++i) accounts += ",{\"key text\": \"K" + std::to_string(i) + "\"}";
  writeText(dir / "d.json", R"({"key": {"accounts": [)" + accounts + R"(]}, "age": {}})");
  // The set made from the regular file is the measure for the ones made from pipes.
  ASSERT_EQ(acctsetIn(dir.path(), {"make", "d.json", "FILE"}).status, 0);
  // A real pipe, a plain redirection and bash's process substitution, which passes a pipe as a
  // path. The last needs bash, since <( ) is not part of the standard shell, and it gets the
  // program as $0 because ACCTSET is not exported.
  for (const char* script : {"cat d.json | \"$ACCTSET\" make /dev/stdin PIPE",
                             "\"$ACCTSET\" make /dev/stdin PIPE < d.json",
                             "exec bash -c '\"$0\" make <(cat d.json) PIPE' \"$ACCTSET\""}) {
    // Each script starts without a PIPE set, so the files compared below come from its own run and
    // not from the one before.
    fs::remove(dir / "PIPE.KEY");
    fs::remove(dir / "PIPE.AGE");
    const ProcessResult made = shell(dir.path(), script);
    ASSERT_EQ(made.status, 0) << script << ": " << made.errors;
    EXPECT_EQ(readBytes(dir / "PIPE.KEY"), readBytes(dir / "FILE.KEY")) << script;
    EXPECT_EQ(readBytes(dir / "PIPE.AGE"), readBytes(dir / "FILE.AGE")) << script;
  }
}

// --- Formulas in CSV cells --------------------------------------------------------------

struct CsvCell {
  const char* name;
  std::string keyText;  // at most 12 bytes
  const char* cell;     // the cell as export --csv writes it
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const CsvCell& c, std::ostream* out) { *out << c.name; }

// A text that starts with =, +, - or @ gets an apostrophe in front, which keeps a spreadsheet from
// running it as a formula. The apostrophe goes inside the quotes when a comma needs them: =A1,B1
// becomes "'=A1,B1". An equals sign further in changes nothing, as in A=B.
const CsvCell kCsvCells[] = {
    {"Equals", "=1+1", "'=1+1"},
    {"Plus", "+41", "'+41"},
    {"Minus", "-2", "'-2"},
    {"At", "@SUM(A1)", "'@SUM(A1)"},
    {"EqualsWithAComma", "=A1,B1", "\"'=A1,B1\""},
    {"Plain", "1001", "1001"},
    {"EqualsInside", "A=B", "A=B"},
};

class CsvText : public ::testing::TestWithParam<CsvCell> {};

TEST_P(CsvText, ThatASpreadsheetWouldRunIsKeptAText) {
  TempDir dir;
  // The negative total, and the amount of -1 below, are numbers that start with a minus sign. They
  // must stay bare, unlike the key text -2.
  AccountSet set = setWithTotal("-3");
  set.key.records.at(0).keyText = FieldBytes<12>::leftJustified(GetParam().keyText);
  // Index 1 is bucket record 3, the one the account refers to, so this amount appears in the
  // account's row.
  set.age.records.at(1).amount(1) = amount("-1");
  writeSet(dir.path(), "S", set);
  const ProcessResult csv = acctsetIn(dir.path(), {"export", "--csv", "S"});
  ASSERT_EQ(csv.status, 0) << csv.errors;
  // Skips the line of column names; lines end with a carriage return and a line feed. The next
  // line is the first account, record 2.
  const std::string row = csv.output.substr(csv.output.find("\r\n") + 2);
  const std::string line = row.substr(0, row.find("\r\n"));
  // rfind with position 0 looks only at the start of the line, so this asks whether the row begins
  // with the record number and the cell.
  EXPECT_EQ(line.rfind("2," + std::string(GetParam().cell) + ",", 0), 0u) << line;
  // Bucket record 3, the period total -3, then the twelve amounts with the first changed to -1.
  // Only the end of the row is compared, so the columns between the key text and these do not
  // matter here.
  const std::string numbers = ",3,-3,-1,2,3,4,5,6,7,8,9,10,11,12";
  // A shorter line would make the subtraction below wrap around, and substr would throw instead of
  // showing the row.
  ASSERT_GE(line.size(), numbers.size());
  EXPECT_EQ(line.substr(line.size() - numbers.size()), numbers) << line;
}

INSTANTIATE_TEST_SUITE_P(Cells, CsvText, ::testing::ValuesIn(kCsvCells),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing
