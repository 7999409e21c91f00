// The in-memory host, beside the real one (host/host.h): its file system, a
// transcript or terminal kept in memory, a clock that stands still, kept
// diagnostic lines and a process host that starts nothing. A preview or a test
// may run on other files (an overlay, an injected fault) with the other parts.
#pragma once

#include <cstdint>
#include <utility>

#include "host/environment.h"
#include "host/host.h"
#include "host/memory_diagnostic_sink.h"
#include "host/memory_file_system.h"
#include "host/memory_process_host.h"
#include "host/memory_terminal_device.h"
#include "host/still_clock.h"

namespace closeout {

struct MemoryHost {
  // A host with these settings, standard output as `screen` (a transcript unless
  // said otherwise) and the process's memory limit.
  explicit MemoryHost(Environment settings = {}, MemoryTerminalDevice screen = {},
                      std::uint64_t memoryLimit = MemoryProcessHost::kDefaultMemoryLimit)
      : terminal(std::move(screen)), process(memoryLimit), environment(std::move(settings)) {}

  MemoryFileSystem files;
  MemoryTerminalDevice terminal;
  StillClock clock;
  MemoryDiagnosticSink diagnostics;
  MemoryProcessHost process;
  Environment environment;

  Host host() { return hostOn(files); }
  // The host with `other` in place of its own files.
  Host hostOn(HostFileSystem& other) {
    return {other, terminal, clock, diagnostics, process, environment};
  }
};

}  // namespace closeout
