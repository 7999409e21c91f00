/*
 * Holds the fixed texts that answer a question to the program itself, and the check that decides
 * whether such a question is well formed. The main program calls the check first when the first
 * argument begins with "-". A non-empty result goes to standard error, followed by the help hint,
 * and ends the run with status 2. An empty result leads to the help or version text on standard
 * output, and the books are never opened.
 */
#include "usage.h"

#include "host/shown_bytes.h"

namespace closeout {

// The text holds a bare percent sign in %20, so it must be written with fputs, as main does, and
// never passed as a printf format. The exit statuses listed must stay in step with main's
// constants.
const char* usageText() {
  return "Usage: closeout [ARGUMENT...]\n"
         "       closeout -h | --help | -V | --version\n"
         "\n"
         "Runs the period close-out of one account set, then starts KORVAN.EXE in its\n"
         "place with the same arguments. The base name is the first line of FILENAME,\n"
         "the data drive letter the first line of DISKDRVE, both in the current\n"
         "directory, lines ended with CR LF (printf 'ACME\\r\\n' > FILENAME). When the AGE\n"
         "header says a close-out is due, every account's period total is rolled up,\n"
         "the new period's amounts are cleared and, last, the header records the new\n"
         "period: a run stopped before that (an error, a signal, a power cut) leaves\n"
         "the close-out due, and running again finishes it. FILENAME is then deleted\n"
         "and the marker file for KORVAN is written as the file named %20 in the\n"
         "current directory.\n"
         "\n"
         "Drives:\n"
         "  the current drive (C, or CLOSEOUT_CURRENT_DRIVE) is the current directory;\n"
         "  drive L (A to Y) is the directory in CLOSEOUT_DRIVE_L,\n"
         "  e.g. CLOSEOUT_DRIVE_B=/srv/books.\n"
         "\n"
         "Diagnostics:\n"
         "  lines beginning with \"closeout:\" (errors with their cause and a hint,\n"
         "  warnings, a summary) go to standard error (on a terminal, below the\n"
         "  screen once the run is done), and are appended to the file named by\n"
         "  CLOSEOUT_LOG when that is set, each with the time and the process id.\n"
         "\n"
         "Undoing a close-out:\n"
         "  a due close-out first saves the books as a generation of the set, and its\n"
         "  summary line names it. acctset generations DIR/BASE lists them;\n"
         "  acctset restore DIR/BASE puts the books of the newest one back, e.g.\n"
         "  acctset restore /srv/books/ACME.\n"
         "\n"
         "Signals:\n"
         "  Ctrl-C, Ctrl-\\, Ctrl-Z and a hang-up have no effect while the run works.\n"
         "\n"
         "Exit status:\n"
         "  KORVAN's own, when the run hands over to it\n"
         "  0  --help or --version\n"
         "  1  the run ended on an error (the screen shows which), KORVAN.EXE could\n"
         "     not be started (\"Error in EXE file\"), or this text or the version\n"
         "     could not be written\n"
         "  2  a first argument that begins with \"-\" and is no option of closeout,\n"
         "     or an option followed by more arguments (options are not abbreviated)\n"
         "  3  an error that the run could not report in its own words\n"
         "\n"
         "Options, each only as the one argument:\n"
         "  -h, --help      this text\n"
         "  -V, --version   the version\n";
}

const char* versionText() { return "closeout " CLOSEOUT_VERSION_TEXT "\n"; }

// Main answers every accepted option other than -h and --help with the version, so a new option
// accepted here needs its own branch there.
std::string optionRefusal(std::string_view option, const char* next) {
  const std::string prefix = "closeout: ";
  auto extra = [&](std::string_view operand) {
    return prefix + "extra operand '" + shownBytes(operand, kPrintableAscii) + "'";
  };
  if (option.starts_with("--") && option.size() > 2) {
    // Without "=", find gives npos and substr cuts the huge count to the end; "--help=x" gives
    // "help".
    const std::string_view name = option.substr(2, option.find('=') - 2);
    if (name != "help" && name != "version") {
      return prefix + "unrecognized option '" + shownBytes(option, kPrintableAscii) + "'";
    }
    // The name is shorter than the option only when "=" follows it, so "--help=" is refused even
    // with nothing after the sign.
    if (name.size() + 2 < option.size()) {
      return prefix + "option '--" + std::string(name) + "' doesn't allow an argument";
    }
    return next != nullptr ? extra(next) : std::string();
  }
  if (option.size() < 2 || option == "--") {
    return prefix + "unrecognized option '" + shownBytes(option, kPrintableAscii) + "'";
  }
  // Bad letters are reported before surplus ones: "-hx" is an invalid option 'x', while "-hV"
  // passes the loop and is refused below as extra operand '-V'.
  for (const char letter : option.substr(1)) {
    if (letter != 'h' && letter != 'V') {
      return prefix + "invalid option -- '" +
             shownBytes(std::string_view(&letter, 1), kPrintableAscii) + "'";
    }
  }
  if (option.size() > 2) return extra(std::string("-") + option[2]);
  return next != nullptr ? extra(next) : std::string();
}

const char* tryHelpLine() { return "Try 'closeout --help' for more information.\n"; }

}  // namespace closeout
