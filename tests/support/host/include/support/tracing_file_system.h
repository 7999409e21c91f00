// A host file system for sweeps over the calls of a run: it keeps a trace of every
// call it passes on (the calls FaultyFileSystem counts, in the same order), with
// the bytes of every write, and it can stop the run just before a chosen call, as
// a crash would: the call and every later one never reach the files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/faulty_file_system.h"

namespace closeout::testing {

struct HostCall {
  HostOperation operation;
  std::string path;
  std::uint64_t offset = 0;           // reads and writes
  std::vector<std::uint8_t> written;  // writes
};

// Thrown out of the host at the stopping call. Nothing in the run takes it: it
// unwinds the run as the end of the process would end it.
struct RunStopped {};

class TracingFileSystem : public InterceptingFileSystem {
 public:
  // stopAt: the call (from 1) the run is stopped before; 0 runs to the end.
  explicit TracingFileSystem(HostFileSystem& target, int stopAt = 0)
      : InterceptingFileSystem(target), stopAt_(stopAt) {}

  const std::vector<HostCall>& trace() const { return trace_; }
  bool stopped() const { return stopped_; }

  // Records the call, or throws RunStopped when it is the stopping one. After the
  // stop, a call (from a destructor while the run unwinds) is refused with EIO
  // and changes nothing.
  std::optional<HostFailure> intercept(const FileSystemCall& call) override;

 private:
  int stopAt_;
  bool stopped_ = false;
  std::vector<HostCall> trace_;
};

}  // namespace closeout::testing
