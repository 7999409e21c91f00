// diff: what differs between two sets, record by record and field by field.
#include <vector>

#include "commands/command.h"
#include "set_diff.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

class DiffCommand final : public Command {
 public:
  void declare(CLI::App& command) override {
    declareSet(command, "SET1");
    declareSet(command, otherSet_, "SET2");
    command.add_flag("--json", json_, "the differences as a JSON array");
  }

  int run(const Session& session) override {
    const SetName first = setName(set());
    const SetName second = setName(otherSet_);
    session.settle(first);
    session.settle(second);
    const AccountSet before = loadSet(session.files(), first);
    const AccountSet after = loadSet(session.files(), second);
    const std::vector<Change> changes = compareSets(before, after);
    if (json_) {
      session.print(diffJson(changes), Paging::Never);
    } else {
      session.print(diffText(changes));
    }
    return changes.empty() ? kStatusOk : kStatusFound;
  }

 private:
  std::string otherSet_;
  bool json_ = false;
};

}  // namespace

CommandEntry diffCommand() {
  return {"diff",
          "Show what differs between two sets, record by record and field by field; exit 1 "
          "when they differ",
          Paging::OnTerminal, &newCommand<DiffCommand>};
}

}  // namespace closeout::acctset
