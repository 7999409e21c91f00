// The diagnostic lines beside the screen: exact lines from runs inside the test
// process, and standard error and CLOSEOUT_LOG of the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "host/faulty_file_system.h"
#include "host/memory_diagnostic_sink.h"
#include "host/memory_file_system.h"
#include "host/memory_process_host.h"
#include "run/run.h"
#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/log_lines.h"
#include "support/memory_files.h"
#include "support/scoped_tmpfs.h"
#include "support/terminal_memory.h"
#include "support/terminal_process.h"
#include "support/tmux_session.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::bytesOf;

// Builds the account set most tests here start from. Its period text is 2 and its flag "U", and a
// close-out of it reports period 2 -> 3, 4 accounts rolled up and 5 bucket records cleared. The
// expected lines below repeat those numbers, so a change here means changing them too.
AccountSetBuilder dueSet() {
  AccountSetBuilder set(
      {.indexRecordCount = 5, .bucketCountText = " 6", .periodText = " 2", .flagText = "U"});
  // Records 2 to 6 make five buckets, which the summary counts as "5 bucket records cleared"; the
  // bucket count text " 6" is the number of the last one.
  for (int r = 2; r <= 6; ++r) set.addBucket({});
  // Four accounts on three buckets: bucket 3 is shared by the first and third account, and bucket
  // 5 gets none. The first account's bucket, 3, is the record named when the roll-up fails on
  // period -1.
  for (std::int16_t bucket : std::initializer_list<std::int16_t>{3, 4, 3, 6})
    set.addAccount(bucket);
  return set;
}

// The host below, except that it cannot look up the directory of drive B when
// `unreadable` is set, as a share that fails with an I/O error.
struct BooksLookUp : FileSystemWrapper {
  BooksLookUp(HostFileSystem& target, bool unreadable)
      : FileSystemWrapper(target), unreadable_(unreadable) {}
  // Fails before the wrapped host is asked, so the directory exists in memory and still cannot be
  // looked up. The match is on the exact path "/books"; a look-up of another path goes through
  // unchanged.
  HostResult<bool> isDirectory(const std::string& path) override {
    // The failure carries the operation, the errno value and the path, which come out in the line
    // as "(/books): look up: Input/output error".
    if (unreadable_ && path == "/books") return HostFailure{HostOperation::Lookup, EIO, path};
    return target().isDirectory(path);
  }
  bool unreadable_;
};

