// acctset: see, check, compare, export and build the suite's account sets, and
// preview what a close-out would change.
#include <CLI/CLI.hpp>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "books/generations.h"
#include "description.h"
#include "generation_commands.h"
#include "host/clock.h"
#include "host/environment.h"
#include "host/host_file_system.h"
#include "host/paged_output.h"
#include "host/signals.h"
#include "output_file.h"
#include "preview.h"
#include "report.h"
#include "run/generations.h"
#include "set_check.h"
#include "set_diff.h"
#include "set_files.h"
#include "set_lock.h"
#include "set_show.h"

namespace closeout::acctset {
namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusFound = 1;  // check: errors; diff: differences; preview: the run fails
constexpr int kStatusBadInput = 2;

constexpr const char* kSetHelp = "account set [DIR/]BASE: the files DIR/BASE.KEY and DIR/BASE.AGE";

struct Options {
  std::string set;
  std::string otherSet;
  std::string description;
  bool exact = false;
  bool raw = false;
  bool json = false;
  bool csv = false;
  bool force = false;
  std::optional<int> generation;
  std::string html;
  std::size_t top = 20;
};

// Standard output could not be written: the command has failed.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Export text straight on to standard output.
class OutputSink final : public TextSink {
 public:
  explicit OutputSink(PagedOutput& output) : output_(output) {}
  void write(std::string_view text) override { output_.write(text); }

 private:
  PagedOutput& output_;
};

// A line on standard error, "acctset: " and the message, in the form a terminal
// shows safely.
void tell(const std::string& message) {
  writeStandardError(printableMessage("acctset: " + message) + "\n");
}

class Program {
 public:
  Program(HostFileSystem& files, const Environment& environment)
      : files_(files), environment_(environment) {}

  int show(const Options& options) {
    const SetName name = setName(options.set);
    settle(name);
    const AccountSet set = loadSet(files_, name);
    const NumberStyle style = options.raw     ? NumberStyle::Raw
                              : options.exact ? NumberStyle::Exact
                                              : NumberStyle::Suite;
    print(showText(set, name, style), true);
    return kStatusOk;
  }

  int check(const Options& options) {
    const SetName name = setName(options.set);
    settle(name);
    const std::vector<Finding> findings = checkSet(loadSet(files_, name), name);
    print(findingsText(findings), false);
    for (const Finding& finding : findings) {
      if (finding.severity == Severity::Error) return kStatusFound;
    }
    return kStatusOk;
  }

  int diff(const Options& options) {
    settle(setName(options.set));
    settle(setName(options.otherSet));
    const AccountSet before = loadSet(files_, setName(options.set));
    const AccountSet after = loadSet(files_, setName(options.otherSet));
    const std::vector<Change> changes = compareSets(before, after);
    print(options.json ? diffJson(changes) : diffText(changes), !options.json);
    return changes.empty() ? kStatusOk : kStatusFound;
  }

  int exportSet(const Options& options) {
    settle(setName(options.set));
    const AccountSet set = loadSet(files_, setName(options.set));
    const std::unique_ptr<PagedOutput> output = openStandardOutput(environment_, false);
    OutputSink sink(*output);
    if (options.csv) {
      exportCsv(set, sink);
    } else {
      exportJson(set, sink);
    }
    (void)output->finish();
    checkOutput(*output);
    return kStatusOk;
  }

  int make(const Options& options) {
    const AccountSet set = readDescription(options.description);
    const SetName name = setName(options.set);
    // Replacing a set waits for no close-out: while one holds the lock it is refused.
    HeldSet held;
    if (options.force) {
      checkNewSet(files_, name, true);
      held = lockSet(files_, name);
    } else {
      settle(name);
    }
    for (const std::string& warning : held.warnings) tell("warning: " + warning);
    for (const std::string& warning : saveSet(files_, name, set, options.force)) {
      tell("warning: " + warning);
    }
    return kStatusOk;
  }

  int generations(const Options& options) {
    const SetName name = setName(options.set);
    settle(name);
    std::string text = generationsText(files_, name);
    if (text.empty()) {
      requireSet(name);
      text = "no generations are kept of " + name.text;
      if (generationsSetting(environment_).kept == 0) {
        text += " (CLOSEOUT_GENERATIONS=0 in this environment)";
      }
      text += "\n";
    }
    print(text, true);
    return kStatusOk;
  }

