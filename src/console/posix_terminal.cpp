// The host side of the display: standard output, isatty, the window size and
// write(2).
#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/control_sequence_terminal.h"
#include "console/terminal.h"
#include "console/transcript_terminal.h"

namespace closeout {

namespace {

class FdOutput final : public TerminalOutput {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}

  // One write(2) unless the host takes the bytes in parts. Screen output cannot
  // fail: bytes the host refuses are dropped.
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

 private:
  int fd_;
};

int windowColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// The output and the layer that writes to it, released when it goes.
class FdTerminal final : public Terminal {
 public:
  explicit FdTerminal(int fd) : output_(fd) {
    if (::isatty(fd) == 1) {
      layer_ = std::make_unique<ControlSequenceTerminal>(output_, windowColumns(fd));
    } else {
      layer_ = std::make_unique<TranscriptTerminal>(output_);
    }
  }
  ~FdTerminal() override { release(); }
  FdTerminal(const FdTerminal&) = delete;
  FdTerminal& operator=(const FdTerminal&) = delete;

  int displayColumns() const override { return layer_->displayColumns(); }
  void clear() override { layer_->clear(); }
  void put(int row, int column, std::uint8_t byte) override { layer_->put(row, column, byte); }
  void scrollTextArea() override { layer_->scrollTextArea(); }
  void lineEnded(int row) override { layer_->lineEnded(row); }
  void flush() override { layer_->flush(); }
  void release() override { layer_->release(); }

 private:
  FdOutput output_;
  std::unique_ptr<Terminal> layer_;
};

}  // namespace

std::unique_ptr<Terminal> makeFdTerminal(int fd) { return std::make_unique<FdTerminal>(fd); }

std::unique_ptr<Terminal> makeStdoutTerminal() { return makeFdTerminal(STDOUT_FILENO); }

}  // namespace closeout
