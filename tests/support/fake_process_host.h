// A process host for runs inside the test process: it records what the run asked
// of it. Starting a program or ending the process throws ProcessEnded, since
// neither may return into the run.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/process_host.h"

namespace closeout::testing {

struct ProcessEnded : std::runtime_error {
  explicit ProcessEnded(const std::string& what) : std::runtime_error(what) {}
};

class FakeProcessHost : public ProcessHost {
 public:
  std::uint64_t memoryLimit() override { return limit; }
  HostFailure replaceProcess(const std::string& path) override {
    started = path;
    throw ProcessEnded("started " + path);
  }
  void writeStandardOutput(std::string_view text) override { standardOutput += text; }
  [[noreturn]] void endProcess(int status) override {
    endStatus = status;
    throw ProcessEnded("ended with " + std::to_string(status));
  }

  std::uint64_t limit = std::uint64_t{1} << 32;
  std::string started;
  std::string standardOutput;
  int endStatus = -1;
};

}  // namespace closeout::testing