  int restore(const Options& options) {
    RestoreRequest request;
    request.number = options.generation;
    request.force = options.force;
    request.kept = generationsSetting(environment_).kept;
    const std::unique_ptr<Clock> clock = makeMonotonicClock();
    const RestoreOutcome outcome =
        restoreGeneration(files_, setName(options.set), request, clock->secondsSinceEpoch());
    for (const std::string& warning : outcome.warnings) tell("warning: " + warning);
    print(outcome.summary + "\n", false);
    return kStatusOk;
  }

  int preview(const Options& options) {
    const SetName name = setName(options.set);
    settle(name);
    const Preview preview = previewCloseOut(files_, name);
    if (preview.nameNote) {
      tell(name.paths.key + ": warning: " + *preview.nameNote);
    }
    std::string text = diffText(preview.changes);
    if (preview.errorLine) text += *preview.errorLine + "\n";
    print(text, true);
    return preview.errorLine ? kStatusFound : kStatusOk;
  }

  int report(const Options& options) {
    const SetName name = setName(options.set);
    settle(name);
    const AgingReport figures = agingReport(loadSet(files_, name), name);
    if (!options.html.empty()) {
      replaceFile(files_, options.html, reportHtml(figures));
    } else {
      print(options.json ? reportJson(figures) : reportText(figures, options.top), !options.json);
    }
    return kStatusOk;
  }

 private:
  // A replacement of the set's files stopped part way is settled before the set
  // is read, with a warning line.
  void settle(const SetName& name) {
    for (const std::string& warning : settleSet(files_, name)) tell("warning: " + warning);
  }

  // A set neither of whose files is there is bad input.
  void requireSet(const SetName& name) {
    for (const std::string* path : {&name.paths.key, &name.paths.age}) {
      HostResult<bool> there = files_.exists(*path);
      if (!there.ok()) throw InputError(describeHostFailure(there.failure(), *path));
      if (there.value()) return;
    }
    throw InputError(name.text + ": no such set: neither " + bothFiles(name) + " is there");
  }

  void print(const std::string& text, bool mayPage) {
    if (text.empty()) return;
    std::unique_ptr<PagedOutput> output = openStandardOutput(environment_, mayPage);
    output->write(text);
    if (!output->finish()) {
      const bool failed = output->failure().has_value();
      // A pager that could not be had, rather than output that failed: the
      // text as it is.
      if (!failed) {
        output = openStandardOutput(environment_, false);
        output->write(text);
        (void)output->finish();
      }
    }
    checkOutput(*output);
  }

  static void checkOutput(const PagedOutput& output) {
    if (const std::optional<HostFailure> failure = output.failure()) {
      throw OutputError(describeHostFailure(*failure, failure->path));
    }
  }

  AccountSet readDescription(const std::string& path) {
    if (isDirectory(files_, path)) throw InputError(path + ": is a directory");
    HostResult<std::unique_ptr<HostFile>> file = files_.open(path, FileAccess::ReadOnly);
    if (!file.ok()) throw InputError(describeHostFailure(file.failure(), path));
    if (!file.value()) throw InputError(path + ": no such file");
    return setFromDescription(*file.value(), path);
  }

