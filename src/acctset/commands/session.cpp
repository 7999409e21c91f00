#include <optional>
#include <string_view>

#include "commands/command.h"

#include "run/generations.h"
#include "set_files.h"
#include "set_lock.h"

namespace closeout::acctset {
namespace {

constexpr const char* kSetHelp = "account set [DIR/]BASE: the files DIR/BASE.KEY and DIR/BASE.AGE";

}  // namespace

void Session::print(const std::string& text, Paging paging) const {
  if (text.empty()) return;
  std::unique_ptr<PagedOutput> output =
      openStandardOutput(environment_, paging == Paging::OnTerminal);
  output->write(text);
  if (!output->finish()) {
    const bool failed = output->failure().has_value();
    // A pager that could not be had, rather than output that failed: the
    // text as it is.
    if (!failed) {
      output = openOutput();
      output->write(text);
      (void)output->finish();
    }
  }
  checkOutput(*output);
}

std::unique_ptr<PagedOutput> Session::openOutput() const {
  return openStandardOutput(environment_, false);
}

void Session::checkOutput(const PagedOutput& output) {
  if (const std::optional<HostFailure> failure = output.failure()) {
    throw OutputError(describeHostFailure(*failure, failure->path));
  }
}

void Session::tell(const std::string& message) {
  writeStandardError(printableMessage("acctset: " + message) + "\n");
}

int Session::keptGenerations() const { return generationsSetting(environment_).kept; }

void Command::declareSet(CLI::App& command, const char* name) { declareSet(command, set_, name); }

void Command::declareSet(CLI::App& command, std::string& into, const char* name) {
  command.add_option(name, into, kSetHelp)->required();
}

void Session::settle(const SetName& name) const {
  for (const std::string& warning : settleSet(files_, name)) tell("warning: " + warning);
}

}  // namespace closeout::acctset
