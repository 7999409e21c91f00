// Starting the next program with execve(2) in the same process.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "coverage_counts.h"
#include "fd_io.h"
#include "host/process_host.h"

extern char** environ;

namespace closeout {
namespace {

// User address space of a 64-bit Linux process with 4-level page tables.
constexpr std::uint64_t kUserAddressSpace = std::uint64_t{1} << 47;

// The signals that must not stop a run between two record writes: the break,
// quit and suspend keys, a terminal that hangs up, a reader that goes away, a
// file that reaches the process's file-size limit (the write fails instead, as
// on a full disk).
constexpr std::array<int, 6> kIgnoredSignals = {SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGPIPE, SIGXFSZ};

class PosixProcessHost : public ProcessHost {
 public:
  PosixProcessHost(int argc, char** argv) : arguments_(argv + (argc > 0 ? 1 : 0), argv + argc) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kIgnoredSignals.size(); ++i) {
      ::sigaction(kIgnoredSignals[i], &ignore, &atStart_[i]);
    }
  }

  std::uint64_t memoryLimit() override {
    // getrlimit fails only on a resource it does not know; the limit stays
    // unlimited then.
    struct rlimit limit {
      RLIM_INFINITY, RLIM_INFINITY
    };
    (void)::getrlimit(RLIMIT_AS, &limit);
    return limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : kUserAddressSpace;
  }

  HostFailure replaceProcess(const std::string& path) override {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (char* argument : arguments_) argv.push_back(argument);
    argv.push_back(nullptr);
    // An ignored signal stays ignored across execve: the next program gets each
    // one back as it was when the run started.
    std::array<struct sigaction, kIgnoredSignals.size()> ignored{};
    for (std::size_t i = 0; i < kIgnoredSignals.size(); ++i) {
      ::sigaction(kIgnoredSignals[i], &atStart_[i], &ignored[i]);
    }
    posix::saveCoverageCounts();
    ::execve(path.c_str(), argv.data(), environ);
    const int errorCode = errno;
    posix::restartCoverageCounts();
    HostFailure refusal{HostOperation::Start, errorCode, path};
    for (std::size_t i = 0; i < kIgnoredSignals.size(); ++i) {
      ::sigaction(kIgnoredSignals[i], &ignored[i], nullptr);
    }
    return refusal;
  }

  void writeStandardOutput(std::string_view text) override { posix::writeAll(STDOUT_FILENO, text); }

  [[noreturn]] void endProcess(int status) override {
    posix::saveCoverageCounts();
    std::_Exit(status);
  }

 private:
  std::vector<char*> arguments_;
  std::array<struct sigaction, kIgnoredSignals.size()> atStart_{};
};

}  // namespace

std::unique_ptr<ProcessHost> makePosixProcessHost(int argc, char** argv) {
  return std::make_unique<PosixProcessHost>(argc, argv);
}

}  // namespace closeout
