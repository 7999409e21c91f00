// generations and restore: the books kept before each close-out or restore, and
// putting one of them back.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "books/generation_record.h"
#include "commands/command.h"
#include "commands/command_line.h"
#include "commands/generation_commands.h"
#include "host/clock.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

// An empty list from generationsText is what sends run on to look for the set's files, so a set
// that has generations is listed even when both of its files are gone.
class GenerationsCommand final : public Command {
 public:
  void declare(CLI::App& command) override { declareSet(command); }

  int run(const Session& session) override {
    const SetName name = namedSet(session.files(), set());
    // Settling comes before the list because the list says whether the books hold what a
    // generation left, and a replacement stopped part way could still change them.
    session.settle(name);
    std::string text = generationsText(session.files(), name);
    if (text.empty()) {
      // An empty list does not tell a set with nothing kept from a mistyped name, so this throws
      // InputError for the latter before the friendlier line is made.
      requireSet(session.files(), name);
      text = "no generations are kept of " + name.text;
      if (session.keptGenerations() == 0) text += " (CLOSEOUT_GENERATIONS=0 in this environment)";
      text += "\n";
    }
    session.print(text);
    return kStatusOk;
  }

 private:
  // A set neither of whose files is there is bad input.
  static void requireSet(HostFileSystem& files, const SetName& name) {
    // One file present is enough, so a set with only its AGE file passes. A failed lookup throws
    // at once: if the KEY file cannot be checked, the AGE file is not tried.
    for (const std::string* path : {&name.paths.key, &name.paths.age}) {
      HostResult<bool> there = files.exists(*path);
      if (!there.ok()) throw InputError(describeHostFailure(there.failure(), *path));
      if (there.value()) return;
    }
    throw InputError(name.text + ": no such set: neither " + name.paths.key + " nor " +
                     name.paths.age + " is there");
  }
};

// Unlike the list, this command does not call settle itself: restoreGeneration settles a stopped
// replacement and reports it among its warnings.
class RestoreCommand final : public Command {
 public:
  void declare(CLI::App& command) override {
    declareSet(command);
    command.add_option("N", generation_, "the generation's number (default: the newest)")
        ->transform(wholeNumber(1, kHighestGeneration));
    command.add_flag("--force", force_, "restore even over changes made since");
  }

  int run(const Session& session) override {
    RestoreRequest request;
    // Stays empty when N is not given, which restoreGeneration takes as the newest generation.
    request.number = generation_;
    request.force = force_;
    request.kept = session.keptGenerations();
    const std::unique_ptr<Clock> clock = makeMonotonicClock();
    const RestoreOutcome outcome = restoreGeneration(
        session.files(), namedSet(session.files(), set()), request, clock->secondsSinceEpoch());
    // Warnings go to standard error and leave the exit status at kStatusOk, because the books are
    // in place by then; a restore that fails throws and reaches neither this loop nor the summary.
    for (const std::string& warning : outcome.warnings) Session::tell("warning: " + warning);
    session.print(outcome.summary + "\n");
    return kStatusOk;
  }

 private:
  std::optional<int> generation_;
  bool force_ = false;
};

}  // namespace

CommandEntry generationsCommand() {
  return {"generations", "the generations kept of a set, newest first",
          "List the generations kept of the set (its books before each close-out or restore), "
          "newest first: number, when saved, period and flag before and after, whether it was "
          "committed, and whether the books hold exactly what it left",
          Paging::OnTerminal, &newCommand<GenerationsCommand>};
}

CommandEntry restoreCommand() {
  return {"restore", "put a kept generation back in place of the books",
          "Put generation N (default: the newest) back in place of the books, when they hold "
          "exactly what its close-out left; the books replaced are saved as a new generation "
          "first; exit 1 while a close-out holds the set or when the books changed since "
          "(shown in diff's form; --force restores anyway)",
          Paging::Never, &newCommand<RestoreCommand>};
}

}  // namespace closeout::acctset
