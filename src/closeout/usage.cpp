#include "usage.h"

namespace closeout {

const char* usageText() {
  return "Usage: closeout\n"
         "\n"
         "Runs the period close-out of one account set, then starts KORVAN.EXE in its\n"
         "place. The base name is the first line of FILENAME, the data drive letter the\n"
         "first line of DISKDRVE, both in the current directory. When the AGE header\n"
         "says a close-out is due, every account's period total is rolled up and the\n"
         "period advanced. FILENAME is then deleted and the marker file for KORVAN is\n"
         "written as the file named %20 in the current directory.\n"
         "\n"
         "Drives:\n"
         "  the current drive (C, or CLOSEOUT_CURRENT_DRIVE) is the current directory;\n"
         "  drive L is the directory in CLOSEOUT_DRIVE_L, e.g. CLOSEOUT_DRIVE_B=/srv/books.\n"
         "\n"
         "Exit status:\n"
         "  KORVAN's own, when the run hands over to it\n"
         "  1  the run ended on an error (the screen shows which), or KORVAN.EXE could\n"
         "     not be started (\"Error in EXE file\")\n"
         "  3  an error that the run could not report in its own words\n"
         "\n"
         "closeout --help      this text\n"
         "closeout --version   the version\n";
}

const char* versionText() { return "closeout " CLOSEOUT_VERSION_TEXT "\n"; }

}  // namespace closeout
