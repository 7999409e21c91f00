// The set's lock as acctset takes it (books/generations.h), and the replacement
// of the set's files that a command stopped part way, settled before anything
// else is done with the set.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "books/generations.h"
#include "host/host_file_system.h"
#include "set_files.h"

namespace closeout::acctset {

// A command that may not go on: another process holds the set's lock, the lock
// cannot be had, or the books hold more than a restore would undo. The message
// goes to standard error, what the books hold beyond the generation to standard
// output; the command ends with status 1, nothing written.
class Refusal : public std::runtime_error {
 public:
  Refusal(const std::string& message, std::string report)
      : std::runtime_error(message), report_(std::move(report)) {}
  const std::string& report() const { return report_; }

 private:
  std::string report_;
};

struct HeldSet {
  std::unique_ptr<HostLock> lock;
  // What settling a replacement stopped part way said: one warning line each.
  std::vector<std::string> warnings;
};

// The set's lock, for a command that replaces the books, never waited for: a
// lock another process holds, or one that cannot be had at all (a .closeout of
// another user, a read-only directory), is a Refusal naming the holder or the
// reason. A replacement stopped part way is settled under it first; one that
// cannot be settled is a Refusal too. The lock names `holder` to whoever finds
// it held.
HeldSet lockSet(HostFileSystem& host, const SetName& name, LockHolder holder);

// For a command that reads the set: a replacement stopped part way is settled,
// under the lock taken for that alone, and its warnings returned. Looking makes
// nothing; without one, no lock is taken.
std::vector<std::string> settleSet(HostFileSystem& host, const SetName& name);

}  // namespace closeout::acctset
