// The host's side of the process: its limits, standard output past the screen,
// and starting the next program of the suite in place of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/host_failure.h"

namespace closeout {

class ProcessHost {
 public:
  virtual ~ProcessHost() = default;

  // Bytes of address space that a program image may take in this process.
  virtual std::uint64_t memoryLimit() = 0;
  // Replaces the running program by the program file at path, with the run's own
  // arguments, environment and current directory. Returns only when the host
  // refuses to start it, with the refusal.
  virtual HostFailure replaceProcess(const std::string& path) = 0;
  // Written at once, past any buffering.
  virtual void writeStandardOutput(std::string_view text) = 0;
  [[noreturn]] virtual void endProcess(int status) = 0;
};

// The real process: arguments are those the run was started with (without the
// program's own name). From its creation the break key (SIGINT), the quit key
// (SIGQUIT), the suspend key (SIGTSTP) and a terminal that goes away (SIGHUP)
// have no effect, and a closed standard output (SIGPIPE) does not end the
// process; the next program gets each of them back as it was. SIGTERM keeps its
// default: the order of the run's writes makes a stopped run safe to repeat.
std::unique_ptr<ProcessHost> makePosixProcessHost(int argc, char** argv);

}  // namespace closeout
