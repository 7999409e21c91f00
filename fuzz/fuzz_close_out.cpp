// A whole close-out over arbitrary hand-off files and books, in memory.
//
// The input is an options byte and then up to five parts separated by the bytes
// FE FE FE FE: FILENAME, DISKDRVE, the KEY file, the AGE file and KORVAN.EXE. A
// part that is missing is a file that does not exist. The options byte's bit 0
// makes standard output a terminal, bit 1 a display of 40 columns, bit 2 names
// the current drive B. Drive B is /books and drive D the file /books/ACME.KEY.
//
// Whatever the bytes, the run ends through the error trap, an exit status or the
// hand-over, writes only in the current directory and on drive B (and in the
// generations kept there), and leaves the hand-over's program file as it was.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/memory_host.h"
#include "run/close_out.h"

namespace {

using closeout::fuzzing::require;
using Bytes = closeout::MemoryFileSystem::Bytes;

constexpr std::string_view kSeparator = "\xFE\xFE\xFE\xFE";
constexpr const char* kPaths[] = {"./FILENAME", "./DISKDRVE", "/books/ACME.KEY", "/books/ACME.AGE",
                                  "./KORVAN.EXE"};

std::vector<std::optional<Bytes>> splitParts(std::string_view input) {
  std::vector<std::optional<Bytes>> parts(std::size(kPaths));
  for (std::size_t part = 0; part < parts.size() && !input.empty(); ++part) {
    const std::size_t end = input.find(kSeparator);
    const std::string_view bytes = input.substr(0, end);
    parts[part] = Bytes(bytes.begin(), bytes.end());
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + kSeparator.size());
  }
  return parts;
}

// A file of a drive's directory, or of the generations kept there (.closeout).
bool insideAllowedDirectories(const std::string& path) {
  for (const std::string_view directory : {"./", "/books/"}) {
    if (path.rfind(directory, 0) != 0) continue;
    const std::string_view rest = std::string_view(path).substr(directory.size());
    if (rest.find('/') == std::string_view::npos) return true;
    if (rest.rfind(".closeout/", 0) == 0 && rest.find("..") == std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> entries = {"CLOSEOUT_DRIVE_B=/books",
                                      "CLOSEOUT_DRIVE_D=/books/ACME.KEY"};
  if (options & 4) entries.push_back("CLOSEOUT_CURRENT_DRIVE=B");
  closeout::MemoryHost host(
      closeout::Environment(entries),
      closeout::MemoryTerminalDevice((options & 1) != 0, (options & 2) ? 40 : 80));
  closeout::MemoryFileSystem& memory = host.files;
  memory.addDirectory("/books");
  const std::vector<std::optional<Bytes>> parts = splitParts(input);
  for (std::size_t part = 0; part < parts.size(); ++part) {
    if (parts[part]) memory.put(kPaths[part], *parts[part]);
  }
  const std::optional<Bytes>& program = parts[4];

  int status = -1;
  bool handedOver = false;
  try {
    status = closeout::runCloseOut(host.host()).status;
  } catch (const closeout::ProcessEnded& ended) {
    status = ended.status;
    handedOver = ended.handedOver;
  }

  if (handedOver) {
    require(host.process.started() == "./KORVAN.EXE", "the hand-over starts KORVAN.EXE");
    require(program.has_value(), "only an existing program is started");
  } else {
    require(status == 0 || status == 1 || status == 3, "an exit status of the run");
  }
  for (const auto& [path, bytes] : memory.files()) {
    require(insideAllowedDirectories(path), "files only in the current directory and on drive B");
  }
  if (program) {
    require(memory.contents("./KORVAN.EXE") == program, "the program file is left as it was");
  }
  return 0;
}
