#include "preview.h"

#include <stdexcept>

#include "books/set_file_reader.h"
#include "files/disk_file_name.h"
#include "files/drive_map.h"
#include "host/host_path.h"
#include "host/memory_host.h"
#include "host/overlay_file_system.h"
#include "run/close_out.h"
#include "run/run_files.h"
#include "run_names.h"

namespace closeout::acctset {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

namespace {

// Runs the close-out over an overlay of the host; `compare` is given the overlay
// and the paths of the set in it (none when the run cannot use the name or
// finds no set there) once the run has ended.
template <class Compare>
PreviewEnd runPreview(HostFileSystem& host, const SetName& name, Compare compare) {
  // The set must be there: the run would make a new, empty one.
  checkSetFiles(host, name);

  const PathParts parts = splitPath(name.text);
  const std::string_view directory = parts.directory;
  const std::string baseName(parts.name);
  const Environment environment({driveVariable(*DiskFileName::driveOfLetter(kSetDriveLetter)) +
                                 "=" + std::string(directory)});
  const DriveMap drives = DriveMap::fromEnvironment(environment);

  OverlayFileSystem overlay(host);
  auto currentFile = [&](std::string_view legacyName) {
    std::optional<std::string> path = drives.hostPath(DiskFileName::parse(legacyName), overlay);
    if (!path) throw std::logic_error("the current directory is not a directory");
    return *path;
  };
  overlay.put(currentFile(run_file::kFileName), bytesOf(baseName + "\r\n"));
  overlay.put(currentFile(run_file::kDiskDrive), bytesOf(std::string(1, kSetDriveLetter) + "\r\n"));
  overlay.put(currentFile(run_file::kNextProgramFile), bytesOf("#!/bin/sh\n"));

  std::optional<AccountSetPaths> paths;
  try {
    paths = accountSetPaths(drives, overlay, std::string(1, kSetDriveLetter), baseName);
    if (paths) {
      // Both files are there to read, as the run finds them.
      (void)KeyFileReader(overlay, paths->key);
      (void)AgeFileReader(overlay, paths->age);
    }
  } catch (const RunError& error) {
    // The set was opened above: a host failure on opening it again is no name the
    // run cannot use, and leaves nothing to compare.
    if (error.cause() && error.cause()->kind != HostFailureKind::NotFound) {
      throw InputError(describeFailure(error, name.text));
    }
    // A base name the run cannot use ends it at the opening, and one that names
    // files that are not there leaves no set to compare: the preview shows the
    // run's end alone, and nameNote says why.
    paths.reset();
  }

  // The screen is a transcript read at the end; the hand-over starts nothing.
  MemoryHost memory(environment, MemoryTerminalDevice(), ~std::uint64_t{0});
  CloseOutEnding ending;
  try {
    runCloseOut(memory.hostOn(overlay), ending);
  } catch (const ProcessEnded&) {
    // The stand-in starts nothing; the ending says how far the run got.
  }

  PreviewEnd end;
  end.nameNote = runNameNote(name);
  end.screen = memory.terminal.bytes() + memory.process.standardOutput();
  end.diagnostics = memory.diagnostics.lines();
  end.ending = ending;
  // The overlay holds both hand-off files and the next program, so a stop is
  // always the generic error line's.
  if (ending.stop) end.errorLine = stopLine(*ending.stop);
  try {
    compare(overlay, paths);
  } catch (const RunError& error) {
    throw InputError(describeFailure(error, name.text));
  }
  return end;
}

}  // namespace

PreviewEnd previewCloseOut(HostFileSystem& host, const SetName& name, const ChangeSink& changes) {
  return runPreview(host, name,
                    [&](OverlayFileSystem& overlay, const std::optional<AccountSetPaths>& paths) {
                      // Nothing below the overlay changed: the books before are there.
                      if (paths) compareSetFiles(host, *paths, overlay, *paths, changes);
                    });
}

Preview previewCloseOut(HostFileSystem& host, const SetName& name) {
  Preview preview;
  static_cast<PreviewEnd&>(preview) = runPreview(
      host, name, [&](OverlayFileSystem& overlay, const std::optional<AccountSetPaths>& paths) {
        if (paths) {
          preview.before = readAccountSet(host, *paths);
          preview.after = readAccountSet(overlay, *paths);
        } else {
          preview.before = loadSet(host, name);
          preview.after = preview.before;
        }
      });
  preview.changes = compareSets(preview.before, preview.after);
  return preview;
}

}  // namespace closeout::acctset