// Runs the close-out inside the test process once per case, on in-memory files, terminal, process
// host and sink, and compares the complete list of diagnostic lines. A new wording, a missing hint
// or an extra line in a case fails that case.
TEST(DiagnosticLinesTest, EachRunSaysWhatHappenedInItsOwnWords) {
  // The defaults describe the plain due close-out of the first case, so a case names just what it
  // changes. Designated initializers must follow the order of declaration, which fixes where a new
  // field can be used in the table.
  struct Case {
    std::string name;
    // The empty string means that no file is put there at all. The case of a file without a line
    // therefore uses "\x1a" instead, which gives error 62 where the absent file gives error 53.
    std::string fileName = "ACME\r\n";  // the FILENAME line; empty: no FILENAME
    std::string diskDrive = "B\r\n";    // the DISKDRVE line
    bool driveB = true;                 // CLOSEOUT_DRIVE_B set
    bool korvan = true;
    // The index record count of the header: 5 goes with 4 accounts rolled up, and 0 with none. A
    // count of 9 adds a warning, since the KEY file holds 6 records, but the result stays at 4
    // accounts.
    std::string indexCount = "5";
    // The period text of the header. With "-1" the run stops at step 120 on AGE record 3, the
    // first account's bucket. With "-3" the index count is 0 as well, so no account is rolled up
    // and the failure shows at step 253, where record 2 is to be cleared.
    std::string period = " 2";
    // The host failure to inject, with its errno value. EIO on a read is reported as error 72 and
    // ENOSPC on a flush as error 61, while EPERM on the delete of FILENAME is just a warning that
    // comes before the usual summary.
    Fault fault{};
    bool booksUnreadable = false;  // the host cannot look up the directory of drive B
    // The complete expected output of the sink in order, with warnings ahead of the summary and a
    // hint after its error.
    std::vector<std::string> lines;
  } cases[] = {
      {.name = "a due close-out",
       .lines = {"closeout: ACME on drive B: closed out, period 2 -> 3, 4 accounts rolled up, 5 "
                 "bucket records cleared; starting KORVAN"}},
      {.name = "no drive variable",
       .driveB = false,
       .lines =
           {"closeout: error 67 (Too many files) at step 30, opening the KEY file: B:ACME.KEY",
            "closeout: hint: CLOSEOUT_DRIVE_B is not set or is empty: drive B does not exist until "
            "it names the directory of the books"}},
      {.name = "a drive directory the host cannot look up",
       .booksUnreadable = true,
       .lines = {"closeout: error 72 (Disk Media Error) at step 30, opening the KEY file: "
                 "B:ACME.KEY (/books): look up: Input/output error"}},
      {.name = "a line made with echo",
       .fileName = "ACME\n",
       .lines = {"closeout: error 52 (Bad file number) at step 30, opening the KEY file: "
                 "B:ACME\\x0a.KEY",
                 "closeout: hint: the line of FILENAME, \"ACME\\x0a\", holds a control byte; a "
                 "file made with echo ends its line in LF only, but the suite ends lines with CR "
                 "LF: printf '...\\r\\n' > FILENAME"}},
      {.name = "no FILENAME",
       .fileName = "",
       .lines = {"closeout: error 53 (File not found) at step 10, reading the base name: FILENAME",
                 "closeout: hint: FILENAME is not in the current directory: a finished "
                 "close-out deletes it, so the close-out may have run already (acctset "
                 "generations shows when); to run one, write it, for example printf "
                 "'ACME\\r\\n' > FILENAME"}},
      {.name = "an empty FILENAME",
       .fileName = "\x1a",
       .lines = {"closeout: error 62 (Input past end) at step 10, reading the base name: FILENAME",
                 "closeout: hint: FILENAME is empty: its first line must name the account set"}},
      {.name = "an empty DISKDRVE",
       .diskDrive = "",
       .lines = {"closeout: error 62 (Input past end) at step 20, reading the data drive: DISKDRVE",
                 "closeout: hint: DISKDRVE is empty: its first line must name the data drive"}},
      {.name = "a data drive that names a device",
       .diskDrive = "LPT1\r\n",
       .lines = {"closeout: error 52 (Bad file number) at step 30, opening the KEY file: "
                 "LPT1:ACME.KEY"}},
      {.name = "FILENAME unreadable",
       .fault = {HostOperation::Read, 1, EIO, true},
       .lines = {"closeout: error 72 (Disk Media Error) at step 10, reading the base name: "
                 "FILENAME (./FILENAME): read: Input/output error",
                 "closeout: hint: FILENAME cannot be read; make it a readable file in the current "
                 "directory"}},
      {.name = "a full disk at the commit point",
       .fault = {HostOperation::Flush, 1, ENOSPC, true},
       .lines = {"closeout: error 61 (Disk full) at step 250, committing the close-out: flushing "
                 "the KEY file: B:ACME.KEY (/books/ACME.KEY): flush: No space left on device",
                 "closeout: hint: the disk is full; the books are safe: a close-out that "
                 "stopped part way is finished by running it again once there is room"}},
      {.name = "no KORVAN",
       .korvan = false,
       .lines = {"closeout: error 53 (File not found) at step 280, starting KORVAN: KORVAN.EXE",
                 "closeout: hint: KORVAN.EXE is not in the current directory; the close-out "
                 "itself is complete (the books are final and FILENAME is already deleted); "
                 "only the next program could not start: start KORVAN by hand"}},
      {.name = "a mistyped base name",
       .fileName = "ACNE\r\n",
       .lines = {"closeout: error 53 (File not found) at step 30, opening the KEY file: B:ACNE.KEY",
                 "closeout: hint: B:ACNE.KEY (/books/ACNE.KEY) and B:ACNE.AGE (/books/ACNE.AGE) "
                 "are not there, and nothing was created, written or deleted: name a set that is "
                 "on drive B in FILENAME and run again (sets on drive B: ACME)"}},
      {.name = "a count beyond the file",
       .indexCount = "9",
       .lines = {"closeout: warning: the index record count 9 of the header is beyond the 6 "
                 "records B:ACME.KEY holds; the records past its end read as zero bytes",
                 "closeout: ACME on drive B: closed out, period 2 -> 3, 4 accounts rolled up, 5 "
                 "bucket records cleared; starting KORVAN"}},
      {.name = "no accounts to roll up",
       .indexCount = "0",
       .lines = {"closeout: ACME on drive B: closed out, period 2 -> 3, 0 accounts rolled up, 5 "
                 "bucket records cleared; starting KORVAN"}},
      // The one file is not there: the set is missing, named as both files.
      {.name = "one file for KEY and AGE",
       .fileName = "ACMEFILEXYZ\r\n",
       .lines = {"closeout: error 53 (File not found) at step 30, opening the KEY file: "
                 "B:ACMEFILEXYZ.KEY",
                 "closeout: hint: B:ACMEFILEXYZ.KEY (/books/ACMEFILE.XYZ) and B:ACMEFILEXYZ.AGE "
                 "(/books/ACMEFILE.XYZ) are not there, and nothing was created, written or "
                 "deleted: name a set that is on drive B in FILENAME and run again (sets on "
                 "drive B: ACME)"}},
      {.name = "a current period with no slots",
       .period = "-1",
       .lines = {"closeout: error 5 (Illegal function call) at step 120, selecting the current "
                 "period's amounts of AGE record 3: B:ACME.AGE"}},
      {.name = "a next period with no slots",
       .indexCount = "0",
       .period = "-3",
       .lines = {"closeout: error 5 (Illegal function call) at step 253, reading AGE record 2 to "
                 "clear it: B:ACME.AGE"}},
      {.name = "FILENAME refused",
       .fault = {HostOperation::Delete, 1, EPERM, true},
       .lines = {"closeout: warning: FILENAME (./FILENAME) could not be deleted: delete: "
                 "Operation not permitted; the next run will read it again",
                 "closeout: ACME on drive B: closed out, period 2 -> 3, 4 accounts rolled up, 5 "
                 "bucket records cleared; starting KORVAN"}},
  };
  // Each case gets its own file system, drives and run, so nothing a close-out changes or deletes
  // reaches the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    memory.addDirectory("/books");
    AccountSetBuilder set = dueSet();
    // Builds the set again when a case changes a header value. Buckets and accounts stay those of
    // dueSet(), so a difference in the lines comes from the count or the period alone.
    if (c.indexCount != "5" || c.period != " 2") {
      set = AccountSetBuilder({.indexRecordCount = std::int16_t(std::stoi(c.indexCount)),
                               .bucketCountText = " 6",
                               .periodText = c.period,
                               .flagText = "U"});
      for (int r = 2; r <= 6; ++r) set.addBucket({});
      for (std::int16_t bucket : std::initializer_list<std::int16_t>{3, 4, 3, 6})
        set.addAccount(bucket);
    }
    memory.put("/books/ACME.KEY", set.keyFile());
    memory.put("/books/ACME.AGE", set.ageFile());
    // The 0x1A end mark is appended here, so the table leaves it out: the default becomes
    // "ACME\r\n\x1a". The "empty FILENAME" case ends up with two such bytes and no line before
    // them.
    if (!c.fileName.empty()) memory.put("./FILENAME", bytesOf(c.fileName + "\x1a"));
    // DISKDRVE is put there in every case; an empty diskDrive leaves a file that holds the end
    // mark alone, which reads as error 62 at step 20.
    memory.put("./DISKDRVE", bytesOf(c.diskDrive + "\x1a"));
    if (c.korvan) memory.put("./KORVAN.EXE", bytesOf("#!/bin/sh\n"));
    std::array<std::optional<std::string>, 25> directories;
    // Index 1 is drive B. Without an entry the drive does not exist, and the run reports error 67
    // with the hint about CLOSEOUT_DRIVE_B.
    if (c.driveB) directories[1] = "/books";
    DriveMap drives(DriveMap::kDefaultCurrentDrive, directories);
    // The layers are declared from the inside out: a call goes through BooksLookUp, then
    // FaultyFileSystem, then memory. They refer to one another, so each must be declared before
    // the one that wraps it and is destroyed after it.
    FaultyFileSystem faulty(memory, c.fault);
    BooksLookUp host(faulty, c.booksUnreadable);
    testing::MemoryTerminal terminal(80);
    FileTable files(host, drives);
    Console console(terminal);
    MemoryProcessHost process;
    MemoryDiagnosticSink sink;
    Diagnostics diagnostics(sink, drives);
    closeout::Run run({host, drives, files, console, process, diagnostics});
    // A run can end by throwing ProcessEnded, which stands for the end of the process and is no
    // failure of the test. Another exception is not caught here and fails the test.
    try {
      run.execute();
    } catch (const ProcessEnded&) {
    }
    // Compares the number, order and text of the lines, so a line too many fails as surely as a
    // wrong one.
    EXPECT_EQ(sink.lines(), c.lines);
  }
}

