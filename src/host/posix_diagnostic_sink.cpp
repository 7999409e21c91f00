// Diagnostic lines to standard error and to the log file of CLOSEOUT_LOG.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "fd_io.h"
#include "host/diagnostic_sink.h"

namespace closeout {
namespace {

class PosixDiagnosticSink final : public DiagnosticSink {
 public:
  explicit PosixDiagnosticSink(const Environment& environment)
      : toStandardError_(::isatty(STDERR_FILENO) != 1) {
    if (std::optional<std::string_view> log = environment.find("CLOSEOUT_LOG");
        log && !log->empty()) {
      logPath_ = *log;
    }
    line_.reserve(512);
  }

  void writeLine(std::string_view line) override {
    line_.assign(line);
    line_ += '\n';
    if (toStandardError_) (void)posix::writeAll(STDERR_FILENO, line_);
    if (logPath_.empty()) return;
    int fd = ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // One write of the whole line, so that lines of two runs never interleave.
    (void)posix::writeAll(fd, line_);
    ::close(fd);
  }

 private:
  bool toStandardError_;
  std::string logPath_;
  std::string line_;
};

}  // namespace

std::unique_ptr<DiagnosticSink> makePosixDiagnosticSink(const Environment& environment) {
  return std::make_unique<PosixDiagnosticSink>(environment);
}

}  // namespace closeout
