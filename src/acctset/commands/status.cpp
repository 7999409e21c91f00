// status: every account set in the directories given, a line each, as text,
// JSON, or an index page linking to a report page per set.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command.h"
#include "commands/set_status.h"
#include "host/clock.h"
#include "host/host_path.h"
#include "output_file.h"
#include "report/forms.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

constexpr std::string_view kIndexName = "index.html";

// One loop, list in run(), reads the sets and drives whichever listing form was chosen. The forms
// differ in the StatusListing they pass in and in what is done with each report.
class StatusCommand final : public Command {
 public:
  void declare(CLI::App& command) override {
    command
        .add_option("DIR", directories_,
                    "a directory of account sets: every pair of files BASE.KEY and BASE.AGE in "
                    "it, and every lone file of a pair")
        ->required();
    auto* json = command.add_flag("--json", json_, "the listing as JSON");
    command
        .add_option("--html", html_,
                    "write an index page to FILE instead (DIR/ or a directory: DIR/index.html) "
                    "and beside it each set's report page, BASE.html, replacing them whole")
        ->option_text("FILE")
        ->excludes(json);
  }

  int run(const Session& session) override {
    HostFileSystem& files = session.files();
    // The found sets point into directories_, a member, so they stay valid for the whole run.
    const std::vector<FoundSet> sets = setsIn(files, directories_);
    const std::unique_ptr<Clock> clock = makeMonotonicClock();
    // Taken once, so the index and every report page carry the same time however long the reading
    // lasts.
    const std::int64_t madeAt = clock->secondsSinceEpoch();
    // Declared outside the loop because the exit status is worked out from it after the listing
    // has been written.
    StatusCounts counts;
    // Each set read in order, and its line handed on before the next is read.
    const auto list = [&](StatusListing& listing,
                          const std::function<void(std::size_t, const AgingReport&)>& page) {
      counts = {};
      listing.begin(sets);
      for (std::size_t i = 0; i < sets.size(); ++i) {
        // The report callback runs inside setStatus, before there is a status to pass, so the set
        // is identified by its index i.
        const SetStatus status =
            setStatus(files, sets[i], madeAt, [&](const AgingReport& report) { page(i, report); });
        // Warnings go through Session::tell rather than the listing's sink, so they do not end up
        // inside the JSON or HTML.
        for (const std::string& warning : status.settled) Session::tell("warning: " + warning);
        counts.count(status);
        listing.row(status);
      }
      listing.end(counts);
    };
    if (!html_.empty()) {
      writePages(files, sets, madeAt, list);
    } else {
      session.print(
          [&](TextSink& out) {
            const std::unique_ptr<StatusListing> listing =
                json_ ? statusJson(out) : statusText(out);
            // Text and JSON need no report pages, so the callback does nothing.
            list(*listing, [](std::size_t, const AgingReport&) {});
          },
          json_ ? Paging::Never : Paging::OnTerminal);
    }
    // A lone file or a due close-out alone leaves the status at kStatusOk; only errors found in a
    // set or an unreadable set change it.
    return counts.anyErrors() ? kStatusFound : kStatusOk;
  }

 private:
  using Lister = std::function<void(StatusListing&,
                                    const std::function<void(std::size_t, const AgingReport&)>&)>;

  // The index page at --html's FILE, each set's page beside it.
  void writePages(HostFileSystem& files, const std::vector<FoundSet>& sets, std::int64_t madeAt,
                  const Lister& list) {
    std::string index = html_;
    // Given "out/" or an existing directory out, the index is out/index.html; any other value is
    // taken as the index file itself.
    if (html_.ends_with('/') || isDirectory(files, html_)) index = joinPath(html_, kIndexName);
    const std::string directory(directoryOf(index));
    if (!isDirectory(files, directory)) throw InputError(directory + ": no such directory");
    // The index's own name is passed along so that no set's page is given it.
    const std::vector<std::optional<std::string>> pages =
        pageNames(sets, std::string(nameOf(index)));
    // No page takes the place of any set's books: refused before anything is
    // read or written.
    for (std::size_t i = 0; i < sets.size(); ++i) {
      const SetName books = sets[i].name();
      checkNotTheBooks(files, index, books);
      if (pages[i]) checkNotTheBooks(files, joinPath(directory, *pages[i]), books);
    }
    const auto pageOf = [&](const SetStatus& status) -> std::optional<std::string> {
      // Only a set that was read had its report handed on and its page written, so an unreadable
      // one gets no link even though pageNames reserved a name for it.
      if (status.state != SetState::Read) return std::nullopt;
      // The status points at an element of sets, so the pointer difference is its index. This
      // holds only for statuses made from this very vector.
      return pages[static_cast<std::size_t>(status.set - sets.data())];
    };
    // The pages are written from within the index's own writing: setStatus hands on the report,
    // the page is replaced, and only then is the index row that links to it written.
    replaceFile(files, index, [&](TextSink& out) {
      const std::unique_ptr<StatusListing> listing = statusHtml(out, pageOf, madeAt);
      list(*listing, [&](std::size_t i, const AgingReport& report) {
        // A report arrives only for a set with both files, and pageNames leaves only lone sets
        // without a name, so pages[i] holds a value here.
        replaceFile(files, joinPath(directory, *pages[i]),
                    [&](TextSink& page) { writeReportHtml(report, ReportListing{}, page); });
      });
    });
  }

  std::vector<std::string> directories_;
  std::string html_;
  bool json_ = false;
};

}  // namespace

CommandEntry statusCommand() {
  return {"status", "every account set in directories, a line each",
          "List every account set in the directories given (a pair of files BASE.KEY and "
          "BASE.AGE; a lone file of a pair is listed as such), sorted by name: its current "
          "period, whether a close-out is due, its accounts and balance, the errors and "
          "warnings check finds, and its newest generation; paged on a terminal like show; "
          "exit 1 when a set has errors or cannot be read",
          Paging::OnTerminal, &newCommand<StatusCommand>};
}

}  // namespace closeout::acctset
