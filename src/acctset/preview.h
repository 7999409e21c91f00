// The close-out itself, run over an overlay of a set: what it would change and the
// error line it would end with, with nothing written anywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_file_system.h"
#include "set_diff.h"
#include "set_files.h"

namespace closeout::acctset {

struct Preview {
  std::vector<Change> changes;
  // The run's own last line when it would end in its error trap.
  std::optional<std::string> errorLine;
  // The whole screen of the run, as a transcript, and its diagnostic lines.
  std::string screen;
  std::vector<std::string> diagnostics;
  // The set before and after the close-out.
  AccountSet before;
  AccountSet after;
  // Why the close-out, given the set's base name, would not work on the set's
  // own files (run_names.h).
  std::optional<std::string> nameNote;
};

// The set's directory is drive B and its base name the first line of FILENAME in
// a current directory of the overlay's own, with a stand-in KORVAN.EXE there.
Preview previewCloseOut(HostFileSystem& host, const SetName& name);

}  // namespace closeout::acctset
