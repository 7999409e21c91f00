// check: what is wrong or odd in a set, one line per finding.
#include <vector>

#include "commands/command.h"
#include "set_check.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

// Settles the named set, loads it and prints what checkSet finds, then turns the severity of those
// findings into the exit status.
class CheckCommand final : public Command {
 public:
  void declare(CLI::App& command) override { declareSet(command); }

  int run(const Session& session) override {
    const SetName name = namedSet(session.files(), set());
    // Comes before loadSet, so the findings describe the files as settle leaves them.
    session.settle(name);
    const std::vector<Finding> findings = checkSet(loadSet(session.files(), name), name);
    session.print([&](TextSink& out) { writeFindings(findings, out); });
    // Runs after the printing, so stopping at the first error cuts no finding from the report. Two
    // warnings alone give kStatusOk; two warnings and one error give kStatusFound.
    for (const Finding& finding : findings) {
      if (finding.severity == Severity::Error) return kStatusFound;
    }
    return kStatusOk;
  }
};

}  // namespace

CommandEntry checkCommand() {
  return {"check", "what is wrong (error) or odd (warning) in a set",
          "Report what is wrong (error) or odd (warning) in a set, one line per finding; "
          "exit 1 when there is an error",
          Paging::Never, &newCommand<CheckCommand>};
}

}  // namespace closeout::acctset