// A drive whose directory the host cannot look up (here a link to itself) is the
// host's failure, with the host's text, not a drive that does not exist (67 and
// a hint to set its variable).
TEST(DiagnosticStreamsTest, ADriveDirectoryTheHostCannotLookUpIsTheHostsFailure) {
  testing::CloseOutSite site;
  site.put(dueSet());
  site.writeHandOffFiles();
  const fs::path loop = site.work() / "loop";
  // The link's target is relative to the directory it lies in, so "loop" leads to itself and
  // resolving it fails with ELOOP.
  fs::create_symlink("loop", loop);
  const testing::ProcessResult result = site.run({{"CLOSEOUT_DRIVE_B", loop.string()}});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("  *** ERROR No.  72  AT LINE No.  30  ***"), std::string::npos)
      << result.output;
  // The comparison is of the whole of standard error, so it also shows that no hint to set
  // CLOSEOUT_DRIVE_B follows: the variable is set, and its directory is what fails.
  EXPECT_EQ(result.errors,
            "closeout: error 72 (Disk Media Error) at step 30, opening the KEY "
            "file: B:ACME.KEY (" +
                loop.string() + "): look up: Too many levels of symbolic links\n");
  // symlink_status looks at the link itself; a call that followed it would run into the same loop.
  // The run must leave the link in place.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(loop)));
}

