// Runs a program as a child process with a chosen directory, environment and
// arguments, and with the descriptors, limits and signal dispositions a test
// sets up for it. Standard output and standard error are collected apart (so
// neither is a terminal).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/terminal_process.h"

namespace closeout::testing {

// How the child starts, beyond its arguments and environment.
struct ChildSetup {
  // Descriptors (0, 1, 2) closed in the child before the program starts.
  std::vector<int> closedDescriptors;
  // RLIMIT_NOFILE of the child.
  std::optional<unsigned long> openFileLimit;
  // RLIMIT_AS of the child, in bytes (as `ulimit -v` sets it, in KiB).
  std::optional<unsigned long> addressSpaceLimit;
  // Signals the program starts with ignored (the others at their default).
  std::vector<int> ignoredSignals;
  // A file in place of the collected standard output, such as /dev/full.
  std::optional<std::filesystem::path> standardOutput;
  // The collected standard output's pipe holds no more than this (rounded up to
  // a page by the system), so that a child is never far ahead of what the test
  // has read: a signal sent after the Nth mark then lands near it.
  std::optional<int> outputPipeBytes;
};

// How a child ended.
struct ChildEnd {
  int status = -1;  // the exit status, -1 when it did not exit
  int signal = 0;   // the signal that ended it, or 0
  bool stopped = false;
  bool timedOut = false;
};

class ChildProcess {
 public:
  // The environment is the test's own with `environment` added; an empty value
  // removes the variable.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& directory,
               const std::map<std::string, std::string>& environment, const ChildSetup& setup);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads standard output until it holds `text` at least `count` times; false
  // when the output ends or the limit passes first.
  bool awaitOutput(std::string_view text, std::size_t count,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
  void sendSignal(int signal);
  // Reads the rest of the output and waits for the end; a child still running
  // (or stopped) after the limit is killed.
  ChildEnd wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

  const std::string& output() const { return output_; }
  int pid() const { return pid_; }
  // What it wrote on standard error so far.
  std::string errors() const;

 private:
  bool readSome(int timeoutMs);

  int pid_ = -1;
  int outputFd_ = -1;
  int errorsFd_ = -1;
  std::string output_;
  bool ended_ = false;
};

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory,
                         const std::map<std::string, std::string>& environment = {},
                         const ChildSetup& setup = {});

// build/closeout with the given drive mapping and arguments.
ProcessResult runCloseout(const std::filesystem::path& directory,
                          const std::map<std::string, std::string>& environment = {},
                          const std::vector<std::string>& arguments = {},
                          const ChildSetup& setup = {});

}  // namespace closeout::testing
