// The names of the files every run uses besides its account set.
#pragma once

#include <string_view>

namespace closeout::run_file {

inline constexpr std::string_view kFileName = "FILENAME";
inline constexpr std::string_view kDiskDrive = "DISKDRVE";
// Two blanks: the all-blank 8.3 name on the current drive.
inline constexpr std::string_view kMarker = "  ";
// The file the next program is started from, and its name as the hand-over
// gives it (the program-name rule adds the extension EXE).
inline constexpr std::string_view kNextProgramFile = "KORVAN.EXE";
inline constexpr std::string_view kNextProgram =
    kNextProgramFile.substr(0, kNextProgramFile.find('.'));

}  // namespace closeout::run_file
