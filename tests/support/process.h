// Runs a program as a child process with a chosen directory, environment and
// arguments, its standard output and standard error collected together (so they
// are not a terminal).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/terminal_process.h"

namespace closeout::testing {

// A child still running after this is killed; its result then has status -1.
inline constexpr std::chrono::seconds kProcessTimeLimit{60};

// The environment is the test's own with `environment` added; an empty value
// removes the variable.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory,
                         const std::map<std::string, std::string>& environment = {});

// build/closeout with the given drive mapping and no arguments.
ProcessResult runCloseout(const std::filesystem::path& directory,
                          const std::map<std::string, std::string>& environment = {},
                          const std::vector<std::string>& arguments = {});

}  // namespace closeout::testing
