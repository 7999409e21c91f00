// acctset's command line as git and coreutils users expect it: every line of
// standard error begins "acctset", a command line it cannot take says what is
// wrong and where the help is (status 2), a mistyped command names the nearest,
// help for the program and each command within 80 columns, -V, and numbers read
// as a person reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "acctset_support.h"
#include "support/case_names.h"
#include "support/terminal_process.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

// The limit is inclusive, as the check uses EXPECT_LE: a line of exactly 80 passes. Lengths are
// counted in bytes, so a character outside ASCII would count as more than one column.
constexpr std::size_t kColumns = 80;

std::string sample() { return std::string(CLOSEOUT_SOURCE_DIR) + "/sample/acme.json"; }

// One command line that is refused. The exit status 2 and the empty standard output are the same
// for every case, so the test checks them itself and the table leaves them out.
struct Refused {
  const char* label;
  std::vector<std::string> arguments;
  std::string err;  // standard error, whole
};

// gtest finds this by the argument's type when it prints a parameter. Without it, gtest prints the
// object's raw bytes, which hold addresses that differ from run to run.
void PrintTo(const Refused& c, std::ostream* out) { *out << c.label; }

// This must stay above kRefused: strings at namespace scope are built in the order they are
// defined, and the table joins this one into its messages while it is being built.
const std::string kTryHelp = "acctset: Try 'acctset help'.\n";
// Builds the second line for faults found after a command was recognized, pointing at that
// command's own help. Faults in the command word itself end with kTryHelp instead.
std::string tryHelp(const std::string& command) {
  return "acctset: Try 'acctset help " + command + "'.\n";
}

// Each expected text is the whole of standard error, both lines with their line breaks. The test
// never makes the sets named here, such as books/ACME, and no message speaks of a missing file:
// the command line is refused for its form.
const Refused kRefused[] = {
    {"NoCommand",
     {},
     "acctset: a command is needed: show, check, diff, export, make, preview, generations, "
     "restore, report, status, help\n" +
         kTryHelp},
    {"ATransposedCommand",
     {"reprot", "books/ACME"},
     "acctset: 'reprot' is not an acctset command; the most similar is 'report'\n" + kTryHelp},
    {"ALetterShort",
     {"chek", "books/ACME"},
     "acctset: 'chek' is not an acctset command; the most similar is 'check'\n" + kTryHelp},
    {"TheStartOfACommand",
     {"gen", "books/ACME"},
     "acctset: 'gen' is not an acctset command; the most similar is 'generations'\n" + kTryHelp},
    {"NothingNear", {"frobnicate"}, "acctset: 'frobnicate' is not an acctset command\n" + kTryHelp},
    {"ACommandOfControlBytes",
     {"\x1b[2J"},
     "acctset: '\"\\x1b[2J\"' is not an acctset command\n" + kTryHelp},
    {"HelpOfNoSuchCommand",
     {"help", "reprot"},
     "acctset: 'reprot' is not an acctset command; the most similar is 'report'\n" + kTryHelp},
    {"AnOptionOfNoCommand", {"--bogus"}, "acctset: unrecognized option '--bogus'\n" + kTryHelp},
    {"AnOptionTheCommandHasNot",
     {"show", "--bogus", "books/ACME"},
     "acctset: unrecognized option '--bogus'\n" + tryHelp("show")},
    {"AnArgumentTooMany",
     {"show", "books/ACME", "books/OTHER"},
     "acctset: extra operand 'books/OTHER'\n" + tryHelp("show")},
    {"NoSet", {"show"}, "acctset: SET is required\n" + tryHelp("show")},
    {"ANegativeTop",
     {"report", "--top", "-1", "books/ACME"},
     "acctset: --top: -1 is not a number from 0 up\n" + tryHelp("report")},
    {"ATopThatIsNoNumber",
     {"report", "--top", "ten", "books/ACME"},
     "acctset: --top: ten is not a number from 0 up\n" + tryHelp("report")},
    {"AHexTop",
     {"report", "--top", "0x10", "books/ACME"},
     "acctset: --top: 0x10 is not a number from 0 up\n" + tryHelp("report")},
    {"ATopWithAFraction",
     {"report", "--top=2.5", "books/ACME"},
     "acctset: --top: 2.5 is not a number from 0 up\n" + tryHelp("report")},
    {"AnHtmlWithoutItsFile",
     {"report", "books/ACME", "--html"},
     "acctset: option '--html' needs a value\n" + tryHelp("report")},
    {"GenerationZero",
     {"restore", "books/ACME", "0"},
     "acctset: N: 0 is not a number from 1 to 999999999\n" + tryHelp("restore")},
    {"GenerationBeyondTheLargest",
     {"restore", "books/ACME", "1000000000"},
     "acctset: N: 1000000000 is not a number from 1 to 999999999\n" + tryHelp("restore")},
    {"GenerationFarBeyondTheLargest",
     {"restore", "books/ACME", std::string(60, '9')},
     "acctset: N: \"" + std::string(40, '9') +
         "...\" (60 bytes) is not a number from 1 to 999999999\n" + tryHelp("restore")},
};

