// A tmux server of its own for one test: a private socket, no configuration
// file, no status line, and one window of the given size running a command of
// /bin/sh. The server is killed when the session goes.
#pragma once

#include <string>
#include <vector>

#include "support/terminal_picture.h"

namespace closeout::testing {

class TmuxSession {
 public:
  // True when tmux can be run at all.
  static bool available();

  // socketName must be unique among the tests that run at the same time.
  TmuxSession(std::string socketName, int columns, int rows, const std::string& shellCommand);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Whether the server and its window came up; why not in error().
  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  // The window's rows as capture-pane shows them and its cursor, counted from 1.
  Picture capture();
  // A format of display-message, e.g. "#{scroll_region_lower}".
  std::string format(const std::string& text);

  // A shell word that gives the text unchanged.
  static std::string quote(const std::string& text);

 private:
  std::string tmux(std::vector<std::string> arguments, bool* ok = nullptr);

  std::string socketName_;
  bool started_ = false;
  std::string error_;
};

}  // namespace closeout::testing