// Gives the whole file as text. A file that cannot be opened gives the empty string and no error,
// so a log that was not made shows up as a failed comparison.
std::string contentsOf(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  // The search goes on one character after the last hit, so overlapping hits count too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(DiagnosticStreamsTest, StandardErrorAndTheLogHoldTheLinesTheScreenDoesNot) {
  testing::CloseOutSite site;
  site.put(dueSet());
  const fs::path log = site.work() / "logs" / "closeout.log";
  // The directory is made here and the log is not: the first run has to create the file itself.
  fs::create_directory(site.work() / "logs");

  // No drive B: the screen shows the error line once, standard error the cause.
  testing::ProcessResult failed =
      testing::runCloseout(site.work(), {{"CLOSEOUT_LOG", log.string()}, {"CLOSEOUT_DRIVE_B", ""}});
  EXPECT_EQ(failed.status, 1);
  // Both streams are searched together, so the line may stand on the screen once and not again on
  // standard error. The search respects case, and the diagnostic's own "error 67" does not count.
  EXPECT_EQ(occurrences(failed.output + failed.errors, "ERROR No."), 1u);
  EXPECT_EQ(
      failed.errors,
      "closeout: error 67 (Too many files) at step 30, opening the KEY file: B:ACME.KEY\n"
      "closeout: hint: CLOSEOUT_DRIVE_B is not set or is empty: drive B does not exist until it "
      "names the directory of the books\n");

  // The next run appends its summary to the same log.
  testing::ProcessResult done = site.run({{"CLOSEOUT_LOG", log.string()}});
  // The failed run stopped at step 30 and left FILENAME and DISKDRVE where they were, so this run
  // needs no new hand-off files.
  EXPECT_EQ(done.status, 0);
  // Outside the test process the summary also names the saved generation and the command that
  // undoes it, which the in-memory runs above do not print.
  const std::string summary =
      "closeout: ACME on drive B: closed out, period 2 -> 3, 4 accounts rolled up, 5 bucket "
      "records cleared; generation 1 saved (acctset restore " +
      site.books().string() + "/ACME undoes this close-out); starting KORVAN\n";
  EXPECT_EQ(done.errors, summary);
  // The log holds the same lines, each with the time and the process.
  const std::vector<testing::LogLine> logged = testing::logLines(contentsOf(log));
  // Two lines from the failed run and one from the finished one. This has to be an ASSERT, since
  // the checks below index up to logged[2].
  ASSERT_EQ(logged.size(), 3u);
  // Without the time and process of each log line, the log must equal the two runs' standard error
  // joined in order, which also shows that the second run did not overwrite the first one's lines.
  EXPECT_EQ(testing::logAsStandardError(contentsOf(log)), failed.errors + summary);
  EXPECT_EQ(logged[0].processId, logged[1].processId);
  EXPECT_NE(logged[1].processId, logged[2].processId) << "a second run, a second process";
  // Times of RFC 3339 in UTC sort as text in the order they were written.
  EXPECT_LE(logged[0].time, logged[1].time);
  EXPECT_LE(logged[1].time, logged[2].time);

  // A log that cannot be written stops nothing.
  site.writeHandOffFiles();
  site.put(dueSet());
  // The directories "no/such" do not exist, so the log can be neither opened nor created.
  testing::ProcessResult unlogged =
      site.run({{"CLOSEOUT_LOG", (site.work() / "no" / "such" / "log").string()}});
  EXPECT_EQ(unlogged.status, 0);
  std::string second = summary;
  // The books are the same directory as before, so this close-out saves their second generation.
  // The 12 is the length of "generation 1". The rest must match the summary exactly, so no warning
  // about the log is expected either.
  second.replace(second.find("generation 1"), 12, "generation 2");
  EXPECT_EQ(unlogged.errors, second);
}

// The undo command the summary names is pasted into a shell as it stands: the
// set's path is one word that a POSIX shell reads back as the path itself,
// whatever the books' directory is called, and a plain path is not quoted.
TEST(DiagnosticStreamsTest, TheUndoCommandNamesTheSetAsOneShellWord) {
  // The first name needs no quoting and is the one checked for that below. The others hold what a
  // shell would act on: a space, single quotes inside and around the name, and expansions, a
  // backslash, double quotes, a semicolon and a star.
  const char* const directories[] = {"plain-books_1.2", "two words", "it's", "'quoted'",
                                     "$HOME `date` \\ \"x\"; *"};
  for (const char* name : directories) {
    SCOPED_TRACE(name);
    testing::CloseOutSite site;
    const fs::path books = site.work() / name;
    fs::create_directory(books);
    dueSet().write(books, "ACME");
    const testing::ProcessResult done = site.run({{"CLOSEOUT_DRIVE_B", books.string()}});
    // On a failed run there is no undo command to cut out, so the test stops here and shows the
    // run's errors.
    ASSERT_EQ(done.status, 0) << done.errors;
    const std::string before = "(acctset restore ";
    const std::size_t start = done.errors.find(before);
    const std::size_t end = done.errors.find(" undoes this close-out)");
    ASSERT_NE(start, std::string::npos) << done.errors;
    ASSERT_NE(end, std::string::npos) << done.errors;
    // The word is what lies between the two markers, exactly as printed and with its quotes. Both
    // positions have been checked first, since arithmetic on npos would give a meaningless range.
    const std::string word = done.errors.substr(start + before.size(), end - start - before.size());
    // printf repeats its format for each argument, so the bars show how the shell split the word.
    // An unquoted ".../two words/ACME" would print ".../two|words/ACME|", while one properly
    // quoted word gives a single bar at the end.
    const testing::ProcessResult read =
        testing::runProcess("/bin/sh", {"-c", "printf '%s|' " + word}, site.work());
    EXPECT_EQ(read.output, (books / "ACME").string() + "|") << word;
    // The string_view makes this a comparison of characters and not of pointers.
    if (std::string_view(name) == directories[0]) {
      EXPECT_EQ(word, (books / "ACME").string());
    }
  }
}

