// export: the set as a JSON description, or as CSV rows, written as it is made.
#include "commands/command.h"
#include "description/description.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

// Export text straight on to standard output.
class OutputSink final : public TextSink {
 public:
  // Does not own the output, which must outlive the sink.
  explicit OutputSink(PagedOutput& output) : output_(output) {}
  void write(std::string_view text) override { output_.write(text); }

 private:
  PagedOutput& output_;
};

class ExportCommand final : public Command {
 public:
  void declare(CLI::App& command) override {
    declareSet(command);
    command.add_flag("--csv", csv_, "one CSV row per account instead, for a spreadsheet");
  }

  int run(const Session& session) override {
    const SetName name = namedSet(session.files(), set());
    session.settle(name);
    // The whole set is loaded before the output is opened, so a set that cannot be read writes
    // nothing.
    const AccountSet books = loadSet(session.files(), name);
    const std::unique_ptr<PagedOutput> output = session.openOutput();
    // `pieces` writes to `sink` and `sink` to `output`; declared in this order, each is destroyed
    // before the one it refers to.
    OutputSink sink(*output);
    TextPieces pieces(sink);
    if (csv_) {
      exportCsv(books, pieces);
    } else {
      exportJson(books, pieces);
    }
    // Flushed before finish, so that text still held in `pieces` gets out while the output is
    // open.
    pieces.flush();
    (void)output->finish();
    // The result of finish is dropped because this looks at the output itself and throws an
    // OutputError if it failed, which keeps a cut-off export from returning kStatusOk.
    Session::checkOutput(*output);
    return kStatusOk;
  }

 private:
  bool csv_ = false;
};

}  // namespace

CommandEntry exportCommand() {
  return {"export", "the set as a JSON description (or CSV rows) on standard output",
          "Write the set as a JSON description (every byte kept) to standard output", Paging::Never,
          &newCommand<ExportCommand>};
}

}  // namespace closeout::acctset
