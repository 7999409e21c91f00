/*
 * Runs the close-out inside the test process on files held in memory and gathers what it left
 * behind. The put methods lay out the files, run uses them, and runOn accepts any other file
 * system, such as one that traces or fails calls. A run ends by returning or by one of two
 * exceptions, which become flags of the outcome.
 */
#include "support/in_memory_run.h"

#include <utility>

#include "host/memory_host.h"
#include "run/close_out.h"
#include "support/file_bytes.h"
#include "support/screen_device.h"
#include "support/tracing_file_system.h"

namespace closeout::testing {

InMemoryRun::InMemoryRun(std::vector<std::string> settings) : settings_(std::move(settings)) {
  // Placed first, so the fixture's own settings cannot remap drive B, while those given to a
  // single run can.
  settings_.insert(settings_.begin(), "CLOSEOUT_DRIVE_B=" + std::string(kBooks));
  files_.addDirectory(std::string(kBooks));
}

void InMemoryRun::putBooks(const AccountSetBuilder& set) {
  files_.put(std::string(kKey), set.keyFile());
  files_.put(std::string(kAge), set.ageFile());
  putHandOffFiles();
}

void InMemoryRun::putHandOffFiles() {
  files_.put(std::string(kDiskDrive), bytesOf("B\r\n\x1a"));
  files_.put(std::string(kProgram), bytesOf("#!/bin/sh\n"));
  files_.put(std::string(kFileName), bytesOf("ACME\r\n\x1a"));
}

RunOutcome InMemoryRun::run(const std::vector<std::string>& settings) {
  return runOn(files_, settings);
}

RunOutcome InMemoryRun::runOn(HostFileSystem& files, const std::vector<std::string>& settings,
                              int columns) {
  // The first entry of a name counts: this run's settings before the fixture's.
  std::vector<std::string> all = settings;
  all.insert(all.end(), settings_.begin(), settings_.end());
  MemoryHost parts{Environment(all)};
  ScreenDevice screen(columns);
  RunOutcome outcome;
  try {
    runCloseOut(
        Host{files, screen, parts.clock, parts.diagnostics, parts.process, parts.environment},
        outcome.ending);
    outcome.status = outcome.ending.status;
  } catch (const ProcessEnded&) {
    outcome.handedOver = true;
  } catch (const RunStopped&) {
    outcome.stopped = true;
  }
  // Read after every ending caught above, so a run cut short still shows its screen, started
  // programs and diagnostics.
  outcome.rows = screen.rows();
  outcome.cursorRow = screen.cursorRow();
  outcome.regionSet = screen.regionSet();
  outcome.started = parts.process.started();
  outcome.lines = parts.diagnostics.lines();
  return outcome;
}

}  // namespace closeout::testing
