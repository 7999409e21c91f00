// Standard output through a pager, with pipe(2), fork(2) and exec of /bin/sh.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "coverage_counts.h"
#include "fd_io.h"
#include "host/paged_output.h"

namespace closeout {
namespace {

HostFailure outputFailure(HostOperation operation, int errorCode) {
  return HostFailure{operation, errorCode, PagedOutput::kStandardOutputPath};
}

// Standard output is closed through a copy of its descriptor: the close reports
// what the file system could not write (NFS and others report it only then),
// and the program's own descriptor 1 stays open.
std::optional<HostFailure> closeStandardOutput() {
  const int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return std::nullopt;  // no standard output at all: nothing was written to it
  if (int errorCode = posix::closeReporting(copy); errorCode != 0) {
    return outputFailure(HostOperation::Close, errorCode);
  }
  return std::nullopt;
}

class DirectOutput final : public PagedOutput {
 public:
  void write(std::string_view bytes) override {
    if (failure_ || bytes.empty()) return;
    if (int errorCode = posix::writeAll(STDOUT_FILENO, bytes); errorCode != 0) {
      failure_ = outputFailure(HostOperation::Write, errorCode);
    }
  }
  bool finish() override {
    if (!failure_ && !finished_) failure_ = closeStandardOutput();
    finished_ = true;
    return true;
  }
  bool paged() const override { return false; }
  std::optional<HostFailure> failure() const override { return failure_; }

 private:
  std::optional<HostFailure> failure_;
  bool finished_ = false;
};

class PagerOutput final : public PagedOutput {
 public:
  PagerOutput(int pipe, pid_t pager, struct sigaction previousPipeAction)
      : pipe_(pipe), pager_(pager), previousPipeAction_(previousPipeAction) {}
  ~PagerOutput() override { (void)finish(); }

  void write(std::string_view bytes) override {
    if (pipe_ < 0) return;
    if (int errorCode = posix::writeAll(pipe_, bytes); errorCode != 0) {
      // EPIPE: the pager was quit, and nothing more is shown. Anything else is a
      // failure to write.
      if (errorCode != EPIPE) failure_ = outputFailure(HostOperation::Write, errorCode);
      ::close(pipe_);
      pipe_ = -1;
    }
  }
  bool finish() override {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    if (pager_ > 0) {
      int status = 0;
      while (::waitpid(pager_, &status, 0) < 0 && errno == EINTR) {
      }
      pager_ = -1;
      ::sigaction(SIGPIPE, &previousPipeAction_, nullptr);
      // The shell's status for a command it could not find or run.
      shown_ = !(WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127));
    }
    return shown_;
  }
  bool paged() const override { return true; }
  std::optional<HostFailure> failure() const override { return failure_; }

 private:
  int pipe_;
  pid_t pager_;
  struct sigaction previousPipeAction_;
  bool shown_ = true;
  std::optional<HostFailure> failure_;
};

std::string pagerCommand(const Environment& environment) {
  std::optional<std::string_view> pager = environment.find("PAGER");
  if (!pager) return "less -FRX";
  return std::string(*pager);
}

}  // namespace

std::unique_ptr<PagedOutput> openStandardOutput(const Environment& environment, bool mayPage) {
  if (!mayPage || ::isatty(STDOUT_FILENO) != 1) return std::make_unique<DirectOutput>();
  const std::string command = pagerCommand(environment);
  if (command.empty() || command == "cat") return std::make_unique<DirectOutput>();

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::make_unique<DirectOutput>();
  // A pager that is quit early closes the pipe; the writes then fail with EPIPE
  // instead of ending the program.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);

  const bool setLess = !environment.find("LESS").has_value();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[0], STDIN_FILENO);
    if (setLess) ::setenv("LESS", "FRX", 1);
    ::signal(SIGPIPE, SIG_DFL);
    // The child's counts hold its parent's up to the fork: those are written
    // twice, which changes no line or branch from taken to untaken.
    posix::saveCoverageCounts();
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[0]);
  if (child < 0) {
    ::close(ends[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    return std::make_unique<DirectOutput>();
  }
  return std::make_unique<PagerOutput>(ends[1], child, previous);
}

void writeStandardError(std::string_view bytes) { (void)posix::writeAll(STDERR_FILENO, bytes); }

}  // namespace closeout
