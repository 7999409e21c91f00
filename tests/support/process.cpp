/*
 * Starts a program with fork and execve and gathers what it prints through one pipe. The
 * environment and argument arrays are finished before the fork, so the child only has to rearrange
 * descriptors, change directory and execute. The parent then reads until end of file or the
 * deadline, and reaps the child in either case before it returns.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace closeout::testing {

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory,
                         const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::size_t equals = text.find('=');
    // Splitting at the first equals sign keeps later ones in the value: A=b=c gives the name A and
    // the value b=c.
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) {
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> environmentTexts;
  for (const auto& [name, value] : merged) environmentTexts.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into the strings, so the vector must be complete by now; a later push_back
  // could move them.
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  // O_CLOEXEC closes both original ends at execve, while the dup2 copies on standard output and
  // error stay open.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    // Comes before execve, so a relative program path is looked up from `directory`. _exit skips
    // the exit handlers and stdio buffers inherited from the test; 126 and 127 reach the caller as
    // the status.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  // A child (or a KORVAN it started) that hangs is killed, so the test fails on
  // its own instead of waiting for CTest's time limit.
  const auto deadline = std::chrono::steady_clock::now() + kProcessTimeLimit;
  ProcessResult result;
  char buffer[4096];
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{pipeEnds[0], POLLIN, 0};
    // The remaining time is worked out anew each round, so steady output does not extend the
    // limit. It is tested before poll, which would take a negative timeout as no limit.
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) == 0) {
      timedOut = true;
      break;
    }
    ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  if (timedOut) {
    ::kill(child, SIGKILL);
    result.output += "\n[killed after the time limit]";
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child may exit while a process it started still holds the pipe; after a timeout its exit
  // code is therefore not reported.
  if (WIFEXITED(status) && !timedOut) result.status = WEXITSTATUS(status);
  return result;
}

ProcessResult runCloseout(const std::filesystem::path& directory,
                          const std::map<std::string, std::string>& environment,
                          const std::vector<std::string>& arguments) {
  return runProcess(CLOSEOUT_BINARY, arguments, directory, environment);
}

}  // namespace closeout::testing
