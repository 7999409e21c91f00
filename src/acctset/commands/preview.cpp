// preview: the close-out run over the set in memory, what it would change.
#include <string>

#include "commands/command.h"
#include "commands/command_line.h"
#include "preview.h"
#include "run_names.h"
#include "set_diff.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

class PreviewCommand final : public Command {
 public:
  void declare(CLI::App& command) override {
    declareSet(command);
    declareValuesFlag(command, values_);
  }

  int run(const Session& session) override {
    const SetName name = namedSet(session.files(), set());
    session.settle(name);
    // A set that is not there is told before the warning about its name.
    checkSetFiles(session.files(), name);
    if (const std::optional<std::string> note = runNameNote(name)) {
      Session::tell(name.paths.key + ": warning: " + *note);
    }
    // The changes go out as the books before and after are compared, a piece
    // at a time.
    bool failed = false;
    session.print([&](TextSink& out) {
      ChangeSummary summary;
      const PreviewEnd end = previewCloseOut(session.files(), name, [&](const Change& change) {
        summary.count(change);
        if (!values_ || !ChangeSummary::bytesOnly(change)) out.write(changeLine(change));
      });
      // The summary as diff ends with it, then the run's own last line.
      out.write(summary.line());
      if (end.errorLine) out.write(*end.errorLine + "\n");
      failed = end.errorLine.has_value();
    });
    return failed ? kStatusFound : kStatusOk;
  }

 private:
  bool values_ = false;
};

}  // namespace

CommandEntry previewCommand() {
  return {"preview", "what a close-out would change, run in memory",
          "Run the close-out over the set in memory and show what it would change, as "
          "diff shows it, and the error line it would end with; writes nothing; exit 1 "
          "when it would end in an error",
          Paging::OnTerminal, &newCommand<PreviewCommand>};
}

}  // namespace closeout::acctset
