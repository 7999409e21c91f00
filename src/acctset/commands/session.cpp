#include <optional>
#include <string_view>

#include "books/generations.h"
#include "commands/command.h"
#include "set_files.h"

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

// 0 to 9999, the default otherwise.
int Session::keptGenerations() const {
  const std::optional<std::string_view> value = environment_.find("CLOSEOUT_GENERATIONS");
  if (!value || value->empty() || value->size() > 4) return kDefaultGenerationsKept;
  int kept = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return kDefaultGenerationsKept;
    kept = kept * 10 + (c - '0');
  }
  return kept;
}

void Command::declareSet(CLI::App& command, const char* name) { declareSet(command, set_, name); }

void Command::declareSet(CLI::App& command, std::string& into, const char* name) {
  command.add_option(name, into, kSetHelp)->required();
}

}  // namespace closeout::acctset
