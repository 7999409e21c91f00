// The close-out itself, run over an overlay of a set: what it would change and the
// error line it would end with, with nothing written anywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_file_system.h"
#include "run/run_ending.h"
#include "set_diff.h"
#include "set_files.h"

namespace closeout::acctset {

// How the run over the overlay ended.
struct PreviewEnd {
  // How the run ended: its stop, when it would end in its error trap, and the
  // summary's figures.
  CloseOutEnding ending;
  // The run's error line when it would end in its error trap.
  std::optional<std::string> errorLine;
  // The whole screen of the run, as a transcript, and its diagnostic lines.
  std::string screen;
  std::vector<std::string> diagnostics;
  // Why the close-out, given the set's base name, would not work on the set's
  // own files (run_names.h).
  std::optional<std::string> nameNote;
};

struct Preview : PreviewEnd {
  std::vector<Change> changes;
  // The set before and after the close-out.
  AccountSet before;
  AccountSet after;
};

// The set's directory is drive B and its base name the first line of FILENAME in
// a current directory of the overlay's own, with a stand-in KORVAN.EXE there.
// The changes go to `changes` as they are found, the books before read from the
// host and after from the overlay a piece at a time: the overlay's copy of the
// books is all that is held.
PreviewEnd previewCloseOut(HostFileSystem& host, const SetName& name, const ChangeSink& changes);
// The same, with both sets and every change kept.
Preview previewCloseOut(HostFileSystem& host, const SetName& name);

}  // namespace closeout::acctset
