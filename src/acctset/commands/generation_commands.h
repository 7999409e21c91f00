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
#include "set_lock.h"

namespace closeout::acctset {

// One line per kept generation, newest first: its number, when it was saved, the
// period and flag before and after, whether its close-out (or restore) was
// committed, and whether the books now hold exactly what it left, part of what a
// close-out stopped part way left, or more.
std::string generationsText(HostFileSystem& host, const SetName& name);

// The newest generation kept of the set that is one to go back to, as its
// record gives it (what a restore that never got to the books left is none);
// nothing when none is kept. A directory of generations the lock's checks do
// not trust, one the host cannot list or a record that cannot be read is the
// problem.
GenerationResult<std::optional<GenerationRecord>> newestGeneration(HostFileSystem& host,
                                                                   const SetName& name);

struct RestoreRequest {
  std::optional<int> number;  // the newest when not given
  bool force = false;
  int kept = kDefaultGenerationsKept;  // CLOSEOUT_GENERATIONS: generations kept after the restore
};

struct RestoreOutcome {
  // The generation that holds the books it replaced; 0 when a forced restore
  // replaced books that are no set (a file missing or too long).
  int saved = 0;
  std::string summary;  // the line that says what was done, for standard output
  // A line each: a replacement stopped part way that was settled first, a failed
  // restore's generation removed, books that are no set not kept, and what was
  // left over once the books were in place (an old file not deleted, a
  // directory not flushed, a generation not marked or pruned).
  std::vector<std::string> warnings;
};

// Puts generation N's files back in place of the books, once the books have
// been saved as a new generation, under the set's lock (a Refusal when it
// cannot be had). A set with no generation kept, a bare restore whose newest
// generation a restore saved, and books that hold more than generation N's
// close-out left (all of it, or part of it when it stopped part way) unless
// `force`, are Refusals; a generation that is not kept or is damaged is an
// InputError. The generation's files, copied beside the books under fresh
// names, replace both books together (books/file_pair.h) with the replacement
// kept on record, so that one stopped part way is settled by the next command;
// a restore that fails removes the generation it saved, and says whether the
// books are as they were.
RestoreOutcome restoreGeneration(HostFileSystem& host, const SetName& name,
                                 const RestoreRequest& request, std::int64_t now);

}  // namespace closeout::acctset