  HostFileSystem& files_;
  const Environment& environment_;
};

// A command that ended by a failure: its message on standard error.
int failed(const std::string& message) {
  tell(message);
  return kStatusBadInput;
}

void addSet(CLI::App& command, std::string& into, const char* name = "SET") {
  command.add_option(name, into, kSetHelp)->required();
}

int runProgram(int argc, char** argv) {
  CLI::App app{
      "acctset: see, check, compare, export and build the account sets of the accounts suite "
      "(the KEY and AGE files the close-out works on), and preview what a close-out would "
      "change.\n\nExit status: 0 as asked; 1 when check finds errors, diff finds differences or "
      "preview's close-out would end in an error; 2 for bad input (the message names the file, "
      "record and field).",
      "acctset"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("acctset ") + ACCTSET_VERSION_TEXT);
  Options options;

  CLI::App* show = app.add_subcommand(
      "show",
      "Show the headers and every account with its twelve amounts (3 groups by 4 "
      "periods, the current period marked); paged on a terminal ($PAGER, else less -FRX)");
  addSet(*show, options.set);
  auto* exact = show->add_flag("--exact", options.exact, "numbers as their exact decimal values");
  show->add_flag("--raw", options.raw, "every field as its bytes in hex")->excludes(exact);

  CLI::App* check = app.add_subcommand(
      "check",
      "Report what is wrong (error) or odd (warning) in a set, one line per finding; "
      "exit 1 when there is an error");
  addSet(*check, options.set);

  CLI::App* diff = app.add_subcommand(
      "diff",
      "Show what differs between two sets, record by record and field by field; exit 1 "
      "when they differ");
  addSet(*diff, options.set, "SET1");
  addSet(*diff, options.otherSet, "SET2");
  diff->add_flag("--json", options.json, "the differences as a JSON array");

  CLI::App* exportCommand = app.add_subcommand(
      "export", "Write the set as a JSON description (every byte kept) to standard output");
  addSet(*exportCommand, options.set);
  exportCommand->add_flag("--csv", options.csv,
                          "one CSV row per account instead, for a spreadsheet");

  CLI::App* make = app.add_subcommand(
      "make",
      "Build a set from a JSON description (as export writes it); the files are written "
      "under temporary names and renamed into place");
  make->add_option("DESCRIPTION", options.description, "the description, a JSON file")->required();
  addSet(*make, options.set);
  make->add_flag("--force", options.force, "replace an existing set");

  CLI::App* preview = app.add_subcommand(
      "preview",
      "Run the close-out over the set in memory and show what it would change, as "
      "diff shows it, and the error line it would end with; writes nothing; exit 1 "
      "when it would end in an error");
  addSet(*preview, options.set);

  CLI::App* generations = app.add_subcommand(
      "generations",
      "List the generations kept of the set (its books before each close-out or restore), "
      "newest first: number, when saved, period and flag before and after, whether it was "
      "committed, and whether the books hold exactly what it left");
  addSet(*generations, options.set);

  CLI::App* restore = app.add_subcommand(
      "restore",
      "Put generation N (default: the newest) back in place of the books, when they hold "
      "exactly what its close-out left; the books replaced are saved as a new generation "
      "first; exit 1 while a close-out holds the set or when the books changed since "
      "(shown in diff's form; --force restores anyway)");
  addSet(*restore, options.set);
  restore->add_option("N", options.generation, "the generation's number")
      ->check(CLI::Range(1, kHighestGeneration));
  restore->add_flag("--force", options.force, "restore even over changes made since");

  CLI::App* report = app.add_subcommand(
      "report",
      "The aging report: how much the accounts hold in the current period and in each "
      "period before it, per amount group and in all, and the accounts with the largest "
      "balances; paged on a terminal like show");
  addSet(*report, options.set);
  auto* html = report->add_option("--html", options.html,
                                  "write one self-contained HTML page (a chart, every account in "
                                  "a sortable table) to this file instead, replacing it whole");
  report->add_flag("--json", options.json, "the figures as JSON, every amount exact")
      ->excludes(html);
  report
      ->add_option("--top", options.top,
                   "how many accounts of the largest balances to list (default 20; 0: all)")
      ->check(CLI::NonNegativeNumber)
      ->excludes(html);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& success) {
    return app.exit(success);
  } catch (const CLI::ParseError& failure) {
    (void)app.exit(failure);
    return kStatusBadInput;
  }

  // The host's file system and environment only: acctset starts no program in
  // its place and keeps the signal dispositions it was started with, but for
  // the file-size limit's: a write beyond it fails as any other write.
  ignoreFileSizeSignal();
  const Environment environment = processEnvironment();
  try {
    const std::unique_ptr<HostFileSystem> files = makePosixFileSystem();
    Program program(*files, environment);
    if (*show) return program.show(options);
    if (*check) return program.check(options);
    if (*diff) return program.diff(options);
    if (*exportCommand) return program.exportSet(options);
    if (*make) return program.make(options);
    if (*preview) return program.preview(options);
    if (*generations) return program.generations(options);
    if (*restore) return program.restore(options);
    // The parse asks for one subcommand: the one left is report.
    return program.report(options);
  } catch (const Refusal& refusal) {
    // The changes behind a refusal go to standard output; when they cannot be
    // written the refusal is told all the same, then the failure, as for any
    // other output.
    std::optional<HostFailure> lost;
    if (!refusal.report().empty()) {
      const std::unique_ptr<PagedOutput> output = openStandardOutput(environment, false);
      output->write(refusal.report());
      (void)output->finish();
      lost = output->failure();
    }
    tell(refusal.what());
    if (lost) return failed(describeHostFailure(*lost, lost->path));
    return kStatusFound;
  } catch (const InputError& failure) {
    return failed(failure.what());
  } catch (const OutputError& failure) {
    return failed(failure.what());
  } catch (const RunError& failure) {
    return failed(describeFailure(failure, options.set));
  } catch (const std::bad_alloc&) {
    return failed("out of memory");
  } catch (const std::exception& failure) {
    return failed(std::string("cannot go on: ") + failure.what());
  }
}

}  // namespace
}  // namespace closeout::acctset

int main(int argc, char** argv) { return closeout::acctset::runProgram(argc, argv); }
