#include "preview.h"

#include <stdexcept>

#include "files/disk_file_name.h"
#include "files/drive_map.h"
#include "files/host_errors.h"
#include "host/memory_host.h"
#include "host/overlay_file_system.h"
#include "run/close_out.h"

namespace closeout::acctset {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The last line of the screen that is not blank.
std::string lastLine(const std::string& screen) {
  std::size_t end = screen.find_last_not_of(" \r\n");
  if (end == std::string::npos) return "";
  std::size_t start = screen.find_last_of("\r\n", end);
  start = start == std::string::npos ? 0 : start + 1;
  return screen.substr(start, end + 1 - start);
}

// The set as the run finds it: a file that is not there reads as an empty one,
// as the run would create it.
AccountSet setAsTheRunFinds(HostFileSystem& host, const AccountSetPaths& paths) {
  AccountSet set;
  set.key.length = 0;
  set.age.length = 0;
  if (take(host.exists(paths.key))) set.key = readKeyFile(host, paths.key);
  if (take(host.exists(paths.age))) set.age = readAgeFile(host, paths.age);
  return set;
}

}  // namespace

Preview previewCloseOut(HostFileSystem& host, const SetName& name) {
  // The set must be there: the run would make a new, empty one.
  const AccountSet named = loadSet(host, name);
  const RunNames run = runNames(host, name);

  const Environment environment({"CLOSEOUT_DRIVE_B=" + run.directory});
  const DriveMap drives = DriveMap::fromEnvironment(environment);

  OverlayFileSystem overlay(host);
  auto currentFile = [&](std::string_view legacyName) {
    std::optional<std::string> path = drives.hostPath(DiskFileName::parse(legacyName), overlay);
    if (!path) throw InputError(run.directory + ": is not a directory");
    return *path;
  };
  overlay.put(currentFile("FILENAME"), bytesOf(run.baseName + "\r\n"));
  overlay.put(currentFile("DISKDRVE"), bytesOf("B\r\n"));
  overlay.put(currentFile("KORVAN.EXE"), bytesOf("#!/bin/sh\n"));

  Preview preview;
  // A base name the run cannot use ends the run at the opening, as the preview
  // shows; one it maps to other files is previewed on those.
  const std::optional<AccountSetPaths>& paths = run.paths;
  if (paths && !runOpensTheNamedFiles(run, name)) {
    preview.previewed = "the close-out opens " + paths->key + " and " + paths->age +
                        " for the base name " + messageValue(run.baseName) + ", not " +
                        name.paths.key + " and " + name.paths.age + ": the preview is of those";
    if (!take(overlay.exists(paths->key)) && !take(overlay.exists(paths->age))) {
      preview.previewed += " (there are none: the close-out makes them, empty)";
    }
  }
  AccountSet before = named;
  try {
    if (paths) before = setAsTheRunFinds(overlay, *paths);
  } catch (const RunError& failure) {
    throw InputError(describeFailure(failure, name.text));
  }

  // The screen is a transcript read at the end; the hand-over starts nothing.
  MemoryHost memory(environment, MemoryTerminalDevice(), ~std::uint64_t{0});
  int status = 0;
  try {
    status = runCloseOut(memory.hostOn(overlay));
  } catch (const ProcessEnded& ended) {
    status = ended.status;
  }

  preview.screen = memory.terminal.bytes() + memory.process.standardOutput();
  preview.diagnostics = memory.diagnostics.lines();
  if (status != 0) preview.errorLine = lastLine(preview.screen);
  try {
    const AccountSet after = paths ? setAsTheRunFinds(overlay, *paths) : before;
    preview.changes = compareSets(before, after);
  } catch (const RunError& failure) {
    throw InputError(describeFailure(failure, name.text));
  }
  return preview;
}

}  // namespace closeout::acctset
