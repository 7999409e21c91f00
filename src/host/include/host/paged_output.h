// Standard output of a program that prints long reports, as version-control tools
// print them: through a pager when standard output is a terminal, whole otherwise.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "host/environment.h"
#include "host/host_file_system.h"

namespace closeout {

class PagedOutput {
 public:
  virtual ~PagedOutput() = default;
  // Bytes a reader no longer takes (a pager that was quit) are dropped.
  virtual void write(std::string_view bytes) = 0;
  // Ends the output and waits for the pager, if one was started. False when the
  // pager could not be run (the shell found no such command): nothing was shown.
  virtual bool finish() = 0;
  // Whether the output goes through a pager.
  virtual bool paged() const = 0;
  // The first failure to hand the bytes on: a write to standard output or to the
  // pager (other than to one that was quit), or, at finish, the final flush and
  // close of standard output. Its path is kStandardOutputPath. Nothing is written
  // after a failure.
  virtual std::optional<HostFailure> failure() const { return std::nullopt; }

  static constexpr const char* kStandardOutputPath = "standard output";
};

// The pager is $PAGER, else "less -FRX" (LESS=FRX unless LESS is set), started
// through /bin/sh with its standard input on a pipe; an empty $PAGER or "cat" means
// none. `mayPage` false, an output that is not a terminal or a pager that cannot
// be started: the bytes go straight to standard output.
std::unique_ptr<PagedOutput> openStandardOutput(const Environment& environment, bool mayPage);

// Standard error, unbuffered.
void writeStandardError(std::string_view bytes);

}  // namespace closeout