// The log is only ever a regular file, or a new one, and never a file of the run
// (a book, a hand-off file, the marker, the next program), under whatever name
// or link: such a log is refused with one warning line, and the run is the same.
TEST(DiagnosticStreamsTest, TheLogIsNeverAFileOfTheRunNorAnythingButARegularFile) {
  testing::CloseOutSite reference;
  reference.put(dueSet());
  // A run without a log gives the closed books that each case below must reproduce byte for byte,
  // whatever its log is.
  ASSERT_EQ(reference.run().status, 0);
  const testing::Bytes closedKey = testing::readBytes(reference.keyPath());
  const testing::Bytes closedAge = testing::readBytes(reference.agePath());
  // The summary with the books' directory of the site as BOOKS.
  const std::string summary =
      "closeout: ACME on drive B: closed out, period 2 -> 3, 4 accounts rolled up, 5 bucket "
      "records cleared; generation 1 saved (acctset restore BOOKS/ACME undoes this close-out); "
      "starting KORVAN\n";

  struct Case {
    std::string name;
    // Sets up the log in the site and gives CLOSEOUT_LOG.
    std::function<std::string(const testing::CloseOutSite&)> log;
    std::string refusal;  // the warning's reason; empty: the log takes the summary
  };
  // The returned function keeps a copy of the pointer, which stays valid because the callers pass
  // string literals.
  auto book = [](const char* file) {
    return [=](const testing::CloseOutSite& site) { return (site.books() / file).string(); };
  };
  auto named = [](const char* name) {
    return [=](const testing::CloseOutSite&) { return std::string(name); };
  };
  // Shared by the cases that reach the KEY file by its own path, a hard link or a symbolic link:
  // the reason names the book itself and not the name the log was given.
  const std::string keptKey = "is B:ACME.KEY (BOOKS/ACME.KEY), a file of the run";
  const Case cases[] = {
      {"the KEY file", book("ACME.KEY"), keptKey},
      {"the AGE file by a relative path", named("books/ACME.AGE"),
       "is B:ACME.AGE (BOOKS/ACME.AGE), a file of the run"},
      {"a hard link to the KEY file",
       [](const testing::CloseOutSite& site) {
         fs::create_hard_link(site.keyPath(), site.work() / "key-link");
         return (site.work() / "key-link").string();
       },
       keptKey},
      {"a symbolic link to the KEY file",
       [](const testing::CloseOutSite& site) {
         fs::create_symlink(site.keyPath(), site.work() / "key-link");
         return std::string("key-link");
       },
       keptKey},
      // Deleted at step 260, before the summary: not made again under its name.
      {"FILENAME", named("FILENAME"), "is FILENAME (./FILENAME), a file of the run"},
      {"FILENAME by its full path",
       [](const testing::CloseOutSite& site) { return (site.work() / "FILENAME").string(); },
       "is FILENAME (./FILENAME), a file of the run"},
      {"a link to FILENAME, gone by then",
       [](const testing::CloseOutSite& site) {
         // The target is there when the link is made, but the run deletes FILENAME before it
         // writes its summary. The link then leads nowhere, and writing through it would create
         // FILENAME again.
         fs::create_symlink("FILENAME", site.work() / "name-link");
         return std::string("name-link");
       },
       "is a symbolic link that leads nowhere, not a regular file"},
      {"DISKDRVE", named("./DISKDRVE"), "is DISKDRVE (./DISKDRVE), a file of the run"},
      {"the marker file", named("%20"), "is the marker file (./%20), a file of the run"},
      {"KORVAN.EXE", named("KORVAN.EXE"), "is KORVAN.EXE (./KORVAN.EXE), a file of the run"},
      {"a FIFO with no reader",
       [](const testing::CloseOutSite& site) {
         // An ordinary open of a FIFO for writing waits until someone opens it for reading, and
         // nobody does here. A run that opened its log without looking first would hang, which the
         // timedOut check below would show.
         EXPECT_EQ(::mkfifo((site.work() / "fifo").c_str(), 0600), 0);
         return std::string("fifo");
       },
       "is a FIFO, not a regular file"},
      {"a character device", named("/dev/null"), "is a character device, not a regular file"},
      {"a directory",
       [](const testing::CloseOutSite& site) {
         fs::create_directory(site.work() / "logs");
         return std::string("logs");
       },
       "is a directory, not a regular file"},
      // The generation saved before the summary is written: never written after
      // its digest, in any of its files or beside them.
      {"a new file in the generations", named("books/.closeout/notes.log"),
       "is in the generations of the set (BOOKS/.closeout)"},
      {"a link to the generation's copy of the AGE file",
       [](const testing::CloseOutSite& site) {
         // The link leads nowhere when it is made, since the run itself saves generation 1; by the
         // time of the summary its target exists.
         fs::create_symlink(site.books() / ".closeout/ACME/1/ACME.AGE", site.work() / "gen-link");
         return std::string("gen-link");
       },
       "is in the generations of the set (BOOKS/.closeout)"},
      {"the generation's record by a path through ..",
       [](const testing::CloseOutSite& site) {
         // The directory has to exist for "x/.." to resolve. The path then leads into the
         // generations without beginning with their directory's name.
         fs::create_directory(site.books() / "x");
         return (site.books() / "x/../.closeout/ACME/1/GENERATION").string();
       },
       "is in the generations of the set (BOOKS/.closeout)"},
      {"a new file", named("new.log"), ""},
      {"an existing file",
       [](const testing::CloseOutSite& site) {
         // The earlier line must still be there after the run, with the summary added behind it.
         testing::writeBytes(site.work() / "old.log", bytesOf("earlier\n"));
         return std::string("old.log");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CloseOutSite site;
    site.put(dueSet());
    const std::string log = c.log(site);
    // A relative log is taken from the run's working directory, so the test has to join it to
    // site.work() before it looks at the file itself.
    const fs::path logPath = fs::path(log).is_absolute() ? fs::path(log) : site.work() / log;
    // The check for a regular file keeps the test from reading the FIFO, which would block. For a
    // log that does not exist yet the text before the run is empty.
    const std::string before = fs::is_regular_file(logPath) ? contentsOf(logPath) : "";

    const testing::ProcessResult result = site.run({{"CLOSEOUT_LOG", log}});

    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(site.korvanRecord().empty(), false);
    EXPECT_EQ(testing::readBytes(site.keyPath()), closedKey);
    EXPECT_EQ(testing::readBytes(site.agePath()), closedAge);
    // FILENAME was deleted by the close-out, and a log of that name must not bring it back, or the
    // next run would take it as its hand-off.
    EXPECT_FALSE(fs::exists(site.work() / "FILENAME"));
    // A line written into the marker file would change its size.
    EXPECT_EQ(fs::file_size(site.markerPath()), 128u);
    std::string siteSummary = summary;
    siteSummary.replace(siteSummary.find("BOOKS"), 5, site.books().string());
    if (c.refusal.empty()) {
      EXPECT_EQ(result.errors, siteSummary);
      const std::string logged = contentsOf(logPath);
      // What was in the log before must still be its beginning; the next check then takes just the
      // part that was added.
      EXPECT_EQ(logged.substr(0, before.size()), before);
      EXPECT_EQ(testing::logAsStandardError(logged.substr(before.size())), siteSummary);
    } else {
      // The warning is expected after the summary: the log is refused when the line is to be
      // written, and standard error has that line already.
      std::string warning = siteSummary;
      warning += "closeout: warning: CLOSEOUT_LOG=";
      warning += log;
      warning += " " + c.refusal + "; no diagnostic line is written to it\n";
      // One replacement is enough, as a refusal names BOOKS at most once and the summary in front
      // of it has been filled in already.
      if (const std::size_t at = warning.find("BOOKS"); at != std::string::npos) {
        warning.replace(at, 5, site.books().string());
      }
      EXPECT_EQ(result.errors, warning);
    }
  }
}

// KEY and AGE names that lead to one file are warned about with the cause.
TEST(DiagnosticStreamsTest, KeyAndAgeThatAreOneFileAreNamedWithTheirCause) {
  struct Case {
    std::string name;
    std::string baseName;
    // Makes the one file in the books' directory.
    std::function<void(const fs::path&)> make;
    std::string cause;  // BOOKS stands for the books' directory
  } cases[] = {
      {"the AGE file a link to the KEY file", "ACME",
       [](const fs::path& books) {
         // The one file is empty: the warning does not depend on what the books hold, and the run
         // still ends with status 0.
         testing::writeBytes(books / "ACME.KEY", {});
         fs::create_symlink("ACME.KEY", books / "ACME.AGE");
       },
       "BOOKS/ACME.AGE is a symbolic link to ACME.KEY"},
      {"the KEY file a link to the AGE file", "ACME",
       [](const fs::path& books) {
         testing::writeBytes(books / "ACME.AGE", {});
         // This link is made with a full path where the case above uses a bare name. The warning
         // shows a link's target as it is stored, so here BOOKS stands on both sides.
         fs::create_symlink(books / "ACME.AGE", books / "ACME.KEY");
       },
       "BOOKS/ACME.KEY is a symbolic link to BOOKS/ACME.AGE"},
      {"both links to a third file", "ACME",
       [](const fs::path& books) {
         testing::writeBytes(books / "ONE", {});
         fs::create_symlink("ONE", books / "ACME.KEY");
         fs::create_symlink("ONE", books / "ACME.AGE");
       },
       "BOOKS/ACME.KEY is a symbolic link to ONE and BOOKS/ACME.AGE is a symbolic link to ONE"},
      {"hard links", "ACME",
       [](const fs::path& books) {
         testing::writeBytes(books / "ACME.KEY", {});
         // Neither name is the original of the other in a hard link, so the cause names both.
         fs::create_hard_link(books / "ACME.KEY", books / "ACME.AGE");
       },
       "BOOKS/ACME.KEY and BOOKS/ACME.AGE are hard links of it"},
      {"a base name of 11 characters", "ACMEFILEXYZ",
       [](const fs::path& books) { testing::writeBytes(books / "ACMEFILE.XYZ", {}); },
       "a base name of 11 characters or more leaves no room for the extension"},
      {"a base name with a dot", "ACME.KEY",
       [](const fs::path& books) { testing::writeBytes(books / "ACME.KEY", {}); },
       "the base name \"ACME.KEY\" holds a dot, which ends the name: the extension after it is "
       "taken for both"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CloseOutSite site;
    site.writeHandOffFiles(c.baseName);
    c.make(site.books());
    const testing::ProcessResult result = site.run();
    EXPECT_EQ(result.status, 0) << result.output;
    std::string cause = c.cause;
    // A loop, since a cause may name the directory more than once, as when both files are links.
    for (std::size_t at = cause.find("BOOKS"); at != std::string::npos;
         at = cause.find("BOOKS", at)) {
      cause.replace(at, 5, site.books().string());
    }
    // The path the warning gives for the one file. For "ACME" it is the AGE name, even where that
    // is the link. "ACMEFILEXYZ" fills the eight characters of the name and the three of the
    // extension, giving ACMEFILE.XYZ for both books. The dot in "ACME.KEY" ends the name, so both
    // come out as ACME.KEY.
    const fs::path onePath = c.baseName == "ACME"       ? site.agePath()
                             : c.baseName == "ACME.KEY" ? site.keyPath()
                                                        : site.books() / "ACMEFILE.XYZ";
    const std::string warning = "closeout: warning: B:" + c.baseName + ".KEY and B:" + c.baseName +
                                ".AGE lead to one file (" + onePath.string() + "); " + cause + "\n";
    // Searches for the warning and does not compare the whole of standard error, as other lines
    // may stand beside it.
    EXPECT_NE(result.errors.find(warning), std::string::npos) << result.errors;
  }
}

// Standard error on a terminal, standard output elsewhere: the terminal gets the
// lines once the run is over, each whole (the terminal wraps it at its width).
TEST(DiagnosticStreamsTest, AStandardErrorThatIsATerminalGetsTheLinesAsTheRunEnds) {
  if (!testing::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  // Drive B unset, so the run has an error to report.
  testing::CloseOutSite site;
  site.put(dueSet());
  const fs::path log = site.work() / "closeout.log";
  // Standard output goes to "transcript", so standard error alone reaches the terminal. The status
  // file is written under another name and then moved, so it appears once the run is over and
  // complete. The final cat keeps the session open for the capture.
  const std::string command = "cd " + testing::TmuxSession::quote(site.work().string()) +
                              " && CLOSEOUT_LOG=closeout.log " +
                              testing::TmuxSession::quote(CLOSEOUT_BINARY) +
                              " > transcript; echo ended > status.tmp; mv status.tmp status; "
                              "exec cat";
  testing::TmuxSession tmux("closeout-stderr-" + site.work().filename().string(), 80, 25, command);
  ASSERT_TRUE(tmux.started()) << tmux.error();
  // Waits for the run to end before the screen is looked at.
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(site.work() / "status"); }));
  const std::string error =
      "closeout: error 67 (Too many files) at step 30, opening the KEY file: B:ACME.KEY";
  const std::string hint =
      "closeout: hint: CLOSEOUT_DRIVE_B is not set or is empty: drive B does not exist until it "
      "names the directory of the books";
  // At 80 columns the error line is exactly 80 characters long and fills one row. The hint has 121
  // characters and wraps into rows of 80 and 41.
  std::vector<std::string> rows{error, hint.substr(0, 80), hint.substr(80)};
  // The cut after 80 characters falls right behind "does not exist ", so the hint's first row ends
  // in a space that must be removed to match.
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);  // as a capture shows it
  // The remaining rows are expected empty, so other text left on the 25-row screen fails the
  // comparison.
  rows.resize(25);
  testing::Picture shown;
  // The terminal may show the lines a little after the run has ended, so the capture is repeated
  // until it matches. The result is not used: after a timeout the check below prints the last
  // capture against the expected rows.
  testing::waitUntil([&] {
    shown = tmux.capture();
    return shown.rows == rows;
  });
  EXPECT_EQ(shown.rows, rows);
  EXPECT_NE(contentsOf(site.work() / "transcript").find("ERROR No.  67  AT LINE No.  30"),
            std::string::npos);
  // The log holds the hint as one line; the wrapping belongs to the terminal.
  EXPECT_EQ(testing::logAsStandardError(contentsOf(log)), error + "\n" + hint + "\n");
}

