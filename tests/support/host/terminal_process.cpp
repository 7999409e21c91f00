/*
 * Starts a program with posix_spawnp and gathers its output until it ends or its time is up. One
 * loop reads the pipe, looks for the program's end and enforces the limit, so a full pipe cannot
 * hold the program up while its end is awaited. onPath is a separate lookup that starts nothing.
 */
#include "support/terminal_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace closeout::testing {

namespace {
constexpr auto kPollStep = std::chrono::milliseconds(5);
}  // namespace

ProcessResult runProgram(const std::vector<std::string>& argv,
                         const std::optional<std::filesystem::path>& stdoutFile,
                         std::chrono::milliseconds limit) {
  ProcessResult result;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stdoutFile) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  }
  // Both streams share one pipe when no file is given, which keeps their writes in order. The
  // pipe's own ends are O_CLOEXEC, so the program inherits just the duplicates.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this write end stayed open, read would never return 0.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    result.output = "cannot start " + argv[0];
    return result;
  }

  // Read until the program has ended and the pipe is drained; a daemon that keeps
  // the pipe open does not hold the read up once the program itself is gone.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  bool ended = false;
  bool open = true;
  while (open) {
    pollfd fd{pipeFds[0], POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(kPollStep.count()));
    if (ready > 0) {
      char buffer[4096];
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) open = false;
    } else if (ended) {
      // The program has gone and one poll step passed without data, so what it wrote has been
      // read.
      break;
    }
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    // The kill does not leave the loop: later rounds still read what remains and reap the program.
    if (!ended && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
    }
  }
  close(pipeFds[0]);
  if (!ended) waitpid(pid, &status, 0);
  if (WIFEXITED(status) && !result.timedOut) result.status = WEXITSTATUS(status);
  return result;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? "" : path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view directory = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // An empty entry means the current directory: "/bin::/usr/bin" is tried as /bin, then ".",
    // then /usr/bin.
    const std::filesystem::path candidate =
        std::filesystem::path(directory.empty() ? std::string_view(".") : directory) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace closeout::testing
