// The command table: every acctset command, in the order the help lists them.
#include <array>

#include "commands/command.h"

namespace closeout::acctset {

// Each defined in the command's own file.
CommandEntry showCommand();
CommandEntry checkCommand();
CommandEntry diffCommand();
CommandEntry exportCommand();
CommandEntry makeCommand();
CommandEntry previewCommand();
CommandEntry generationsCommand();
CommandEntry restoreCommand();
CommandEntry reportCommand();
CommandEntry statusCommand();

std::span<const CommandEntry> commandTable() {
  static const std::array entries{
      showCommand(),    checkCommand(),       diffCommand(),    exportCommand(), makeCommand(),
      previewCommand(), generationsCommand(), restoreCommand(), reportCommand(), statusCommand(),
  };
  return entries;
}

}  // namespace closeout::acctset