TEST(DiagnosticStreamsTest, FileNameOnAWriteProtectedMediumIs70AtStep260) {
  testing::CloseOutSite site;
  site.put(dueSet());
  const fs::path medium = site.work() / "medium";
  testing::ScopedTmpfs tmpfs(medium, "size=64k");
  // Mounting needs rights that a usual test run may lack, so the test is skipped and not failed.
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  testing::writeBytes(medium / "FILENAME", bytesOf("ACME\r\n\x1a"));
  testing::writeBytes(medium / "DISKDRVE", bytesOf("B\r\n\x1a"));
  // The hand-off files have to be written before this, since nothing can be written to the medium
  // afterwards.
  ASSERT_TRUE(tmpfs.remount("remount,ro"));
  // The run starts in the medium as its current directory, while the books stay in the site, where
  // they can be written. The run therefore gets as far as deleting FILENAME.
  testing::ProcessResult result = testing::runCloseout(medium, site.environment());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("  *** ERROR No.  70  AT LINE No.  260  ***"), std::string::npos)
      << result.output;
  // EROFS on the delete ends the run with error 70, unlike the EPERM of the in-memory case above,
  // which leaves a warning and lets KORVAN start.
  EXPECT_EQ(result.errors,
            "closeout: error 70 (Disk Write Protect) at step 260, deleting FILENAME: FILENAME "
            "(./FILENAME): delete: Read-only file system\n");
  EXPECT_TRUE(fs::exists(medium / "FILENAME"));
}

