// What the operator sees: build/closeout in a real terminal (tmux) at 80 and 40
// columns, its screen compared cell for cell with the pictures the run's messages
// must give, and the files each path leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/scoped_tmpfs.h"
#include "support/temp_dir.h"
#include "support/terminal_picture.h"
#include "support/terminal_process.h"
#include "support/tmux_session.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AccountSetBuilder;
using testing::Bytes;
using testing::Picture;
using testing::readBytes;
using testing::TmuxSession;
using testing::writeBytes;

constexpr int kRows = 25;
const std::string kFileNameLines[] = {
    "  *** The Name Of Your KEY File Not Found ***",
    "  Open A File Called  FILENAME  And Put The Name",
    "  Of Your Billing Code File In It (1st 8 char's only)",
    "  Then Go To System and Type  VELMORIX [Return]",
};
const std::string kDiskDriveLine = "  *** Your File DISKDRVE Not Found On This Disk ***";
const std::string kKorvanLines[] = {
    "   KORVAN.COM Not Found.  Put It & MERIX On This Disk then",
    "   Type  MERIX [Return]",
};
const std::array<std::string_view, 12> kTwelveAmounts = {"1", "2", "3", "4",  "5",  "6",
                                                         "7", "8", "9", "10", "11", "12"};
const std::string kDone = std::string(14, ' ') + "*** Done ***";

// Rows as a screen of `width` columns shows them; trailing blanks dropped, as the
// pictures compare them. `rows` are whole rows of text that never reach the last column.
Picture picture(std::vector<std::string> rows, int cursorRow) {
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  rows.resize(kRows);
  return Picture{rows, cursorRow, 1};
}

// Lines printed from column 0, each ended: a line longer than the width runs on
// into the next rows.
std::vector<std::string> wrapped(const std::vector<std::string>& lines, std::size_t width) {
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    for (std::size_t at = 0; at < line.size(); at += width) rows.push_back(line.substr(at, width));
  }
  return rows;
}

// The picture after a terminal of `width` columns showed `bytes` from the
// picture's cursor on: printable bytes, line feeds (with the carriage return a
// terminal adds) and carriage returns. A byte past the last column wraps; a row
// past the last scrolls every row up.
Picture shownBelow(Picture picture, std::string_view bytes, int width) {
  int row = picture.cursorRow, column = picture.cursorColumn;
  auto nextRow = [&] {
    if (row == kRows) {
      picture.rows.erase(picture.rows.begin());
      picture.rows.emplace_back();
    } else {
      ++row;
    }
  };
  for (char byte : bytes) {
    if (byte == '\n' || byte == '\r') {
      if (byte == '\n') nextRow();
      column = 1;
      continue;
    }
    if (column > width) {
      nextRow();
      column = 1;
    }
    std::string& cells = picture.rows[std::size_t(row - 1)];
    if (cells.size() < std::size_t(column)) cells.resize(std::size_t(column), ' ');
    cells[std::size_t(column - 1)] = byte;
    ++column;
  }
  for (std::string& cells : picture.rows) cells.erase(cells.find_last_not_of(' ') + 1);
  picture.cursorRow = row;
  picture.cursorColumn = std::min(column, width);
  return picture;
}

