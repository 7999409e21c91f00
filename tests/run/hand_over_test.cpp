// The end of every run: FILENAME, the marker file and the start of KORVAN, with
// real program files.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/account_set.h"
#include "support/close_out_site.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytesOf;
using testing::readBytes;
using testing::writeBytes;

// The text is followed by zero bytes up to 128, the size of one record: the six characters of
// kMarker leave 122 zeros. A text longer than 128 would be cut.
Bytes markerBytes(std::string_view text) {
  Bytes bytes = bytesOf(text);
  bytes.resize(128, 0);
  return bytes;
}

const Bytes kMarker = markerBytes(" 1 \r\n\x1a");

// Each test gets a fresh site holding a one-record set with flag "I". A run deletes FILENAME, so a
// test that runs the program a second time calls writeHandOffFiles() first.
class HandOverTest : public ::testing::Test {
 protected:
  HandOverTest() {
    testing::AccountSetBuilder set(
        {.indexRecordCount = 1, .bucketCountText = " 1", .periodText = " 1", .flagText = "I"});
    site.put(set);
  }
  // Status 1 alone could come from a run that stopped early. The deleted FILENAME and the written
  // marker show that this one got to its end, and the empty record that no next program ran. The
  // site is read at the time of the call, so call this before the hand-off files are written
  // again.
  void expectEndedWithoutKorvan(const testing::ProcessResult& result) {
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(site.korvanRecord(), "");
    EXPECT_FALSE(fs::exists(site.work() / "FILENAME"));
    EXPECT_EQ(readBytes(site.markerPath()), kMarker);
  }
  testing::CloseOutSite site;
};

