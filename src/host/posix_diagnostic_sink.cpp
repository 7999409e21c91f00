// Diagnostic lines to standard error and to the log file of CLOSEOUT_LOG.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fd_io.h"
#include "host/diagnostic_sink.h"
#include "host/host_path.h"
#include "host/shown_bytes.h"

namespace closeout {
namespace {

struct KeptFile {
  std::string path;
  std::string name;
};

// The path with every link and "." or ".." resolved, when it is there.
std::optional<std::string> resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string text(real);
  std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
  return text;
}

// Whether the file at `path` is (or would be made) in `directory` or below it:
// by the file and the directories as they are, links followed, where they are
// there, else by the names as given.
bool isInside(const std::string& path, const std::string& directory) {
  std::optional<std::string> file = resolved(path);
  if (!file) {
    const std::string parent(directoryOf(path));
    const std::optional<std::string> in = resolved(parent);
    file = joinPath(in ? *in : parent, nameOf(path));
  }
  const std::optional<std::string> top = resolved(directory);
  // Inside: the directory's path and a name after it.
  const std::string topText = joinPath(top ? *top : directory, "");
  return file->compare(0, topText.size(), topText) == 0;
}

std::optional<struct stat> statusOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why a log that is no regular file is refused.
std::string notRegular(mode_t mode) {
  const std::string what =
      S_ISLNK(mode) ? "a symbolic link that leads nowhere" : fileTypeName(posix::fileTypeOf(mode));
  return "is " + what + ", not a regular file";
}

constexpr std::string_view kProgramPrefix = "closeout: ";

// Control sequences of the VT100 family for the line of a wait: the cursor
// saved and the automatic wrap off, so that the line never scrolls the display;
// then the cursor put back, the row erased from it on and the wrap on again.
constexpr std::string_view kWaitLineBegins = "\0337\033[?7l";
constexpr std::string_view kWaitLineEnds = "\0338\033[K\033[?7h";

// "2027-01-04T05:22:15Z closeout[4711]: " for now and this process.
std::string logLinePrefix() {
  const std::time_t now = std::time(nullptr);
  struct tm utc {};
  char stamp[sizeof "YYYY-MM-DDTHH:MM:SSZ" + 8] = "";
  if (::gmtime_r(&now, &utc) == nullptr ||
      std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
    stamp[0] = '\0';
  }
  return std::string(stamp) + " closeout[" + std::to_string(::getpid()) + "]: ";
}

class PosixDiagnosticSink final : public DiagnosticSink {
 public:
  explicit PosixDiagnosticSink(const Environment& environment)
      : holding_(::isatty(STDERR_FILENO) == 1) {
    if (std::optional<std::string_view> log = environment.find("CLOSEOUT_LOG");
        log && !log->empty()) {
      logPath_ = *log;
    }
    line_.reserve(512);
  }

  ~PosixDiagnosticSink() override { PosixDiagnosticSink::screenComplete(); }
  PosixDiagnosticSink(const PosixDiagnosticSink&) = delete;
  PosixDiagnosticSink& operator=(const PosixDiagnosticSink&) = delete;

  void writeLine(std::string_view line) override {
    line_.assign(line);
    line_ += '\n';
    toStandardError(line_);
    if (logPath_.empty() || refused_) return;
    std::string refusal;
    const int fd = openLog(refusal);
    if (!refusal.empty()) {
      refused_ = true;
      toStandardError("closeout: warning: CLOSEOUT_LOG=" + shownBytes(logPath_, kPrintableAscii) +
                      " " + refusal + "; no diagnostic line is written to it\n");
      return;
    }
    if (fd < 0) return;
    std::string_view text = line_;
    if (text.starts_with(kProgramPrefix)) text.remove_prefix(kProgramPrefix.size());
    // One write of the whole line, so that lines of two runs never interleave.
    (void)posix::writeAll(fd, logLinePrefix() + std::string(text));
    ::close(fd);
  }

  void screenComplete() override {
    if (!holding_) return;
    holding_ = false;
    if (!held_.empty()) (void)posix::writeAll(STDERR_FILENO, held_);
    held_.clear();
  }

