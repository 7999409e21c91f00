// report: the aging report as text, as JSON, or as one HTML page in a file.
#include <cstddef>
#include <string>

#include "commands/command.h"
#include "commands/command_line.h"
#include "output_file.h"
#include "report/forms.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

class ReportCommand final : public Command {
 public:
  void declare(CLI::App& command) override {
    declareSet(command);
    auto* html = command
                     .add_option("--html", html_,
                                 "write one self-contained HTML page (a chart, every account in a "
                                 "sortable table) to FILE instead, replacing it whole")
                     ->option_text("FILE");
    command.add_flag("--json", json_, "the figures as JSON, every amount exact (not with --html)")
        ->excludes(html);
    command
        .add_option("--top", top_,
                    "how many accounts of the largest balances to list (default 20; 0: all; "
                    "not with --html)")
        ->option_text("N")
        ->transform(wholeNumber(0, std::nullopt))
        ->excludes(html);
  }

  int run(const Session& session) override {
    const SetName name = namedSet(session.files(), set());
    session.settle(name);
    const AgingReport figures = agingReport(loadSet(session.files(), name), name);
    if (!html_.empty()) {
      replaceFile(session.files(), html_, reportHtml(figures));
    } else if (json_) {
      session.print(reportJson(figures), Paging::Never);
    } else {
      session.print(reportText(figures, top_));
    }
    return kStatusOk;
  }

 private:
  std::string html_;
  bool json_ = false;
  std::size_t top_ = 20;
};

}  // namespace

CommandEntry reportCommand() {
  return {"report", "the aging report of a set: text, JSON or an HTML page",
          "The aging report: how much the accounts hold in the current period and in each "
          "period before it, per amount group and in all, and the accounts with the largest "
          "balances; paged on a terminal like show",
          Paging::OnTerminal, &newCommand<ReportCommand>};
}

}  // namespace closeout::acctset
