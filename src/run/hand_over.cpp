#include "run/hand_over.h"

#include <algorithm>

#include "files/run_error.h"
#include "run/program_image.h"

namespace closeout {
namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr std::string_view kDefaultExtension = "EXE";
constexpr std::string_view kErrorInExeFile = "\r\nError in EXE file\r\n";
constexpr int kStatusExeFailed = 1;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

template <std::size_t N>
void fill(std::array<std::uint8_t, N>& field, std::string_view text) {
  field.fill(' ');
  std::transform(text.begin(), text.end(), field.begin(),
                 [](char c) { return static_cast<std::uint8_t>(upper(c)); });
}

// The host path of the program file named by programName.
std::string programPath(std::string_view programName, const HandOverHost& host) {
  DiskFileName name;
  std::string_view rest = programName;
  if (rest.size() >= 2 && rest[1] == ':') {
    std::optional<std::uint8_t> drive = DiskFileName::driveOfLetter(rest[0]);
    if (!drive) throw RunError(error::kBadFileNumber);
    name.drive = *drive;
    rest.remove_prefix(2);
  }
  if (rest.find_first_of("?*") != std::string_view::npos) throw RunError(error::kBadFileNumber);
  std::size_t dot = rest.find('.');
  std::string_view base = rest.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? kDefaultExtension : rest.substr(dot + 1);
  if (base.empty() || base.size() > kNameLength || extension.size() > kExtensionLength) {
    throw RunError(error::kBadFileNumber);
  }
  fill(name.name, base);
  fill(name.extension, extension);

  std::optional<std::string> directory = host.drives.directory(name.drive);
  if (!directory || !host.hostFiles.isDirectory(*directory)) {
    throw RunError(error::kBadFileNumber);
  }
  return *directory + "/" + hostFileName(name);
}

}  // namespace

void handOver(std::string_view programName, HandOverHost host) {
  const std::string path = programPath(programName, host);
  std::unique_ptr<HostFile> programFile = host.hostFiles.open(path);
  if (!programFile) throw RunError(error::kFileNotFound);
  const ProgramImage image = inspectProgramImage(*programFile);
  programFile.reset();
  if (image.memoryNeeded > host.process.memoryLimit()) throw RunError(error::kOutOfMemory);

  // The point of no return: nothing from here reaches the error trap.
  host.files.closeAll();
  host.console.screenNewLine();
  host.console.releaseTerminal();
  if (image.complete) host.process.replaceProcess(path);
  host.process.writeStandardOutput(kErrorInExeFile);
  host.process.endProcess(kStatusExeFailed);
}

}  // namespace closeout