// The UTC time `seconds` as a generation's record writes it: "2026-12-25T01:30:07Z".
std::string recordTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  // The text takes 20 characters and a null for a year of four digits, which fits.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The "saved" line of a generation's record: its UTC text, and its seconds.
std::pair<std::string, std::int64_t> savedLine(const std::string& record) {
  const std::size_t at = record.find("\nsaved ");
  std::istringstream line(record.substr(at + 7, record.find('\n', at + 1) - at - 7));
  std::pair<std::string, std::int64_t> saved;
  line >> saved.first >> saved.second;
  return saved;
}

// Also checks that the two forms of the time agree, so that moveToYesterday can rewrite both from
// the seconds alone.
std::string savedTime(const fs::path& record) {
  const auto [text, seconds] = savedLine(contentsOf(record));
  EXPECT_EQ(text, recordTime(seconds));
  return text;
}

// The generation's record with its time moved one day back, in both its forms.
void moveToYesterday(const fs::path& record) {
  std::string text = contentsOf(record);
  const auto [when, seconds] = savedLine(text);
  const std::string old = "saved " + when + " " + std::to_string(seconds);
  ASSERT_NE(text.find(old), std::string::npos);
  // Both forms are moved by 86,400 seconds, so they still agree and the time of day stays the
  // same: 1798162207 becomes 1798075807, and 2026-12-25T01:30:07Z becomes 2026-12-24T01:30:07Z.
  text.replace(text.find(old), old.size(),
               "saved " + recordTime(seconds - 86'400) + " " + std::to_string(seconds - 86'400));
  std::ofstream(record, std::ios::binary | std::ios::trunc) << text;
}

