// acctset's commands over a set's generations (books/generations.h): the list,
// the restore, and the set's lock as make --force takes it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "books/generations.h"
#include "host/host_file_system.h"
#include "set_files.h"

namespace closeout::acctset {

// A command that may not go on: another process (a close-out) holds the set's
// lock, or the books hold more than a restore would undo. The message goes to
// standard error, what the books hold beyond the generation to standard output;
// the command ends with status 1, nothing written.
class Refusal : public std::runtime_error {
 public:
  Refusal(const std::string& message, std::string report)
      : std::runtime_error(message), report_(std::move(report)) {}
  const std::string& report() const { return report_; }

 private:
  std::string report_;
};

// One line per kept generation, newest first: its number, when it was saved, the
// period and flag before and after, whether its close-out (or restore) was
// committed, and whether the books now hold exactly what it left, part of what a
// close-out stopped part way left, or more.
std::string generationsText(HostFileSystem& host, const SetName& name);

// The set's lock, for a command that replaces the books: refused while another
// process holds it; a lock that cannot be had at all (a read-only directory)
// leaves the command unlocked.
std::unique_ptr<HostLock> lockSet(HostFileSystem& host, const SetName& name);

struct RestoreRequest {
  std::optional<int> number;  // the newest when not given
  bool force = false;
  int kept = kDefaultGenerationsKept;  // CLOSEOUT_GENERATIONS: generations kept after the restore
  // Where a forced restore adds the warnings of what it could not do (keep books
  // that are no set as a generation); none when null.
  std::vector<std::string>* warnings = nullptr;
};

// Puts generation N's files back in place of the books, once the books have
// been saved as a new generation, and returns that generation's number (0 when
// a forced restore replaced books that are no set: a file missing or too long). Bad input
// (no such generation, a damaged one) is an InputError; books that hold more than
// generation N's close-out left (all of it, or part of it when it stopped part
// way) are a Refusal unless `force`. The generation's files, copied beside the
// books under fresh names, replace both books together (books/file_pair.h): a host
// failure is an InputError that says whether the books are as they were or, when
// even putting the KEY file back failed, which file is which; one after both are
// in place (an old file not deleted, the directory not flushed) is an InputError
// too, the restore done.
int restoreGeneration(HostFileSystem& host, const SetName& name, const RestoreRequest& request,
                      std::int64_t now);

}  // namespace closeout::acctset
