// The display behind the Console.
//
// The Console keeps the picture (ScreenModel) and does the layout itself: the
// zones, the fit rule, the wrap after column W and the decision to scroll. A
// Terminal only shows the result, through a handful of drawing calls. At the end
// of each of its operations the Console presents what they drew; when it must be
// on the display at once, it flushes.
//
// The display of the program (makeTerminal) hands its output to the operating
// system in bursts: a presented operation is written at once when at least a
// frame (1/30 s) has passed since the last write, and is otherwise gathered with
// what follows, so a run that prints a mark per account costs a write per frame,
// not per mark, and each mark still shows within a frame while marks keep coming.
// A flush and a release write what is gathered at once.
//
// Two displays serve the program (makeTerminal picks one):
//
// - Standard output is a terminal: control sequences of the VT100 family. A
//   scroll region of rows 1 to 24 keeps row 25 out of every scroll. Each flush is
//   one write(2) holding everything drawn since the last one and the final cursor
//   position. Cells are written and blanked in the terminal's default colours,
//   the host's normal colours. release() resets the scroll region and puts the
//   cursor back where it was (resetting the region homes it); nothing else
//   changes, so the screen keeps what it shows. The picture takes the top 25
//   rows and the left W columns of a larger display; a display narrower than 80
//   columns, other than exactly 40, wraps the long rows by itself, and one of
//   fewer than 25 rows cannot show the picture as it is.
//
// - Standard output is anything else (a log file, a pipe): a plain transcript
//   with no control sequence and no control byte besides the line feed. It holds
//   the printed characters in order with a line feed at every end of line and at
//   every wrap after column W, so a log reads row by row as the screen did. A
//   clear writes nothing of its own: it only ends a row that holds characters, so
//   that what follows starts a fresh line as it starts on the cleared screen. A
//   scroll writes nothing. The width is always 80.
//
// Both show a byte of 0x7F and above as "?": the run prints ASCII only, and a raw
// byte there could start a control sequence on the display.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/clock.h"
#include "host/terminal_device.h"

namespace closeout {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // The width of the display in columns as it is now, or 0 when it has none.
  virtual int displayColumns() const = 0;

  // All 25 rows blank, the cursor at row 1, column 1.
  virtual void clear() = 0;
  // The byte, 0x20 or above, in the cell at row and column (counted from 1); the
  // cursor then stands right of it.
  virtual void put(int row, int column, std::uint8_t byte) = 0;
  // Rows 1 to 24 move up by one row; row 24 becomes blank, row 25 is untouched.
  virtual void scrollTextArea() = 0;
  // An end of line or the wrap has moved the cursor to column 1 of the row (after
  // scrollTextArea when the cursor was on row 24).
  virtual void lineEnded(int row) = 0;
  // What the calls since the last flush drew is on the display when this returns.
  virtual void flush() = 0;
  // An operation of the Console is done: what it drew reaches the display at once,
  // or with a later operation's burst. This default flushes.
  virtual void present() { flush(); }
  // Hands the display back as the run ends or hands over; what it shows stays.
  // Drawing afterwards takes the display again.
  virtual void release() = 0;
};

// The display on the device, paced by the clock: control sequences when it is a
// terminal, the transcript otherwise. It is released when it is destroyed.
std::unique_ptr<Terminal> makeTerminal(TerminalDevice& device, Clock& clock);

}  // namespace closeout
