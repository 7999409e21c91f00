// preview: the close-out run over the set in memory, what it would change.
#include <string>

#include "commands/command.h"
#include "preview.h"
#include "set_diff.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

class PreviewCommand final : public Command {
 public:
  void declare(CLI::App& command) override { declareSet(command); }

  int run(const Session& session) override {
    const SetName name = setName(set());
    session.settle(name);
    const Preview preview = previewCloseOut(session.files(), name);
    if (preview.nameNote) {
      Session::tell(name.paths.key + ": warning: " + *preview.nameNote);
    }
    std::string text = diffText(preview.changes);
    if (preview.errorLine) text += *preview.errorLine + "\n";
    session.print(text);
    return preview.errorLine ? kStatusFound : kStatusOk;
  }
};

}  // namespace

CommandEntry previewCommand() {
  return {"preview",
          "Run the close-out over the set in memory and show what it would change, as "
          "diff shows it, and the error line it would end with; writes nothing; exit 1 "
          "when it would end in an error",
          Paging::OnTerminal, &newCommand<PreviewCommand>};
}

}  // namespace closeout::acctset
