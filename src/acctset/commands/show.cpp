// show: both headers and every account, in the suite's numbers, exactly or as bytes.
#include "commands/command.h"
#include "commands/set_show.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

class ShowCommand final : public Command {
 public:
  void declare(CLI::App& command) override {
    declareSet(command);
    auto* exact = command.add_flag("--exact", exact_, "numbers as their exact decimal values");
    // The parser refuses the two flags together, so the order of the tests in run() never has to
    // settle a conflict.
    command.add_flag("--raw", raw_, "every field as its bytes in hex (not with --exact)")
        ->excludes(exact);
  }

  int run(const Session& session) override {
    const SetName name = namedSet(session.files(), set());
    // Settled before loadSet, so that the listing is made from the files as they stand after an
    // interrupted replacement is resolved.
    session.settle(name);
    const AccountSet books = loadSet(session.files(), name);
    const NumberStyle style = raw_     ? NumberStyle::Raw
                              : exact_ ? NumberStyle::Exact
                                       : NumberStyle::Suite;
    // The books are fully loaded by now, so a set that cannot be read throws before printing
    // starts. The lambda borrows books and name, which live until run() returns.
    session.print([&](TextSink& out) { writeShow(books, name, style, out); });
    return kStatusOk;
  }

 private:
  bool exact_ = false;
  bool raw_ = false;
};

}  // namespace

CommandEntry showCommand() {
  return {"show", "both headers and every account, its amounts by group and period",
          "Show the headers and every account with its twelve amounts (3 groups by 4 "
          "periods, the current period marked); paged on a terminal ($PAGER, else less -FRX)",
          Paging::OnTerminal, &newCommand<ShowCommand>};
}

}  // namespace closeout::acctset
