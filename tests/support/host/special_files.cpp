/*
 * Provides special files for tests: a socket file made by binding, and a block device found by
 * searching /dev.
 */
#include "support/special_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace closeout::testing {

namespace fs = std::filesystem;

void makeSocketFile(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // Strictly less, as the terminating zero is copied too.
  ASSERT_LT(text.size(), sizeof(address.sun_path)) << path;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  ::close(fd);
  ASSERT_EQ(bound, 0) << path << ": " << std::strerror(errno);
}

std::optional<fs::path> someBlockDevice() {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev", error)) {
    // symlink_status does not follow links, so a link to a block device is passed over. An
    // unreadable /dev gives an empty loop.
    if (fs::is_block_file(fs::symlink_status(entry.path(), error))) return entry.path();
  }
  return std::nullopt;
}

}  // namespace closeout::testing
