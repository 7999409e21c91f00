/*
 * Numbers calls by the length of the trace and stops the run before the chosen one.
 */
#include "support/tracing_file_system.h"

#include <cerrno>

namespace closeout::testing {

std::optional<HostFailure> TracingFileSystem::intercept(const FileSystemCall& call) {
  if (stopped_) return HostFailure{call.operation, EIO, call.path};
  // With stopAt 3 and two calls recorded, the third throws unrecorded.
  if (static_cast<int>(trace_.size()) + 1 == stopAt_) {
    stopped_ = true;
    throw RunStopped{};
  }
  trace_.push_back(
      {call.operation, call.path, call.offset, {call.written.begin(), call.written.end()}});
  return std::nullopt;
}

}  // namespace closeout::testing