// A run started again after finished close-outs (FILENAME gone) names, in its
// hint, the sets of the drive DISKDRVE names that were closed out today.
TEST(DiagnosticStreamsTest, ARunAfterAFinishedCloseOutNamesTheSetsClosedOutToday) {
  testing::CloseOutSite site;
  site.put(dueSet());
  dueSet().write(site.books(), "BETA");
  dueSet().write(site.books(), "IDLE");  // never closed out
  // Two close-outs in turn, first of ACME and then of BETA, each with its own FILENAME. Each set
  // gets its own generation 1.
  ASSERT_EQ(site.run().status, 0);
  site.writeHandOffFiles("BETA");
  ASSERT_EQ(site.run().status, 0);
  // The starting point of the cases below: FILENAME is gone, which gives error 53, but DISKDRVE is
  // still there to tell the hint which drive to look at.
  ASSERT_FALSE(fs::exists(site.work() / "FILENAME"));
  ASSERT_TRUE(fs::exists(site.work() / "DISKDRVE"));
  const fs::path acme = site.books() / ".closeout" / "ACME" / "1" / "GENERATION";
  const fs::path beta = site.books() / ".closeout" / "BETA" / "1" / "GENERATION";

  const std::string error =
      "closeout: error 53 (File not found) at step 10, reading the base name: FILENAME\n";
  const std::string hint =
      "closeout: hint: FILENAME is not in the current directory: a finished close-out deletes "
      "it, so the close-out may have run already (acctset generations shows when); to run one, "
      "write it, for example printf 'ACME\\r\\n' > FILENAME";
  // The records' times, read before they are moved back: the run's day and time of day.
  const std::string acmeSaved = savedTime(acme);
  const std::string betaSaved = savedTime(beta);
  // Compares the dates alone, the first 10 characters. Past midnight UTC the sets would count as
  // closed out yesterday, and the expected endings would be wrong through no fault of the program.
  if (recordTime(std::time(nullptr)).substr(0, 10) != acmeSaved.substr(0, 10)) {
    GTEST_SKIP() << "the UTC day changed during the test";
  }
  // Hours and minutes: characters 11 to 15 of "2026-12-25T01:30:07Z" are "01:30".
  const std::string acmeAt = acmeSaved.substr(11, 5);
  const std::string betaAt = betaSaved.substr(11, 5);

  // The cases share one site and each change stays in place for those after it, so their order
  // matters: ACME's permissions are put back before the later cases, and the last case relies on
  // ACME having been moved to yesterday already.
  struct Case {
    std::string name;
    std::function<void()> change;  // what is done to the site before the run
    std::map<std::string, std::string> environment = {};
    // Left empty where the hint must end with its example, because the drive cannot be told or
    // looked at, or no set was closed out today.
    std::string ending = {};  // what follows the hint's example
  } cases[] = {
      {.name = "both closed out today",
       .change = [] {},
       .ending = "; sets on drive B closed out today: ACME at " + acmeAt +
                 " (period 2 -> 3), "
                 "BETA at " +
                 betaAt + " (period 2 -> 3)"},
      // Generations that anyone may change tell nothing.
      {.name = "ACME's generations anyone may write to",
       .change = [&] { fs::permissions(acme.parent_path().parent_path(), fs::perms::all); },
       .ending = "; sets on drive B closed out today: BETA at " + betaAt + " (period 2 -> 3)"},
      {.name = "ACME's generations its owner's alone again",
       .change = [&] { fs::permissions(acme.parent_path().parent_path(), fs::perms::owner_all); },
       .ending = "; sets on drive B closed out today: ACME at " + acmeAt +
                 " (period 2 -> 3), "
                 "BETA at " +
                 betaAt + " (period 2 -> 3)"},
      {.name = "drive B not set", .change = [] {}, .environment = {{"CLOSEOUT_DRIVE_B", ""}}},
      {.name = "DISKDRVE a FIFO",
       .change =
           [&] {
             // A FIFO without a writer would block a plain read of DISKDRVE. The run must pass
             // over it, give the hint without sets and end in time.
             fs::remove(site.work() / "DISKDRVE");
             ASSERT_EQ(mkfifo((site.work() / "DISKDRVE").c_str(), 0600), 0);
           }},
      {.name = "DISKDRVE made with echo",
       .change =
           [&] {
             // The FIFO of the case before has to be removed first: opening it for writing would
             // wait for a reader. The new file ends its line in LF alone, and the hint then names
             // no sets.
             fs::remove(site.work() / "DISKDRVE");
             std::ofstream(site.work() / "DISKDRVE") << "B\n";
           }},
      {.name = "ACME closed out yesterday",
       .change =
           [&] {
             fs::remove(site.work() / "DISKDRVE");
             // Puts back a line with CR LF, so the drive can be read again and the missing ACME is
             // due to its date alone.
             std::ofstream(site.work() / "DISKDRVE") << "B\r\n";
             moveToYesterday(acme);
           },
       .ending = "; sets on drive B closed out today: BETA at " + betaAt + " (period 2 -> 3)"},
      {.name = "none closed out today", .change = [&] { moveToYesterday(beta); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const testing::ProcessResult result = site.run(c.environment);
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(result.timedOut);
    // The error and the hint's first part stay the same whatever happens to the look at the drive;
    // just the ending varies.
    EXPECT_EQ(result.errors, error + hint + c.ending + "\n");
  }
  EXPECT_FALSE(fs::exists(site.work() / "FILENAME")) << "the hint's look creates nothing";
  // IDLE was in the books through all the runs without being closed out, so no generations may
  // have been made for it.
  EXPECT_FALSE(fs::exists(site.books() / ".closeout" / "IDLE"));
}

}  // namespace
}  // namespace closeout
