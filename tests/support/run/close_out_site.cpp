/*
 * Prepares the files a run expects and starts the program on them. The constructor makes the books
 * directory, the two hand-off files and the KORVAN.EXE script; run() adds the drive mapping, and
 * korvanRecord() afterwards reads what the script left behind.
 */
#include "support/close_out_site.h"

#include <fstream>
#include <sstream>

namespace closeout::testing {

namespace fs = std::filesystem;

CloseOutSite::CloseOutSite() {
  fs::create_directory(books());
  writeHandOffFiles();
  installKorvan();
}

void CloseOutSite::writeHandOffFiles(std::string_view baseName, std::string_view drive) {
  // ACME becomes seven bytes: the four letters, CR, LF and 1A, the DOS end-of-file character.
  writeBytes(work() / "FILENAME", bytesOf(std::string(baseName) + "\r\n\x1a"));
  writeBytes(work() / "DISKDRVE", bytesOf(std::string(drive) + "\r\n\x1a"));
}

void CloseOutSite::installKorvan(bool present) {
  const fs::path korvan = work() / "KORVAN.EXE";
  if (!present) {
    fs::remove(korvan);
    return;
  }
  std::ofstream script(korvan);
  // The log name is relative, so korvanRecord() finds it only if the script was started in work().
  script << "#!/bin/sh\n"
            "{\n"
            "  echo \"started $0\"\n"
            "  for a in \"$@\"; do echo \"argument $a\"; done\n"
            "  echo \"directory $(pwd)\"\n"
            "  echo \"drive B $CLOSEOUT_DRIVE_B\"\n"
            "  for fd in /proc/$$/fd/*; do echo \"descriptor ${fd##*/} $(readlink $fd)\"; done\n"
            "  grep '^SigIgn' /proc/$$/status\n"
            "} > korvan.log\n"
            "exit 0\n";
  // Closing writes out the buffered text, so the script is complete before anything can start it.
  script.close();
  fs::permissions(korvan, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::string CloseOutSite::korvanRecord() const {
  std::ifstream in(work() / "korvan.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> CloseOutSite::environment(
    const std::map<std::string, std::string>& environment) const {
  std::map<std::string, std::string> merged = environment;
  // emplace leaves an existing entry alone, so a test can pass its own CLOSEOUT_DRIVE_B.
  merged.emplace("CLOSEOUT_DRIVE_B", books().string());
  return merged;
}

ProcessResult CloseOutSite::run(const std::map<std::string, std::string>& environment,
                                const std::vector<std::string>& arguments,
                                const ChildSetup& setup) const {
  return runCloseout(work(), this->environment(environment), arguments, setup);
}

}  // namespace closeout::testing
