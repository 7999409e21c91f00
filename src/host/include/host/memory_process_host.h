// A process host that starts nothing: it records the program the run hands over
// to, or the status the run ends the process with, and keeps what the run writes
// on standard output past the screen. Neither the hand-over nor the end may
// return into the run, so both throw ProcessEnded, which the owner of the run
// catches; nothing in the run takes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/process_host.h"

namespace closeout {

struct ProcessEnded {
  int status = 0;           // the exit status; 0 for a hand-over
  bool handedOver = false;  // the run started the next program
};

class MemoryProcessHost final : public ProcessHost {
 public:
  static constexpr std::uint64_t kDefaultMemoryLimit = std::uint64_t{1} << 32;

  explicit MemoryProcessHost(std::uint64_t memoryLimit = kDefaultMemoryLimit)
      : memoryLimit_(memoryLimit) {}

  std::uint64_t memoryLimit() override { return memoryLimit_; }
  // Records the path and throws ProcessEnded{0, true}.
  HostFailure replaceProcess(const std::string& path) override;
  void writeStandardOutput(std::string_view text) override { standardOutput_ += text; }
  // Records the status and throws ProcessEnded{status, false}.
  [[noreturn]] void endProcess(int status) override;

  // The program the run handed over to; empty when it did not.
  const std::string& started() const { return started_; }
  const std::string& standardOutput() const { return standardOutput_; }
  // The status the run ended the process with; -1 when it did not.
  int endStatus() const { return endStatus_; }

 private:
  std::uint64_t memoryLimit_;
  std::string started_;
  std::string standardOutput_;
  int endStatus_ = -1;
};

}  // namespace closeout
