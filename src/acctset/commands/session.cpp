/*
 * Carries a command's text to standard output and its messages to standard error, and declares the
 * set argument commands share. Output text runs from a producer through TextPieces into a sink
 * that opens the real output at the first non-empty piece. Printing then finishes that output,
 * runs the producer again without a pager if one could not be had, and turns a remaining failure
 * into an OutputError. Warnings from settling a set go to standard error, apart from the output.
 */
#include <optional>
#include <string_view>

#include "commands/command.h"

#include "run/generations.h"
#include "set_files.h"
#include "set_lock.h"

namespace closeout::acctset {
namespace {

constexpr const char* kSetHelp =
    "the account set [DIR/]BASE (the files DIR/BASE.KEY and DIR/BASE.AGE), or either of its files";

// Standard output, opened at the first text, so that no text opens no pager.
class OutputOnDemand final : public TextSink {
 public:
  OutputOnDemand(const Environment& environment, bool mayPage)
      : environment_(environment), mayPage_(mayPage) {}

  void write(std::string_view text) override {
    if (text.empty()) return;
    // Empty pieces have returned already, so output_ stays null until there is text, and take()
    // then gives null to say that nothing was written.
    if (!output_) output_ = openStandardOutput(environment_, mayPage_);
    output_->write(text);
  }
  // The output, when there was text.
  std::unique_ptr<PagedOutput> take() { return std::move(output_); }

 private:
  const Environment& environment_;
  bool mayPage_;
  std::unique_ptr<PagedOutput> output_;
};

std::unique_ptr<PagedOutput> produced(const Session::TextProducer& produce,
                                      const Environment& environment, bool mayPage) {
  OutputOnDemand output(environment, mayPage);
  TextPieces pieces(output);
  produce(pieces);
  // Must come before take(): text still held in pieces would otherwise miss the output.
  pieces.flush();
  return output.take();
}

}  // namespace

void Session::print(const TextProducer& produce, Paging paging) const {
  std::unique_ptr<PagedOutput> output =
      produced(produce, environment_, paging == Paging::OnTerminal);
  if (!output) return;
  if (!output->finish()) {
    // A pager that could not be had, rather than output that failed: the text
    // once more, as it is.
    if (!output->failure()) {
      // The producer starts again from the beginning, so it must be repeatable and reset any state
      // it keeps between runs.
      output = produced(produce, environment_, false);
      if (!output) return;
      (void)output->finish();
    }
  }
  // Looks at the output of the last attempt, so a pager that could not be had is no error once the
  // plain text went out.
  checkOutput(*output);
}

void Session::print(const std::string& text, Paging paging) const {
  print([&](TextSink& sink) { sink.write(text); }, paging);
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

// CLI11 fills the string during parsing, so it must outlive the command's parse.
void Command::declareSet(CLI::App& command, std::string& into, const char* name) {
  command.add_option(name, into, kSetHelp)->required();
}

void Session::settle(const SetName& name) const {
  for (const std::string& warning : settleSet(files_, name)) tell("warning: " + warning);
}

}  // namespace closeout::acctset
