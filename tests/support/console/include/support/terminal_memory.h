// Displays for tests of the Console and the terminal layers.
//
// MemoryTerminal draws the Terminal calls into its own picture of 25 rows of 80
// cells, independent of the Console's model, so a test can check that the
// Console's picture and the drawn one agree cell for cell and that every
// operation flushed what it drew. It also keeps a log of the drawing: the bytes
// put, "\n" for every line end, "<scroll>" and "<clear>".
#pragma once

#include <array>
#include <string>

#include "console/screen_model.h"
#include "console/terminal.h"

namespace closeout::testing {

class MemoryTerminal final : public Terminal {
 public:
  static constexpr int kColumns = ScreenModel::kMaxWidth;

  explicit MemoryTerminal(int displayColumns) : displayColumns_(displayColumns) { blank(); }

  int displayColumns() const override { return displayColumns_; }
  void clear() override;
  void put(int row, int column, std::uint8_t byte) override;
  void scrollTextArea() override;
  void lineEnded(int row) override;
  void flush() override;
  void release() override;

  // The row's cells, trailing blanks dropped.
  std::string row(int row) const;
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  // Something was drawn since the last flush.
  bool unflushed() const { return unflushed_; }
  int releases() const { return releases_; }
  const std::string& log() const { return log_; }
  void clearLog() { log_.clear(); }

 private:
  void blank();

  int displayColumns_;
  std::array<std::array<char, kColumns>, ScreenModel::kRows> cells_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool unflushed_ = false;
  int releases_ = 0;
  std::string log_;
};

// The row of the model with its trailing blanks dropped.
std::string trimmedRow(const ScreenModel& screen, int row);

// Checks (with gtest) that the model and the drawn picture agree in every cell of
// the model's width and in the cursor, and that nothing drawn is left unflushed.
void expectSamePicture(const ScreenModel& screen, const MemoryTerminal& terminal);

}  // namespace closeout::testing
