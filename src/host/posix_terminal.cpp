// The host side of the display: isatty, the window size and write(2).
#include <sys/ioctl.h>
#include <unistd.h>

#include "fd_io.h"
#include "host/terminal_device.h"

namespace closeout {
namespace {

class FdTerminalDevice final : public TerminalDevice {
 public:
  explicit FdTerminalDevice(int fd) : fd_(fd) {}

  void write(std::string_view bytes) override { posix::writeAll(fd_, bytes); }
  bool isTerminal() override { return ::isatty(fd_) == 1; }
  int columns() override {
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<TerminalDevice> makeFdTerminalDevice(int fd) {
  return std::make_unique<FdTerminalDevice>(fd);
}

}  // namespace closeout
