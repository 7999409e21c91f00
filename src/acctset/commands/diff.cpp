// diff: what differs between two sets, record by record and field by field.
#include <vector>

#include "commands/command.h"
#include "commands/command_line.h"
#include "files/run_error.h"
#include "set_diff.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

// Compares two sets in one pass and writes each change as it is found, so neither the sets nor the
// list of changes is held in memory. The exit status comes from `differ`, which is set while the
// text is being made.
class DiffCommand final : public Command {
 public:
  void declare(CLI::App& command) override {
    declareSet(command, "SET1");
    declareSet(command, otherSet_, "SET2");
    command.add_flag("--json", json_, "the differences as a JSON array");
    declareValuesFlag(command, values_);
  }

  int run(const Session& session) override {
    const SetName before = namedSet(session.files(), set());
    const SetName after = namedSet(session.files(), otherSet_);
    session.settle(before);
    session.settle(after);
    // Checked before print is called, so a failure here comes before any output.
    checkSetFiles(session.files(), before);
    checkSetFiles(session.files(), after);
    // Neither set is held: both are read a piece at a time as the changes go out.
    bool differ = false;
    auto compare = [&](const ChangeSink& changes) {
      // print may run its producer a second time when the pager cannot be run, so each run starts
      // afresh; the summary below is made inside the producer for the same reason.
      differ = false;
      try {
        compareSetFiles(session.files(), before.paths, session.files(), after.paths,
                        [&](Change change) {
                          // Set before --values filters anything: sets that differ only in how a
                          // zero is written still exit 1, even with no change shown.
                          differ = true;
                          changes(std::move(change));
                        });
      } catch (const RunError& failure) {
        throw InputError(describeFailure(failure, differ ? after.text : before.text));
      }
    };
    if (json_) {
      session.print(
          [&](TextSink& out) {
            DiffJsonWriter json(out);
            compare([&](const Change& change) {
              // There is no summary in the JSON, so changes left out here show only in the exit
              // status.
              if (!values_ || !ChangeSummary::bytesOnly(change)) json.add(change);
            });
            json.finish();
          },
          Paging::Never);
    } else {
      session.print([&](TextSink& out) {
        ChangeSummary summary;
        compare([&](const Change& change) {
          // Counted before the filter, so the summary includes the changes that --values leaves
          // out.
          summary.count(change);
          if (!values_ || !ChangeSummary::bytesOnly(change)) out.write(changeLine(change));
        });
        out.write(summary.line());
      });
    }
    return differ ? kStatusFound : kStatusOk;
  }

 private:
  std::string otherSet_;
  bool json_ = false;
  bool values_ = false;
};

}  // namespace

CommandEntry diffCommand() {
  return {"diff", "what differs between two sets, field by field",
          "Show what differs between two sets, record by record and field by field; exit 1 "
          "when they differ",
          Paging::OnTerminal, &newCommand<DiffCommand>};
}

}  // namespace closeout::acctset
