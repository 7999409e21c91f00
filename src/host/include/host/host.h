// Everything the programs ask of the operating system, in one place: the file
// system, standard output as the screen, the diagnostic lines, the process and
// the environment. The programs run on a Host; tests and previews hand them one
// of their own.
#pragma once

#include <memory>

#include "host/diagnostic_sink.h"
#include "host/environment.h"
#include "host/host_file_system.h"
#include "host/process_host.h"
#include "host/terminal_device.h"

namespace closeout {

struct Host {
  HostFileSystem& files;
  TerminalDevice& terminal;
  DiagnosticSink& diagnostics;
  ProcessHost& process;
  const Environment& environment;
};

// Makes sure descriptors 0, 1 and 2 are open, opening /dev/null on each one that
// is closed, so that no file the program opens later lands on one of them (the
// screen would then be written into the books). The first thing a program does.
void openStandardDescriptors();

// The real host of a program started with argc and argv, owning its parts.
class PosixHost {
 public:
  PosixHost(int argc, char** argv);
  ~PosixHost();
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  Host host() { return {*files_, *terminal_, *diagnostics_, *process_, environment_}; }

 private:
  Environment environment_;
  std::unique_ptr<HostFileSystem> files_;
  std::unique_ptr<TerminalDevice> terminal_;
  std::unique_ptr<DiagnosticSink> diagnostics_;
  std::unique_ptr<ProcessHost> process_;
};

}  // namespace closeout
