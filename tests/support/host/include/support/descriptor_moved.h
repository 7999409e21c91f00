// A standard descriptor moved elsewhere for the life of the object, and the
// host's failures checked by operation and errno.
#pragma once

#include <string>

#include "host/host_file_system.h"

namespace closeout::testing {

// The descriptor (such as 1 or 2) on the file at `path`, created empty, or
// closed when `path` is empty; back as it was afterwards.
class DescriptorMoved {
 public:
  DescriptorMoved(int descriptor, const std::string& path);
  ~DescriptorMoved();
  DescriptorMoved(const DescriptorMoved&) = delete;
  DescriptorMoved& operator=(const DescriptorMoved&) = delete;

 private:
  int descriptor_;
  int saved_ = -1;
};

// The status is a failure of that operation with that errno value.
void expectFailure(const HostStatus& status, HostOperation operation, int errorCode);

}  // namespace closeout::testing
