/*
 * Each operation is one run of the tmux program through tmux(), which names the same private
 * socket every time and so reaches the same server. The constructor starts the server and the
 * session, capture() and format() query it, and the destructor kills it.
 */
#include "support/tmux_session.h"

#include <sstream>

#include "support/terminal_process.h"

namespace closeout::testing {

namespace {
// Names the session when it is created and addresses it in later commands, so both must use this
// constant.
constexpr const char* kTarget = "closeout";
}  // namespace

bool TmuxSession::available() { return onPath("tmux"); }

TmuxSession::TmuxSession(std::string socketName, int columns, int rows,
                         const std::string& shellCommand)
    : socketName_(std::move(socketName)) {
  // The status line goes off before the session exists, so the window has all
  // the rows from the start and the program in it sees its final size.
  bool ok = false;
  // A ";" passed as an argument of its own separates tmux commands, so one run of the program does
  // all three in order.
  error_ =
      tmux({"start-server", ";", "set-option", "-g", "status", "off", ";", "new-session", "-d",
            "-s", kTarget, "-x", std::to_string(columns), "-y", std::to_string(rows), shellCommand},
           &ok);
  started_ = ok;
}

TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

std::string TmuxSession::tmux(std::vector<std::string> arguments, bool* ok) {
  std::vector<std::string> argv = {"tmux", "-L", socketName_, "-f", "/dev/null"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessResult result = runProgram(argv);
  if (ok != nullptr) *ok = result.status == 0;
  return result.output;
}

// Rows and cursor come from two separate runs of tmux, so they belong together only once the
// window has stopped changing.
Picture TmuxSession::capture() {
  Picture picture;
  std::istringstream rows(tmux({"capture-pane", "-p", "-t", kTarget}));
  std::string row;
  while (std::getline(rows, row)) picture.rows.push_back(row);
  std::istringstream cursor(format("#{cursor_y} #{cursor_x}"));
  cursor >> picture.cursorRow >> picture.cursorColumn;
  // tmux counts the cursor from 0, so its "0 0" becomes row 1, column 1.
  ++picture.cursorRow;
  ++picture.cursorColumn;
  return picture;
}

std::string TmuxSession::format(const std::string& text) {
  std::string value = tmux({"display-message", "-p", "-t", kTarget, text});
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// Inside single quotes the shell changes nothing, but a quote cannot stand there. Each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string TmuxSession::quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace closeout::testing
