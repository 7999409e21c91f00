// A small program that prints one of the terminal test scripts through the
// Console on standard output, as the run does, for the tests that watch a real
// terminal (and a transcript).
//
//   console_demo SCRIPT PICTURE-FILE [hold]
//
// After the script it writes the Console's own picture of the screen into
// PICTURE-FILE. With "hold" it then waits for the end of standard input before it
// hands the terminal back and ends, so the terminal can be inspected while the
// Console still has it.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "console/console.h"
#include "console/terminal.h"
#include "host/terminal_device.h"
#include "support/terminal_picture.h"
#include "support/terminal_scripts.h"

int main(int argc, char** argv) {
  using namespace closeout;
  if (argc < 3 || !testing::isScript(argv[1])) {
    std::fprintf(stderr, "usage: console_demo layout|scroll|corner|clear PICTURE-FILE [hold]\n");
    return 2;
  }
  auto device = makeFdTerminalDevice(STDOUT_FILENO);
  auto clock = makeMonotonicClock();
  auto terminal = makeTerminal(*device, *clock);
  Console console(*terminal);
  testing::runScript(argv[1], console);
  testing::writePicture(console.screen(), argv[2]);
  if (argc > 3 && std::string_view(argv[3]) == "hold") {
    // The terminal is watched while the Console still has it.
    console.flushScreen();
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
  }
  console.releaseTerminal();
  return 0;
}
