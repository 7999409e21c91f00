/*
 * Starts a child with fork and execve, gathers its output and reports how it ended. Standard
 * output comes through a pipe that readSome empties into output_ for both awaitOutput and wait;
 * standard error goes to a temporary file, so the child never blocks there for want of a reader.
 * wait reaps the child and sets ended_, which tells the destructor that no process is left to
 * kill.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace closeout::testing {
namespace {

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& environment) {
  // Keyed by name, so a given value replaces the inherited one instead of standing beside it. With
  // A=1 and B=2 inherited, giving A empty and B=3 leaves just B=3.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) {
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> texts;
  texts.reserve(merged.size());
  for (const auto& [name, value] : merged) {
    std::string text = name;
    text += '=';
    text += value;
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory,
                           const std::map<std::string, std::string>& environment,
                           const ChildSetup& setup) {
  // Built before the fork, so the child only has to pass pointers on. The arrays point into these
  // strings, which must stay unchanged until execve.
  std::vector<std::string> environmentTexts = mergedEnvironment(environment);
  std::vector<char*> envp;
  envp.reserve(environmentTexts.size() + 1);
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argumentTexts.size() + 1);
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (setup.outputPipeBytes && ::fcntl(pipeEnds[0], F_SETPIPE_SZ, *setup.outputPipeBytes) < 0)
    throw std::runtime_error("pipe size refused");
  std::FILE* errorsFile = std::tmpfile();
  if (errorsFile == nullptr) throw std::runtime_error("no temporary file");
  errorsFd_ = ::dup(::fileno(errorsFile));
  std::fclose(errorsFile);
  const int stdoutFd =
      setup.standardOutput ? ::open(setup.standardOutput->c_str(), O_WRONLY | O_CLOEXEC) : -1;

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(stdoutFd >= 0 ? stdoutFd : pipeEnds[1], STDOUT_FILENO);
    ::dup2(errorsFd_, STDERR_FILENO);
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    // If open returned 0, 1 or 2, that number is now in use as a standard descriptor and must stay
    // open.
    if (devNull > STDERR_FILENO) ::close(devNull);
    ::close(errorsFd_);
    // 126 marks a directory that could not be entered, 127 below a failed execve; both reach wait
    // as ordinary exit statuses.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGPIPE, SIGTERM}) {
      ::signal(signal, SIG_DFL);
    }
    // Ignored signals stay ignored across execve, so these must follow the reset above, which
    // would undo them. The signal mask is inherited too, hence emptied.
    for (int signal : setup.ignoredSignals) ::signal(signal, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup.openFileLimit) {
      rlimit limit{*setup.openFileLimit, *setup.openFileLimit};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (setup.addressSpaceLimit) {
      rlimit limit{*setup.addressSpaceLimit, *setup.addressSpaceLimit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // Nothing of the test process beyond the three reaches the program.
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) ::close(fd);
    // Comes after the redirections, so a test can also take away descriptors 0 to 2.
    for (int fd : setup.closedDescriptors) ::close(fd);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  // The parent holds no write end now, so readSome meets the end of the output once the child's
  // side is closed.
  if (stdoutFd >= 0) ::close(stdoutFd);
  outputFd_ = pipeEnds[0];
}

ChildProcess::~ChildProcess() {
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (outputFd_ >= 0) ::close(outputFd_);
  if (errorsFd_ >= 0) ::close(errorsFd_);
}

// True means the pipe is still open, not that bytes came: a timeout returns true as well. End of
// output or a read error closes the pipe, and later calls return false.
bool ChildProcess::readSome(int timeoutMs) {
  if (outputFd_ < 0) return false;
  pollfd fd{outputFd_, POLLIN, 0};
  if (::poll(&fd, 1, timeoutMs) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  ::close(outputFd_);
  outputFd_ = -1;
  return false;
}

bool ChildProcess::awaitOutput(std::string_view text, std::size_t count,
                               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto occurrences = [&] {
    std::size_t n = 0;
    for (std::size_t at = output_.find(text); at != std::string::npos;
         at = output_.find(text, at + text.size())) {
      ++n;
    }
    return n;
  };
  while (occurrences() < count) {
    if (std::chrono::steady_clock::now() > deadline || !readSome(10)) return false;
  }
  return true;
}

void ChildProcess::sendSignal(int signal) { ::kill(pid_, signal); }

ChildEnd ChildProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ChildEnd end;
  // The pipe is drained before the child is awaited, because a child blocked on a full pipe would
  // never exit.
  while (readSome(10)) {
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
    // WUNTRACED reports a stop as well as an end. The stopped child is killed and the loop goes on
    // to reap it, so the result shows stopped together with SIGKILL as the signal.
    if (done == pid_ && WIFSTOPPED(status)) {
      end.stopped = true;
      ::kill(pid_, SIGKILL);
      continue;
    }
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      end.timedOut = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once reaped, the pid may belong to another process, so the destructor must leave it alone.
  ended_ = true;
  if (WIFEXITED(status) && !end.timedOut && !end.stopped) end.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

std::string ChildProcess::errors() const {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  ssize_t n;
  // pread leaves the file offset alone; the child shares it, and moving it would misplace what it
  // writes next.
  while ((n = ::pread(errorsFd_, buffer, sizeof buffer, offset)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory,
                         const std::map<std::string, std::string>& environment,
                         const ChildSetup& setup) {
  ChildProcess child(program, arguments, directory, environment, setup);
  const ChildEnd end = child.wait();
  ProcessResult result;
  result.status = end.status;
  result.timedOut = end.timedOut;
  result.output = child.output();
  result.errors = child.errors();
  return result;
}

ProcessResult runCloseout(const std::filesystem::path& directory,
                          const std::map<std::string, std::string>& environment,
                          const std::vector<std::string>& arguments, const ChildSetup& setup) {
  return runProcess(CLOSEOUT_BINARY, arguments, directory, environment, setup);
}

}  // namespace closeout::testing