  void waitBegins(std::string_view line) override {
    writeLine(line);
    if (!holding_) return;
    // Cut short of the last column, so that the cursor stays in the row.
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
      line = line.substr(0, std::size_t{size.ws_col} - 1);
    }
    std::string shownNow(kWaitLineBegins);
    shownNow += line;
    (void)posix::writeAll(STDERR_FILENO, shownNow);
    waitShown_ = true;
  }

  void waitEnded() override {
    if (!waitShown_) return;
    waitShown_ = false;
    (void)posix::writeAll(STDERR_FILENO, kWaitLineEnds);
  }

  void keepLogOff(const std::string& hostPath, std::string_view name) override {
    kept_.push_back({hostPath, std::string(name)});
  }

  void keepLogOutOf(const std::string& hostPath, std::string_view name) override {
    keptDirectories_.push_back({hostPath, std::string(name)});
  }

 private:
  void toStandardError(std::string_view text) {
    if (holding_) {
      held_ += text;
    } else {
      (void)posix::writeAll(STDERR_FILENO, text);
    }
  }

  // The log open for appending, or -1: with `refusal` set when the log is a file
  // it must not be, left empty when the host refused it (the line is lost).
  // Neither opening waits: a FIFO without a reader is refused at once.
  int openLog(std::string& refusal) const {
    constexpr int kAppend = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (const KeptFile& kept : keptDirectories_) {
      if (isInside(logPath_, kept.path)) {
        refusal = "is in " + kept.name + " (" + shownBytes(kept.path, kPrintableAscii) + ")";
        return -1;
      }
    }
    int fd = ::open(logPath_.c_str(), kAppend);
    if (fd >= 0) {
      struct stat status {};
      if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return -1;
      }
      if (!S_ISREG(status.st_mode)) {
        refusal = notRegular(status.st_mode);
      } else if (const KeptFile* kept = keptFileAt(status)) {
        refusal = "is " + kept->name + " (" + shownBytes(kept->path, kPrintableAscii) +
                  "), a file of the run";
      }
      if (refusal.empty()) return fd;
      ::close(fd);
      return -1;
    }
    if (errno != ENOENT) {
      // A FIFO with no reader is refused with ENXIO; a device may refuse, too.
      if (std::optional<struct stat> status = statusOf(logPath_);
          status && !S_ISREG(status->st_mode)) {
        refusal = notRegular(status->st_mode);
      }
      return -1;
    }
    struct stat link {};
    if (::lstat(logPath_.c_str(), &link) == 0) {
      refusal = notRegular(link.st_mode);
      return -1;
    }
    // A new log: never under the name of a file of the run that is not there now.
    if (const KeptFile* kept = keptFileNamed(logPath_)) {
      refusal = "is " + kept->name + " (" + shownBytes(kept->path, kPrintableAscii) +
                "), a file of the run";
      return -1;
    }
    fd = ::open(logPath_.c_str(), kAppend | O_CREAT | O_EXCL, 0666);
    return fd;
  }

  const KeptFile* keptFileAt(const struct stat& log) const {
    for (const KeptFile& kept : kept_) {
      if (std::optional<struct stat> status = statusOf(kept.path);
          status && sameFile(*status, log)) {
        return &kept;
      }
    }
    return nullptr;
  }

  // The kept file that the path names: the same name in the same directory.
  const KeptFile* keptFileNamed(const std::string& path) const {
    const std::optional<struct stat> directory = statusOf(std::string(directoryOf(path)));
    if (!directory) return nullptr;
    const std::string_view name = nameOf(path);
    for (const KeptFile& kept : kept_) {
      if (nameOf(kept.path) != name) continue;
      if (std::optional<struct stat> keptDirectory = statusOf(std::string(directoryOf(kept.path)));
          keptDirectory && sameFile(*keptDirectory, *directory)) {
        return &kept;
      }
    }
    return nullptr;
  }

  // Standard error is the display the screen is on, and the screen is in use.
  bool holding_;
  bool waitShown_ = false;
  std::string held_;
  std::string logPath_;
  std::string line_;
  std::vector<KeptFile> kept_;
  std::vector<KeptFile> keptDirectories_;
  bool refused_ = false;
};

}  // namespace

std::unique_ptr<DiagnosticSink> makePosixDiagnosticSink(const Environment& environment) {
  return std::make_unique<PosixDiagnosticSink>(environment);
}

}  // namespace closeout