// The files of a directory, to be put back as they were: every name is removed
// and the saved ones copied in again (a directory that is in both is kept, so
// that a mount point stays).
class SavedTree {
 public:
  explicit SavedTree(const fs::path& directory) : directory_(directory) {
    fs::copy(directory, saved_.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  void restore() const { restore(directory_, saved_.path()); }

 private:
  static void restore(const fs::path& directory, const fs::path& from) {
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
      const fs::path saved = from / entry.path().filename();
      if (entry.is_directory() && !entry.is_symlink() &&
          fs::is_directory(fs::symlink_status(saved))) {
        restore(entry.path(), saved);
      } else {
        fs::remove_all(entry.path());
      }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
      const fs::path target = directory / entry.path().filename();
      if (!fs::exists(fs::symlink_status(target))) {
        fs::copy(entry.path(), target,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      }
    }
  }

  fs::path directory_;
  testing::TempDir saved_;
};

class OperatorScreenTest : public ::testing::TestWithParam<int> {
 protected:
  int width() const { return GetParam(); }

  // Runs closeout in a window of the width, standard error on the terminal too
  // or into `errorsFile`; returns its exit status and the screen.
  // `whileRunning` is called once the window is up, before the run's end is awaited.
  std::pair<int, Picture> runInTerminal(
      const fs::path& errorsFile = {}, const std::function<void(TmuxSession&)>& whileRunning = {}) {
    const fs::path status = site.work() / "status";
    const std::string command =
        "cd " + TmuxSession::quote(site.work().string()) + " && CLOSEOUT_DRIVE_B=" +
        (driveBSet ? TmuxSession::quote(site.books().string()) : std::string()) + " " +
        TmuxSession::quote(CLOSEOUT_BINARY) +
        (errorsFile.empty() ? "" : " 2>" + TmuxSession::quote(errorsFile.string())) +
        "; echo $? > status.tmp; mv status.tmp status; exec cat";
    fs::remove(status);
    TmuxSession tmux(
        "closeout-run-" + site.work().filename().string() + "-" + std::to_string(++sessions),
        width(), kRows, command);
    EXPECT_TRUE(tmux.started()) << tmux.error();
    if (whileRunning) whileRunning(tmux);
    EXPECT_TRUE(testing::waitUntil([&] { return fs::exists(status); })) << "closeout did not end";
    int exitStatus = -1;
    std::ifstream(status) >> exitStatus;
    // The run has ended; tmux shows its output in its own time.
    Picture shown, previous;
    testing::waitUntil([&] {
      previous = shown;
      shown = tmux.capture();
      return shown == previous && !shown.rows.empty();
    });
    return {exitStatus, shown};
  }

  // The run twice from the same files: with standard error elsewhere, its screen
  // is `expected`; with standard error on the terminal, the same screen, then
  // the lines standard error got the first time below it. The files are those
  // the second run leaves.
  // A hand-over whose program does not start: the summary goes out before the
  // attempt, so the lines stand between the screen as the hand-over left it
  // (`handedOver`) and what the screen shows after the attempt (`after`).
  struct LateScreen {
    Picture handedOver;
    std::string after;
  };
  void expectScreen(const Picture& expected, const std::optional<LateScreen>& late = {}) {
    const SavedTree before(site.work());
    const fs::path errorsFile = errorsDir.path() / "errors";
    auto [status, shown] = runInTerminal(errorsFile);
    EXPECT_EQ(shown, expected);
    std::ifstream in(errorsFile, std::ios::binary);
    const std::string errors{std::istreambuf_iterator<char>(in), {}};
    for (std::size_t start = 0; start < errors.size(); start = errors.find('\n', start) + 1) {
      EXPECT_EQ(errors.compare(start, 10, "closeout: "), 0) << errors;
    }

    before.restore();
    auto [terminalStatus, withLines] = runInTerminal();
    EXPECT_EQ(terminalStatus, status);
    const Picture below =
        late ? shownBelow(shownBelow(late->handedOver, errors, width()), late->after, width())
             : shownBelow(shown, errors, width());
    EXPECT_EQ(withLines, below) << errors;
    lastStatus = terminalStatus;
    lastErrors = errors;
  }

  // A set of two empty files: no close-out due, the run goes on to the hand-over.
  void putEmptySet() {
    writeBytes(site.keyPath(), {});
    writeBytes(site.agePath(), {});
  }

  testing::TempDir errorsDir;
  testing::CloseOutSite site;
  std::string lastErrors;
  // Two runs in a row, each from the same files: today's screen with standard
  // error elsewhere, then with the terminal's. Returns the first screen and what
  // standard error got.
  // `beforeEach` runs before each run starts.
  std::pair<Picture, std::string> twoRuns(
      const std::function<void()>& beforeEach,
      const std::function<void(TmuxSession&, const fs::path& errors)>& whileRunning) {
    const SavedTree before(site.work());
    const fs::path errorsFile = errorsDir.path() / "errors";
    beforeEach();
    auto [status, shown] = runInTerminal(errorsFile, [&](TmuxSession& tmux) {
      if (whileRunning) whileRunning(tmux, errorsFile);
    });
    std::ifstream in(errorsFile, std::ios::binary);
    const std::string errors{std::istreambuf_iterator<char>(in), {}};
    before.restore();
    beforeEach();
    auto [terminalStatus, withLines] = runInTerminal({}, [&](TmuxSession& tmux) {
      if (whileRunning) whileRunning(tmux, {});
    });
    EXPECT_EQ(terminalStatus, status);
    EXPECT_EQ(withLines, shownBelow(shown, errors, width())) << errors;
    lastStatus = terminalStatus;
    return {shown, errors};
  }

  bool driveBSet = true;
  int lastStatus = -1;
  int sessions = 0;
};

#define SKIP_WITHOUT_TMUX()                                                        \
  if (!TmuxSession::available()) {                                                 \
    GTEST_SKIP() << "tmux is not installed, so the real-terminal test cannot run"; \
  }

TEST_P(OperatorScreenTest, MissingOrEmptyFileNameShowsTheFourInstructionLines) {
  SKIP_WITHOUT_TMUX();
  std::vector<std::string> rows =
      wrapped({std::begin(kFileNameLines), std::end(kFileNameLines)}, std::size_t(width()));
  const int cursorRow = int(rows.size()) + 2;
  for (std::string fileName : {"", "\x1a"}) {
    SCOPED_TRACE("FILENAME '" + fileName + "'");
    fs::remove(site.work() / "FILENAME");
    if (!fileName.empty()) writeBytes(site.work() / "FILENAME", testing::bytesOf(fileName));
    expectScreen(picture(rows, cursorRow));
    EXPECT_EQ(lastStatus, 1);
    EXPECT_TRUE(fs::is_empty(site.books()));
    EXPECT_FALSE(fs::exists(site.markerPath()));
  }
}

TEST_P(OperatorScreenTest, MissingDiskDriveShowsItsLine) {
  SKIP_WITHOUT_TMUX();
  fs::remove(site.work() / "DISKDRVE");
  std::vector<std::string> rows = wrapped({kDiskDriveLine}, std::size_t(width()));
  expectScreen(picture(rows, int(rows.size()) + 2));
  EXPECT_EQ(lastStatus, 1);
  EXPECT_TRUE(fs::exists(site.work() / "FILENAME"));
}

TEST_P(OperatorScreenTest, BadDriveLineShowsTheGenericLineWith52AtStep30) {
  SKIP_WITHOUT_TMUX();
  for (std::string drive : {"", "Z", "BB"}) {
    SCOPED_TRACE("drive '" + drive + "'");
    site.writeHandOffFiles("ACME", drive);
    // 41 characters: at 40 columns the last item no longer fits.
    if (width() == 80) {
      expectScreen(picture({"  *** ERROR No.  52  AT LINE No.  30  ***"}, 3));
    } else {
      expectScreen(picture({"  *** ERROR No.  52  AT LINE No.  30", " ***"}, 4));
    }
    EXPECT_EQ(lastStatus, 1);
    EXPECT_TRUE(fs::is_empty(site.books()));
  }
}

TEST_P(OperatorScreenTest, HeaderOverflowShowsError6AtStep80AndWritesNothing) {
  SKIP_WITHOUT_TMUX();
  AccountSetBuilder set(
      {.indexRecordCount = 2, .bucketCountText = " 3", .periodText = "99999", .flagText = "U"});
  set.addBucketTexts(kTwelveAmounts);
  set.addBucketTexts(kTwelveAmounts);
  set.addAccount(3);
  site.put(set);
  // 40 characters: at 40 columns the line fills its row, and its end leaves an empty one.
  expectScreen(picture({"  *** ERROR No.  6  AT LINE No.  80  ***"}, width() == 80 ? 3 : 4));
  EXPECT_EQ(lastStatus, 1);
  EXPECT_EQ(readBytes(site.keyPath()), set.keyFile());
  EXPECT_EQ(readBytes(site.agePath()), set.ageFile());
  EXPECT_TRUE(fs::exists(site.work() / "FILENAME"));
}

TEST_P(OperatorScreenTest, MissingKorvanShowsTheNextProgramLinesUnderTheBanner) {
  SKIP_WITHOUT_TMUX();
  putEmptySet();
  for (bool comFilePresent : {false, true}) {
    SCOPED_TRACE(comFilePresent ? "KORVAN.COM present" : "no KORVAN at all");
    site.writeHandOffFiles();
    site.installKorvan(false);
    if (comFilePresent) writeBytes(site.work() / "KORVAN.COM", testing::bytesOf("#!/bin/sh\n"));
    std::vector<std::string> rows{kDone};
    for (const std::string& row :
         wrapped({std::begin(kKorvanLines), std::end(kKorvanLines)}, std::size_t(width()))) {
      rows.push_back(row);
    }
    expectScreen(picture(rows, int(rows.size()) + 2));
    EXPECT_EQ(lastStatus, 1);
    EXPECT_FALSE(fs::exists(site.work() / "FILENAME"));
    EXPECT_EQ(fs::file_size(site.markerPath()), 128u);
    EXPECT_NE(lastErrors.find("the close-out itself is complete"), std::string::npos)
        << lastErrors;
  }
}

TEST_P(OperatorScreenTest, HandOverLeavesTheBannerWithAnEmptyRowBelowIt) {
  SKIP_WITHOUT_TMUX();
  putEmptySet();
  // KORVAN here prints nothing and ends, so the screen is as the run left it.
  writeBytes(site.work() / "KORVAN.EXE", testing::bytesOf("#!/bin/sh\nexit 0\n"));
  fs::permissions(site.work() / "KORVAN.EXE", fs::perms::owner_all);
  expectScreen(picture({kDone}, 3));
  EXPECT_EQ(lastStatus, 0);
}

TEST_P(OperatorScreenTest, KorvanThatIsNotExecutableShowsErrorInExeFile) {
  SKIP_WITHOUT_TMUX();
  putEmptySet();
  fs::permissions(site.work() / "KORVAN.EXE", fs::perms::owner_read | fs::perms::owner_write);
  // The line end of the hand-over leaves row 2 empty; the message brings its own
  // line ends.
  expectScreen(picture({kDone, "", "", "Error in EXE file"}, 5),
               LateScreen{picture({kDone}, 3), "\r\nError in EXE file\r\n"});
  EXPECT_EQ(lastStatus, 1);
  EXPECT_EQ(fs::file_size(site.markerPath()), 128u);
}

TEST_P(OperatorScreenTest, DueCloseOutShowsTheProgressTrail) {
  SKIP_WITHOUT_TMUX();
  writeBytes(site.work() / "KORVAN.EXE", testing::bytesOf("#!/bin/sh\nexit 0\n"));
  fs::permissions(site.work() / "KORVAN.EXE", fs::perms::owner_all);
  AccountSetBuilder set(
      {.indexRecordCount = 3, .bucketCountText = " 2", .periodText = " 1", .flagText = "U"});
  set.addBucketTexts(kTwelveAmounts);
  set.addAccount(3);
  set.addAccount(3);
  site.put(set);
  // What stays is the banner; the run's earlier screens are cleared at steps 251 and 260.
  expectScreen(picture({kDone}, 3));
  EXPECT_EQ(lastStatus, 0);
}

TEST_P(OperatorScreenTest, FullDiskWhileClearingShowsError61AtStep258AfterTheMarks) {
  SKIP_WITHOUT_TMUX();
  // The AGE file fills its first page; P = 100 bucket records lie mostly beyond
  // its end, and the first write that needs a new page finds the disk full.
  testing::ScopedTmpfs tmpfs(site.books(), "size=16k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  AccountSetBuilder set(
      {.indexRecordCount = 1, .bucketCountText = "100", .periodText = " 1", .flagText = "U"});
  site.put(set);
  writeBytes(site.books() / "FILLER",
             Bytes(std::size_t{4096} * 2, 'f'));  // KEY, AGE and this: 4 pages
  {
    std::ofstream top(site.books() / "TOP", std::ios::binary);
    std::string page(4096, 't');
    for (int i = 0; i < 64 && top.write(page.data(), static_cast<std::streamsize>(page.size()));
         ++i) {
    }
  }
  // Records 2 to 43 touch block 32 (bytes 4096 on) first with record 43: the
  // clearing loop shows 42 marks of "- " before the error line, wrapped at the
  // screen width by the fit rule.
  const int marks = 42;
  auto markRun = [](int count) {
    std::string r;
    for (int i = 0; i < count; ++i) r += "- ";
    return r;
  };
  std::vector<std::string> rows;
  if (width() == 80) {
    rows = {" ", kDone.substr(0, 14) + "-- Please Wait, Working --", markRun(40),
            markRun(marks - 40) + "  *** ERROR No.  61  AT LINE No.  258  ***"};
    expectScreen(picture(rows, 6));
  } else {
    rows = {" ",         kDone.substr(0, 14) + "-- Please Wait, Working --",
            "",          markRun(20),
            markRun(20), markRun(marks - 40) + "  *** ERROR No.  61  AT LINE No.",
            " 258  ***"};
    expectScreen(picture(rows, 9));
  }
  EXPECT_EQ(lastStatus, 1);
  EXPECT_TRUE(fs::exists(site.work() / "FILENAME"));
  EXPECT_FALSE(fs::exists(site.markerPath()));
  Bytes age = readBytes(site.books() / "ACME.AGE");
  EXPECT_EQ(age.size(), 4096u);  // whole blocks up to the full page
  EXPECT_NE(lastErrors.find("closeout: hint: the disk is full; the books are safe"),
            std::string::npos)
      << lastErrors;
  // The run stopped before its commit point: the close-out is still due.
  EXPECT_EQ(std::string(age.begin() + 16, age.begin() + 32), " 1      U       ");
}

// The generic error line of a step, as each width shows it, the cursor on the row
// after the next.
Picture errorLinePicture(int width, int number, int step) {
  const std::string line = "  *** ERROR No.  " + std::to_string(number) + "  AT LINE No.  " +
                           std::to_string(step) + "  ***";
  if (width == 80 || line.size() <= std::size_t(width) - 1) return picture({line}, 3);
  // The last item, " ***", no longer fits.
  return picture({line.substr(0, line.size() - 5), " ***"}, 4);
}

AccountSetBuilder dueSet() {
  AccountSetBuilder set({.indexRecordCount = 3, .bucketCountText = " 2", .periodText = " 1"});
  set.addBucketTexts(kTwelveAmounts);
  set.addAccount(3);
  set.addAccount(3);
  return set;
}

TEST_P(OperatorScreenTest, DriveVariableUnsetShowsError67AtStep30) {
  SKIP_WITHOUT_TMUX();
  site.put(dueSet());
  driveBSet = false;
  expectScreen(errorLinePicture(width(), 67, 30));
  EXPECT_EQ(lastStatus, 1);
  EXPECT_NE(lastErrors.find("closeout: hint: CLOSEOUT_DRIVE_B is not set or is empty"),
            std::string::npos);
}

TEST_P(OperatorScreenTest, MistypedSetNameShowsError53AtStep30) {
  SKIP_WITHOUT_TMUX();
  site.put(dueSet());
  site.writeHandOffFiles("ACMF");
  expectScreen(errorLinePicture(width(), 53, 30));
  EXPECT_EQ(lastStatus, 1);
  EXPECT_NE(lastErrors.find("(sets on drive B: ACME)"), std::string::npos) << lastErrors;
  EXPECT_TRUE(fs::exists(site.work() / "FILENAME"));
  EXPECT_FALSE(fs::exists(site.books() / "ACMF.KEY"));
}

TEST_P(OperatorScreenTest, OneFileOfTheSetMissingShowsError53AtItsStep) {
  SKIP_WITHOUT_TMUX();
  site.put(dueSet());
  fs::remove(site.agePath());
  expectScreen(errorLinePicture(width(), 53, 60));
  EXPECT_EQ(lastStatus, 1);
  EXPECT_FALSE(fs::exists(site.books() / ".closeout"));
}

TEST_P(OperatorScreenTest, GenerationThatCannotBeSavedLeavesTheScreenOfADueCloseOut) {
  SKIP_WITHOUT_TMUX();
  writeBytes(site.work() / "KORVAN.EXE", testing::bytesOf("#!/bin/sh\nexit 0\n"));
  fs::permissions(site.work() / "KORVAN.EXE", fs::perms::owner_all);
  site.put(dueSet());
  // The generations' directory on a disk of its own, full but for room for names.
  fs::create_directory(site.books() / ".closeout");
  testing::ScopedTmpfs tmpfs(site.books() / ".closeout", "size=8k,mode=0700");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  {
    std::ofstream filler(site.books() / ".closeout" / "FILLER", std::ios::binary);
    const std::string page(4096, 'f');
    for (int i = 0; i < 4 && filler.write(page.data(), std::streamsize(page.size())); ++i) {
    }
  }
  expectScreen(picture({kDone}, 3));
  EXPECT_EQ(lastStatus, 0);
  EXPECT_NE(lastErrors.find("closeout: warning: "), std::string::npos) << lastErrors;
  EXPECT_NE(lastErrors.find("; no generation saved (the warning above says why); starting KORVAN"),
            std::string::npos)
      << lastErrors;
}

// A second close-out of the set waits for the first: its line is on the terminal
// while it waits, and once the wait is over, the screen is that of a run that did
// not wait, the waiting line among the others below it.
TEST_P(OperatorScreenTest, WaitingForTheLockShowsItsLineAtOnceAndThenTheUsualScreen) {
  SKIP_WITHOUT_TMUX();
  writeBytes(site.work() / "KORVAN.EXE", testing::bytesOf("#!/bin/sh\nexit 0\n"));
  fs::permissions(site.work() / "KORVAN.EXE", fs::perms::owner_all);
  site.put(dueSet());
  const fs::path lockPath = site.books() / ".closeout" / "ACME" / "lock";
  const std::string waiting =
      "closeout: waiting for another process, which holds the set's lock (" + lockPath.string() +
      "): one close-out of a set at a time";
  // An open file description lock: held apart from this process's other locks.
  auto holdLock = [&] {
    fs::create_directories(lockPath.parent_path());
    fs::permissions(site.books() / ".closeout", fs::perms::owner_all);
    fs::permissions(lockPath.parent_path(), fs::perms::owner_all);
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    return fd;
  };
  std::chrono::milliseconds shownAfter{-1};
  int held = -1;
  std::chrono::steady_clock::time_point start;
  auto [shown, errors] = twoRuns(
      [&] {
        held = holdLock();
        start = std::chrono::steady_clock::now();
      },
      [&](TmuxSession& tmux, const fs::path& errorsFile) {
        if (!errorsFile.empty()) {
          EXPECT_TRUE(testing::waitUntil([&] {
            std::ifstream in(errorsFile);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            return text.find(waiting) != std::string::npos;
          }));
        } else {
          // The line stands in the cursor's row, cut short of the last column.
          std::string cut = waiting.substr(0, std::size_t(width()) - 1);
          cut.erase(cut.find_last_not_of(' ') + 1);  // as a capture shows it
          Picture now;
          EXPECT_TRUE(testing::waitUntil([&] {
            now = tmux.capture();
            return now.rows.size() > 1 && now.rows[0] == cut && now.rows[1].empty();
          })) << "no waiting line while the lock is held: "
              << ::testing::PrintToString(now);
          shownAfter = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - start);
        }
        ::close(held);
      });
  // From before the window opened: an upper bound of the time from the wait's start.
  RecordProperty("waiting_line_shown_ms", int(shownAfter.count()));
  EXPECT_EQ(shown, picture({kDone}, 3));
  EXPECT_NE(errors.find(waiting), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Widths, OperatorScreenTest, ::testing::Values(80, 40));

}  // namespace
}  // namespace closeout