TEST_F(HandOverTest, KorvanReplacesTheRunWithItsArgumentsDirectoryAndEnvironment) {
  // 300 bytes are longer than the marker: a run that wrote over the old file without truncating it
  // would leave 172 of the 'm' bytes behind and fail the comparison.
  writeBytes(site.markerPath(), Bytes(300, 'm'));  // an earlier run's marker is replaced
  testing::ProcessResult result = site.run({}, {"batch", "--two words"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(readBytes(site.markerPath()), kMarker);
  EXPECT_FALSE(fs::exists(site.work() / "FILENAME"));

  std::string record = site.korvanRecord();
  EXPECT_NE(record.find("started ./KORVAN.EXE\n"), std::string::npos) << record;
  EXPECT_NE(record.find("argument batch\nargument --two words\n"), std::string::npos) << record;
  // canonical() resolves links in the path, so the record must name the real directory.
  EXPECT_NE(record.find("directory " + fs::canonical(site.work()).string() + "\n"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("drive B " + site.books().string() + "\n"), std::string::npos) << record;
  // None of the run's files is still open in the next program.
  for (std::string_view leaked : {"books", "%20", "FILENAME", "DISKDRVE"}) {
    // With a "drive B" line in the record, "books" is compared with its own position and matches,
    // since that line may name the directory; the descriptor loop below looks for open books. The
    // other three names must not occur at all.
    EXPECT_EQ(record.find(leaked), record.find("drive B") != std::string::npos && leaked == "books"
                                       ? record.find("books")
                                       : std::string::npos)
        << leaked << " in " << record;
  }
  std::size_t descriptorLines = 0;
  for (std::size_t at = record.find("descriptor "); at != std::string::npos;
       at = record.find("descriptor ", at + 1)) {
    // If the last line has no newline, find() gives npos and substr() stops at the end of the
    // record.
    std::string line = record.substr(at, record.find('\n', at) - at);
    EXPECT_EQ(line.find(site.books().string()), std::string::npos) << line;
    ++descriptorLines;
  }
  // Standard input, output and error make at least three. Without this a record with no descriptor
  // lines would pass the loop unchecked.
  EXPECT_GE(descriptorLines, 3u);
}

TEST_F(HandOverTest, MissingKorvanEndsTheRunAfterTheMarkerIsWritten) {
  site.installKorvan(false);
  expectEndedWithoutKorvan(site.run());

  // KORVAN.COM is never looked for.
  site.writeHandOffFiles();
  writeBytes(site.work() / "KORVAN.COM", bytesOf("#!/bin/sh\necho started > korvan.log\n"));
  // It has to be executable, or a failed attempt to start it would look the same as no attempt.
  fs::permissions(site.work() / "KORVAN.COM", fs::perms::owner_all);
  expectEndedWithoutKorvan(site.run());
}

TEST_F(HandOverTest, KorvanThatCannotBeStartedGivesErrorInExeFile) {
  // With no execute bit at all the start is refused even to root, so the test holds for either
  // user.
  fs::permissions(site.work() / "KORVAN.EXE", fs::perms::owner_read | fs::perms::owner_write);
  testing::ProcessResult result = site.run();
  expectEndedWithoutKorvan(result);
  EXPECT_NE(result.output.find("\r\nError in EXE file\r\n"), std::string::npos) << result.output;
  // The diagnostics say why, and that the books are final.
  EXPECT_NE(result.errors.find("closeout: KORVAN.EXE (./KORVAN.EXE) could not be started: "
                               "Permission denied\n"
                               "closeout: hint: the close-out itself is complete (the books "
                               "are final and FILENAME is already deleted); only the next "
                               "program could not start: start KORVAN by hand\n"),
            std::string::npos)
      << result.errors;

  // An ELF file shorter than its segments.
  site.writeHandOffFiles();
  Bytes elf = readBytes("/bin/true");
  // The ELF header at the start survives the cut, so the file is still recognized as ELF while its
  // segments reach past its end.
  elf.resize(4096);
  writeBytes(site.work() / "KORVAN.EXE", elf);
  // The first half took the execute bits away; without them the run could fail for that reason
  // again.
  fs::permissions(site.work() / "KORVAN.EXE", fs::perms::owner_all);
  result = site.run();
  expectEndedWithoutKorvan(result);
  EXPECT_NE(result.output.find("Error in EXE file"), std::string::npos) << result.output;
  EXPECT_NE(result.errors.find("could not be started: the file is shorter than its header "
                               "declares"),
            std::string::npos)
      << result.errors;
}

TEST_F(HandOverTest, ProgramTooLargeForMemoryIsError7BeforeAnythingIsClosed) {
  Bytes elf = readBytes("/bin/true");
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  // e_phnum and e_phoff mean nothing unless this is an ELF file, so the test stops here otherwise.
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    // Entries lie one after another: with e_phoff 64 and 56-byte entries, entry 2 is at 176.
    std::size_t at = header.e_phoff + std::size_t(i) * sizeof segment;
    std::memcpy(&segment, elf.data() + at, sizeof segment);
    if (segment.p_type != PT_LOAD) continue;
    // 2^48 bytes is 256 TiB. Only the size in memory grows; p_filesz stays, so the file is not
    // shorter than its header declares, which is the case tested above.
    segment.p_memsz = std::uint64_t{1} << 48;
    std::memcpy(elf.data() + at, &segment, sizeof segment);
    break;
  }
  writeBytes(site.work() / "KORVAN.EXE", elf);
  fs::permissions(site.work() / "KORVAN.EXE", fs::perms::owner_all);
  testing::ProcessResult result = site.run();
  expectEndedWithoutKorvan(result);
  EXPECT_EQ(result.output.find("Error in EXE file"), std::string::npos) << result.output;
}

TEST_F(HandOverTest, RealProgramIsStarted) {
  fs::copy_file("/bin/true", site.work() / "KORVAN.EXE", fs::copy_options::overwrite_existing);
  // A failed start also ends with 1, so the 0 here is what shows that a real program is started.
  EXPECT_EQ(site.run().status, 0);
  fs::copy_file("/bin/false", site.work() / "KORVAN.EXE", fs::copy_options::overwrite_existing);
  site.writeHandOffFiles();
  EXPECT_EQ(site.run().status, 1);  // the next program's own status
}

TEST_F(HandOverTest, OptionsAnswerWithoutTouchingTheBooks) {
  // This set is due, so a run that ignored its option would change the books, as the last lines of
  // the test confirm.
  testing::AccountSetBuilder due(
      {.indexRecordCount = 2, .bucketCountText = " 3", .periodText = " 1", .flagText = "U"});
  due.addBucket({});
  due.addBucket({});
  due.addAccount(3);
  site.put(due);
  // An answering option must stand alone: "-hx" and "-hV" are refused although "-h" is valid, and
  // abbreviations such as "--he" are not accepted.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;   // the start of standard output
    std::string refusal;  // the first line of standard error, without its end
  } cases[] = {
      {{"-h"}, 0, "Usage: closeout", ""},
      {{"--help"}, 0, "Usage: closeout", ""},
      {{"-V"}, 0, "closeout 1.", ""},
      {{"--version"}, 0, "closeout 1.", ""},
      {{"-x"}, 2, "", "closeout: invalid option -- 'x'"},
      {{"-hx"}, 2, "", "closeout: invalid option -- 'x'"},
      {{"--helpx"}, 2, "", "closeout: unrecognized option '--helpx'"},
      {{"--he"}, 2, "", "closeout: unrecognized option '--he'"},
      {{"--help=yes"}, 2, "", "closeout: option '--help' doesn't allow an argument"},
      {{"-h", "extra"}, 2, "", "closeout: extra operand 'extra'"},
      {{"--help", "x"}, 2, "", "closeout: extra operand 'x'"},
      {{"-V", "-h"}, 2, "", "closeout: extra operand '-h'"},
      {{"-hV"}, 2, "", "closeout: extra operand '-V'"},
      {{"-"}, 2, "", "closeout: unrecognized option '-'"},
      {{"--"}, 2, "", "closeout: unrecognized option '--'"},
      {{"--batch", "ACME"}, 2, "", "closeout: unrecognized option '--batch'"},
      {{"-\x1b"}, 2, "", "closeout: invalid option -- '\\x1b'"},
  };
  for (const Case& c : cases) {
    // The count tells cases with the same first argument apart: "-h (1)" and "-h (2)".
    SCOPED_TRACE(c.arguments[0] + " (" + std::to_string(c.arguments.size()) + ")");
    testing::ProcessResult result = site.run({}, c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output.substr(0, c.output.size()), c.output) << result.output;
    // A refusal is the two lines GNU programs write; an answer writes none.
    const std::string tryHelp = "Try 'closeout --help' for more information.\n";
    EXPECT_EQ(result.errors, c.refusal.empty() ? "" : c.refusal + "\n" + tryHelp);
    // The prefix comparison above passes for an empty expectation whatever was printed, so
    // refusals need this check.
    if (c.output.empty()) {
      EXPECT_EQ(result.output, "");
    }
    EXPECT_TRUE(fs::exists(site.work() / "FILENAME"));
    EXPECT_FALSE(fs::exists(site.markerPath()));
    EXPECT_EQ(readBytes(site.keyPath()), due.keyFile());
    EXPECT_EQ(readBytes(site.agePath()), due.ageFile());
    EXPECT_EQ(site.korvanRecord(), "");
  }

  // An answer that cannot be written is a failure.
  for (std::string option : {"--help", "-V"}) {
    // Writes to /dev/full fail with "no space left", and the status must be 1, not the 2 of a
    // refusal.
    testing::ChildSetup full;
    full.standardOutput = "/dev/full";
    EXPECT_EQ(site.run({}, {option}, full).status, 1) << option;
  }

  // A first argument that does not begin with "-" is KORVAN's, and so is every
  // argument after it.
  EXPECT_EQ(site.run({}, {"batch", "-h"}).status, 0);
  EXPECT_NE(site.korvanRecord().find("argument batch\nargument -h\n"), std::string::npos);
  // A changed AGE file shows that the close-out really ran.
  EXPECT_NE(readBytes(site.agePath()), due.ageFile());
}

}  // namespace
}  // namespace closeout
