// The Console on a real terminal: the demo program prints a script inside tmux,
// and the window's cells and cursor must be the Console's own picture of the
// screen, at 80 and at 40 columns, also after many rows have scrolled. After the
// program the terminal must still be whole: same picture, full scroll region.
// With standard output not a terminal the same scripts give a plain transcript.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>

#include "support/temp_dir.h"
#include "support/terminal_picture.h"
#include "support/terminal_process.h"
#include "support/terminal_scripts.h"
#include "support/tmux_session.h"

namespace closeout {
namespace {

using testing::Picture;
using testing::TmuxSession;

constexpr int kRows = 25;

std::string socketName(const testing::TempDir& dir) {
  return "closeout-console-" + dir.path().filename().string();
}

std::string demoCommand(std::string_view script, const std::filesystem::path& picture, bool hold) {
  return TmuxSession::quote(CLOSEOUT_CONSOLE_DEMO) + " " + std::string(script) + " " +
         TmuxSession::quote(picture.string()) + (hold ? " hold" : "");
}

// The picture the demo wrote when its script was done.
std::optional<Picture> awaitPicture(const std::filesystem::path& path) {
  std::optional<Picture> picture;
  testing::waitUntil([&] {
    picture = testing::readPicture(path);
    return picture.has_value();
  });
  return picture;
}

#define SKIP_WITHOUT_TMUX()                                                        \
  if (!TmuxSession::available()) {                                                 \
    GTEST_SKIP() << "tmux is not installed, so the real-terminal test cannot run"; \
  }

class RealTerminalTest : public ::testing::TestWithParam<std::tuple<std::string_view, int>> {};

TEST_P(RealTerminalTest, ShowsTheConsolesPictureCellForCell) {
  SKIP_WITHOUT_TMUX();
  const auto [script, columns] = GetParam();
  testing::TempDir dir;
  const auto picturePath = dir / "picture";
  TmuxSession tmux(socketName(dir), columns, kRows, demoCommand(script, picturePath, true));
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_EQ(tmux.format("#{pane_width}x#{pane_height}"),
            std::to_string(columns) + "x" + std::to_string(kRows));

  const std::optional<Picture> model = awaitPicture(picturePath);
  ASSERT_TRUE(model) << "the demo did not finish its script";
  // The demo has written everything before its picture; tmux takes it from the
  // terminal in its own time.
  Picture shown;
  testing::waitUntil([&] {
    shown = tmux.capture();
    return shown == *model;
  });
  EXPECT_EQ(shown, *model);
  EXPECT_EQ(model->rows[kRows - 1], "") << "the status row is blank";
  // While the Console has the terminal, scrolls take rows 1 to 24 only.
  EXPECT_EQ(tmux.format("#{scroll_region_upper} #{scroll_region_lower}"), "0 23");
}

INSTANTIATE_TEST_SUITE_P(Scripts, RealTerminalTest,
                         ::testing::Combine(::testing::ValuesIn(testing::scriptNames()),
                                            ::testing::Values(80, 40)),
                         [](const auto& instance) {
                           return std::string(std::get<0>(instance.param)) + "_" +
                                  std::to_string(std::get<1>(instance.param));
                         });

class ReleasedTerminalTest : public ::testing::TestWithParam<int> {};

TEST_P(ReleasedTerminalTest, KeepsThePictureAndGetsItsWholeScrollRegionBack) {
  SKIP_WITHOUT_TMUX();
  const int columns = GetParam();
  testing::TempDir dir;
  const auto picturePath = dir / "picture";
  // cat holds the window open without writing anything.
  TmuxSession tmux(socketName(dir), columns, kRows,
                   demoCommand("scroll", picturePath, false) + "; exec cat");
  ASSERT_TRUE(tmux.started()) << tmux.error();
  const std::optional<Picture> model = awaitPicture(picturePath);
  ASSERT_TRUE(model) << "the demo did not finish its script";
  Picture shown;
  std::string region;
  testing::waitUntil([&] {
    shown = tmux.capture();
    region = tmux.format("#{scroll_region_upper} #{scroll_region_lower}");
    return shown == *model && region == "0 24";
  });
  EXPECT_EQ(shown, *model);
  EXPECT_EQ(region, "0 24");
}

TEST_P(ReleasedTerminalTest, LetsLaterOutputScrollTheWholeWindow) {
  SKIP_WITHOUT_TMUX();
  const int columns = GetParam();
  testing::TempDir dir;
  const auto picturePath = dir / "picture";
  // 30 lines after the program: with the whole window as scroll region the last
  // one ends on row 24 and the cursor on row 25; with rows 1 to 24 still fenced
  // off it would be row 23 and the cursor on row 24.
  TmuxSession tmux(socketName(dir), columns, kRows,
                   demoCommand("corner", picturePath, false) +
                       "; i=0; while [ $i -lt 30 ]; do echo after$i; i=$((i+1)); done; exec cat");
  ASSERT_TRUE(tmux.started()) << tmux.error();
  Picture shown;
  testing::waitUntil([&] {
    shown = tmux.capture();
    return shown.rows.size() == kRows && shown.rows[kRows - 2] == "after29";
  });
  ASSERT_EQ(shown.rows.size(), static_cast<std::size_t>(kRows)) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown.rows[kRows - 2], "after29") << ::testing::PrintToString(shown);
  EXPECT_EQ(shown.rows[kRows - 1], "");
  EXPECT_EQ(shown.cursorRow, kRows);
  EXPECT_EQ(shown.cursorColumn, 1);
}

INSTANTIATE_TEST_SUITE_P(Widths, ReleasedTerminalTest, ::testing::Values(80, 40));

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

class TranscriptTest : public ::testing::TestWithParam<std::string_view> {};

// Not a terminal: no control sequence, and the rows of the transcript since the
// start are the rows the screen went through, so its last 24 are the screen.
TEST_P(TranscriptTest, HoldsThePrintedRowsWithoutControlSequences) {
  const std::string_view script = GetParam();
  testing::TempDir dir;
  const auto picturePath = dir / "picture";
  const auto transcriptPath = dir / "transcript";
  const testing::ProcessResult result = testing::runProgram(
      {CLOSEOUT_CONSOLE_DEMO, std::string(script), picturePath.string()}, transcriptPath);
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string transcript = readFile(transcriptPath);
  const std::optional<Picture> model = testing::readPicture(picturePath);
  ASSERT_TRUE(model);

  EXPECT_EQ(transcript.find('\x1b'), std::string::npos) << "a control sequence in the transcript";
  for (char c : transcript) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7F)) << "byte " << int{byte};
  }

  if (script == "clear") {
    // The clear ends the row in progress and adds nothing of its own.
    EXPECT_EQ(transcript, "before\nbefore\nbefore\nmid-row\n*** Done ***\n");
    return;
  }
  const std::vector<std::string> lines = splitLines(transcript);
  const std::size_t shownLines = std::min<std::size_t>(lines.size(), 24);
  for (std::size_t i = 0; i < 24; ++i) {
    std::string expected = i < shownLines ? lines[lines.size() - shownLines + i] : std::string();
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(model->rows[i], expected) << "row " << i + 1;
  }
  EXPECT_EQ(model->cursorRow, static_cast<int>(shownLines));
  EXPECT_EQ(model->cursorColumn, static_cast<int>(lines.back().size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(Scripts, TranscriptTest, ::testing::ValuesIn(testing::scriptNames()));

}  // namespace
}  // namespace closeout
