/*
 * Builds the KEY and AGE file names the close-out would make of a set's base name, turns both into
 * host names and compares them with the set's own. runNameNote tests three outcomes in turn: a
 * name is refused, both names lead to one file, or they lead to other files than the set's. Each
 * of these gives a text for the user, and a match gives nullopt.
 */
#include "run_names.h"

#include <array>

#include "books/account_files.h"
#include "books/steps.h"
#include "fields.h"
#include "files/disk_file_name.h"
#include "files/drive_map.h"
#include "files/run_error.h"
#include "host/host_path.h"

namespace closeout::acctset {
namespace {

constexpr std::array<char, 1> kDriveName{kSetDriveLetter};
// The size is passed along because the one-letter array has no closing zero byte to find the end
// by.
constexpr std::string_view kDrive(kDriveName.data(), kDriveName.size());
constexpr std::size_t kNameBytes = DiskFileName::kNameBytes;
constexpr std::size_t kNameAndExtensionBytes = DiskFileName::kNameAndExtensionBytes;

// What trailing blanks do to the base name, or "" when it has none.
std::string trailingBlanks(const std::string& baseName) {
  // For "AB" and two blanks the last non-blank is at 1, so 4 - 2 = 2 blanks; a name of blanks
  // alone has none to find and counts its whole size.
  const std::size_t end = baseName.find_last_not_of(' ');
  const std::size_t blanks = baseName.size() - (end == std::string::npos ? 0 : end + 1);
  if (blanks == 0) return "";
  return " (" + std::to_string(blanks) + " trailing blank" + (blanks == 1 ? "" : "s") +
         ", counted by the 8.3 name rules)";
}

}  // namespace

std::optional<std::string> runNameNote(const SetName& name) {
  const std::string baseName(nameOf(name.text));
  const std::string shown = "base name " + quotedText(baseName);
  const std::string blanks = trailingBlanks(baseName);
  DiskFileName key;
  DiskFileName age;
  try {
    key = DiskFileName::parse(accountFileName(kDrive, baseName, kKeyExtension));
    age = DiskFileName::parse(accountFileName(kDrive, baseName, kAgeExtension));
  } catch (const RunError& refused) {
    std::string why = "it breaks the 8.3 name rules";
    // With the 8 and 3 of 8.3 names this picks out 9 and 10 characters; other refused names keep
    // the general reason.
    if (baseName.size() > kNameBytes && baseName.size() < kNameAndExtensionBytes) {
      why = "a base name of " + std::to_string(kNameBytes + 1) + " or " +
            std::to_string(kNameAndExtensionBytes - 1) + " characters runs into the extension";
    }
    return "the close-out cannot open a set of " + shown + blanks + ": " +
           runStopText(RunStop{refused.number(), step::kOpenKeyFile}) + ", since " + why;
  }
  const std::string keyFile = hostFileName(key);
  const std::string ageFile = hostFileName(age);
  // Comes before the test of the KEY name alone, whose result can stand for both files only while
  // the two names differ.
  if (keyFile == ageFile) {
    return "the close-out's KEY and AGE names for " + shown + blanks + " lead to one file, " +
           quotedText(keyFile) + ": " + std::to_string(kNameAndExtensionBytes) +
           " characters or more leave no room for the extension, and the close-out never "
           "opens this set's two files";
  }
  // Both names come of the one base name: when the KEY file's is the set's own,
  // so is the AGE file's.
  if (keyFile == nameOf(name.paths.key)) return std::nullopt;
  return "the close-out opens " + shown + blanks + " as " + quotedText(keyFile) + " and " +
         quotedText(ageFile) + ", not as this set's files";
}

}  // namespace closeout::acctset
