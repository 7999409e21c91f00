// Runs a program as a child process with a chosen directory, environment and
// arguments, its standard output collected (so it is not a terminal).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace closeout::testing {

struct ProcessResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string output;   // standard output and standard error together
};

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
