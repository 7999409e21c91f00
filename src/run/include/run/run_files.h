// The names of the files every run uses besides its account set.
#pragma once

#include <string_view>

namespace closeout::run_file {

inline constexpr std::string_view kFileName = "FILENAME";
inline constexpr std::string_view kDiskDrive = "DISKDRVE";
// Two blanks: the all-blank 8.3 name on the current drive.
inline constexpr std::string_view kMarker = "  ";
// The next program, by the program-name rule: KORVAN.EXE.
inline constexpr std::string_view kNextProgram = "KORVAN";

}  // namespace closeout::run_file