class CommandLine : public ::testing::TestWithParam<Refused> {};

// Standard output must stay empty, so that a script reading it through a pipe never takes an error
// text for a result.
TEST_P(CommandLine, ItCannotTakeSaysWhatAndWhereTheHelpIs) {
  const AcctsetResult result = runAcctset(GetParam().arguments);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, GetParam().err);
  EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Refused, CommandLine, ::testing::ValuesIn(kRefused), support::ByLabel{});

// Splits at line breaks and drops them. An empty line inside the text is kept as an empty string,
// which listedCommands needs to see the end of its block; a last line without a break still
// counts.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The commands the program's help lists, from its "Commands:" block.
std::vector<std::string> listedCommands(const std::string& help) {
  std::vector<std::string> commands;
  bool in = false;
  for (const std::string& line : linesOf(help)) {
    if (line == "Commands:") {
      in = true;
    } else if (in && line.empty()) {
      // The first blank line ends the block. Without this stop, lines indented by two spaces
      // further down would be taken for commands too.
      break;
    } else if (in && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      // A command's line is indented by exactly two spaces; deeper lines continue a description
      // and are skipped. For "  show  Text" the next space is at 6, so 6 - 2 = 4 characters from
      // position 2 give "show". A name alone on its line makes find return npos, and substr then
      // stops at the line's end.
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return commands;
}

TEST(Help, OfTheProgramAndOfEachCommandIsWithinEightyColumns) {
  const AcctsetResult top = runAcctset({"--help"});
  ASSERT_EQ(top.status, 0);
  EXPECT_EQ(runAcctset({"help"}).out, top.out);
  EXPECT_EQ(runAcctset({"-h"}).out, top.out);
  const std::vector<std::string> commands = listedCommands(top.out);
  // Compares the order as well as the names, so a new command has to be added here at its place in
  // the help.
  EXPECT_EQ(commands,
            (std::vector<std::string>{"show", "check", "diff", "export", "make", "preview",
                                      "generations", "restore", "report", "status", "help"}));
  std::vector<std::string> texts = {top.out};
  for (const std::string& command : commands) {
    const AcctsetResult help = runAcctset({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.err, "");
    // rfind with position 0 can match only at the start, so this tests a prefix without searching
    // the rest of the text.
    EXPECT_EQ(help.out.rfind("Usage: acctset " + command, 0), 0u) << help.out;
    EXPECT_EQ(runAcctset({"help", command}).out, help.out) << command;
    texts.push_back(help.out);
  }
  for (const std::string& text : texts) {
    for (const std::string& line : linesOf(text)) {
      EXPECT_LE(line.size(), kColumns) << line;
      // The test for an empty line comes first because back() on an empty string is undefined.
      EXPECT_TRUE(line.empty() || line.back() != ' ') << '"' << line << '"';
    }
  }
}

// The paragraph that says what acctset is names every command it has.
TEST(Help, TheProgramsDescriptionNamesEveryCommand) {
  const std::string help = runAcctset({"--help"}).out;
  // The description is the paragraph between the first blank line and the second; the 2 steps over
  // the two line breaks that make up a blank line.
  const std::size_t start = help.find("\n\n") + 2;
  std::string description = help.substr(start, help.find("\n\n", start) - start);
  // Unwraps the paragraph, so that the prefix "acctset: " matches even where the text wraps right
  // after the colon.
  for (char& c : description) {
    if (c == '\n') c = ' ';
  }
  ASSERT_EQ(description.rfind("acctset: ", 0), 0u) << description;
  for (const std::string& command : listedCommands(help)) {
    if (command == "help") continue;
    // This is a plain substring search: a longer word that contains the command's name satisfies
    // it too.
    EXPECT_NE(description.find(command), std::string::npos) << command << " in: " << description;
  }
}

// An option that takes a value says what the value is.
TEST(Help, OptionsSayWhatTheyTake) {
  const std::string report = runAcctset({"report", "--help"}).out;
  // The space after each value's name is part of what is sought, so a longer name such as FILENAME
  // would not match.
  EXPECT_NE(report.find("  --html FILE "), std::string::npos) << report;
  EXPECT_NE(report.find("  --top N "), std::string::npos) << report;
  EXPECT_NE(report.find("  --sort ORDER "), std::string::npos) << report;
  EXPECT_NE(report.find("Usage: acctset report [--html FILE] [--json] [--csv] [--output FILE]\n"
                        "    [--output-format FORM] [--top N] [--sort ORDER] [--wide] SET"),
            std::string::npos)
      << report;
  const std::string restore = runAcctset({"restore", "--help"}).out;
  EXPECT_NE(restore.find("Usage: acctset restore [--force] SET [N]"), std::string::npos) << restore;
}

TEST(Version, AsShortAsLong) {
  const AcctsetResult shortForm = runAcctset({"-V"});
  EXPECT_EQ(shortForm.status, 0);
  EXPECT_EQ(shortForm.out.rfind("acctset ", 0), 0u) << shortForm.out;
  EXPECT_EQ(shortForm.out, runAcctset({"--version"}).out);
}

// The help cannot be written: a failure, said so, as for any other output.
TEST(Help, ThatCannotBeWrittenIsAFailure) {
  // On Linux, every write to /dev/full fails for want of space. The help itself is lost there, and
  // what the result holds is the message about the failure.
  const ProcessResult result = runProgram({ACCTSET_BINARY, "--help"}, "/dev/full");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "acctset: standard output: cannot write: No space left on device\n");
}

// "010" is ten, "+3" three; a count beyond any set's is every account.
TEST(Numbers, AreReadAsAPersonReadsThem) {
  TempDir dir;
  const std::string set = (dir / "ACME").string();
  ASSERT_EQ(runAcctset({"make", sample(), set}).status, 0);
  // Returns the report for a count as text that two runs can be compared by. The line beginning
  // "Made " is left out because two runs a moment apart may differ in it.
  const auto top = [&](const std::string& count) {
    const AcctsetResult result = runAcctset({"report", "--top", count, set});
    EXPECT_EQ(result.status, 0) << count << ": " << result.err;
    // Without the line that says when the report was made.
    std::string text;
    for (const std::string& line : linesOf(result.out)) {
      if (line.rfind("Made ", 0) != 0) text += line + "\n";
    }
    return text;
  };
  EXPECT_EQ(top("010"), top("10"));
  // Guards the comparison above: "010" read as octal would be 8, and that mistake shows only if
  // the reports for ten and for eight differ.
  EXPECT_NE(top("10"), top("8"));
  EXPECT_EQ(top("+3"), top("3"));
  EXPECT_EQ(top("0000"), top("0"));
  // Forty nines do not fit in a 64-bit integer, so this also checks that a count too large to hold
  // is neither refused nor wrapped. The report for 0 stands for every account.
  EXPECT_EQ(top(std::string(40, '9')), top("0"));
}

}  // namespace
}  // namespace closeout::testing
