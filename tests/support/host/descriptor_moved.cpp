/*
 * Keeps a duplicate of a standard descriptor while another file, or nothing, takes its number, and
 * puts it back at the end.
 */
#include "support/descriptor_moved.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace closeout::testing {

DescriptorMoved::DescriptorMoved(int descriptor, const std::string& path)
    : descriptor_(descriptor) {
  // Text still buffered belongs to the old destination and must leave before the switch.
  std::fflush(stdout);
  std::fflush(stderr);
  saved_ = ::dup(descriptor_);
  if (path.empty()) {
    ::close(descriptor_);
    return;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, descriptor_);
  ::close(fd);
}

DescriptorMoved::~DescriptorMoved() {
  // Likewise, what was printed meanwhile must go out before the old destination returns.
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_, descriptor_);
  ::close(saved_);
}

void expectFailure(const HostStatus& status, HostOperation operation, int errorCode) {
  // The assertion returns from here on success, so failure() is read only from a failed status.
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().operation, operation);
  EXPECT_EQ(status.failure().errorCode, errorCode);
}

}  // namespace closeout::testing
