// Running programs from the terminal tests, every wait bounded.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/wait_until.h"  // waitUntil, for the programs these start

namespace closeout::testing {

struct ProcessResult {
  // The exit status, or -1 when the program was killed or did not start.
  int status = -1;
  // What it wrote on standard error, and on standard output unless that went to a
  // file. For runProcess: standard output only.
  std::string output;
  // For runProcess: what it wrote on standard error.
  std::string errors;
  bool timedOut = false;
};

// Runs argv (argv[0] looked up on PATH) with standard input from /dev/null; a
// program still running after the limit is killed.
ProcessResult runProgram(const std::vector<std::string>& argv,
                         const std::optional<std::filesystem::path>& stdoutFile = std::nullopt,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));

// True when PATH has an executable of that name.
bool onPath(const std::string& program);

}  // namespace closeout::testing
