// The status listing as text, JSON and an HTML index page, a set at a time.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "commands/set_status.h"
#include "host/shown_bytes.h"
#include "report/html_text.h"
#include "report/json_writer.h"

namespace closeout::acctset {
namespace {

// A set's name, a problem's words: any byte outside printable ASCII as \xNN,
// so that neither reaches a terminal, a JSON text or a page as anything else.
std::string shownName(const FoundSet& set) { return readableText(set.name().text); }
std::string shownProblem(const std::string& text) { return shownBytes(text, kPrintableAscii); }

// Zero takes the plural: "0 sets", "1 set", "2 sets".
std::string countText(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "-" stands for a header period the roll-up could not use; the set itself was still read.
std::string periodCell(const SetStatus& status) {
  return status.currentPeriod ? std::to_string(*status.currentPeriod) : "-";
}

std::string_view dueText(const SetStatus& status) { return status.closeOutDue ? "due" : "not due"; }

// "3: 2027-01-04T05:22:00Z, period 2 -> 3", "none", or why it cannot be told.
std::string generationText(const SetStatus& status) {
  // Tested first because newest is empty both when there is no generation and when the lookup
  // failed; "none" must mean only the former.
  if (!status.generationsProblem.empty()) {
    return "cannot be told: " + shownProblem(status.generationsProblem);
  }
  if (!status.newest) return "none";
  const GenerationRecord& newest = *status.newest;
  return std::to_string(newest.number) + ": " + utcTimeText(newest.savedAt) + ", period " +
         std::to_string(newest.before.period) + " -> " + std::to_string(newest.after.period);
}

// Three sets, one of them due and one a lone file, give "3 sets: 1 close-out due, 0 with errors, 1
// lone file, 0 unreadable".
std::string countsText(const StatusCounts& counts) {
  return countText(counts.sets, "set", "sets") + ": " +
         countText(counts.due, "close-out due", "close-outs due") + ", " +
         std::to_string(counts.withErrors) + " with errors, " +
         countText(counts.lone, "lone file", "lone files") + ", " +
         std::to_string(counts.unreadable) + " unreadable";
}

// The columns of the text after the set's name, each as wide as its heading
// at least; the first left-aligned, the others right-aligned but the last.
struct Column {
  std::string_view heading;
  // A minimum, not a limit: a longer cell is written whole and pushes the rest of its line to the
  // right.
  std::size_t width;
};
// The cells that row() builds must follow this order, since line() matches them to columns by
// index alone. The last column has width 0 because nothing follows it that would need aligning.
constexpr std::array<Column, 7> kColumns = {{{"period", 6},
                                             {"close-out", 9},
                                             {"accounts", 8},
                                             {"balance", 14},
                                             {"errors", 6},
                                             {"warnings", 8},
                                             {"newest generation", 0}}};
constexpr std::string_view kGap = "  ";

// Writes each line as its set arrives, so the name column's width must be known beforehand. That
// is why begin() goes through all the sets and has to run before the first row().
class StatusText final : public StatusListing {
 public:
  explicit StatusText(TextSink& sink) : sink_(sink) {}

  void begin(const std::vector<FoundSet>& sets) override {
    nameWidth_ = std::string_view("set").size();
    // Measures the name as shown, since a byte written as \xNN takes four characters where the raw
    // name has one.
    for (const FoundSet& set : sets) nameWidth_ = std::max(nameWidth_, shownName(set).size());
    std::array<std::string, kColumns.size()> headings;
    for (std::size_t i = 0; i < kColumns.size(); ++i) headings[i] = kColumns[i].heading;
    line("set", headings);
  }

  void row(const SetStatus& status) override {
    // A set that was not read has no figures, so its problem takes the place of all the columns,
    // starting where the first of them would.
    if (status.state != SetState::Read) {
      std::string text = padded(shownName(*status.set), false, nameWidth_);
      text += kGap;
      text += shownProblem(status.problem);
      // Added only when there is something to tell: a lone or unreadable set without generations
      // ends after its problem, while a set that was read shows "none" in its column.
      if (status.newest || !status.generationsProblem.empty()) {
        text += "; newest generation " + generationText(status);
      }
      sink_.write(text + "\n");
      return;
    }
    line(shownName(*status.set),
         {periodCell(status), std::string(dueText(status)), std::to_string(status.accounts),
          shownAmount(status.balance), std::to_string(status.errors),
          std::to_string(status.warnings), generationText(status)});
  }

  void end(const StatusCounts& counts) override { sink_.write(countsText(counts) + "\n"); }

 private:
  static std::string padded(const std::string& text, bool right, std::size_t width) {
    // The min keeps the unsigned subtraction from wrapping: a text of 20 characters in a width of
    // 14 gets no blanks and is not cut.
    const std::string blanks(width - std::min(width, text.size()), ' ');
    return right ? blanks + text : text + blanks;
  }

  void line(const std::string& name, const std::array<std::string, kColumns.size()>& cells) {
    std::string text = padded(name, false, nameWidth_);
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      // The index counts from the column after the name. Index 1, the close-out words, and the
      // last column are left-aligned; the period at index 0 and the other numbers are
      // right-aligned.
      const bool right = i != 1 && i + 1 != kColumns.size();
      text += kGap;
      text += padded(cells[i], right, kColumns[i].width);
    }
    // Drops trailing blanks. For a line of nothing but blanks the search gives npos, and adding 1
    // wraps to 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    sink_.write(text + "\n");
  }

  TextSink& sink_;
  std::size_t nameWidth_ = 0;
};

// These words are part of the JSON output, so changing one changes what its readers see. The
// return after the switch covers a value outside the enumerators.
std::string_view stateName(SetState state) {
  switch (state) {
    case SetState::Read:
      return "read";
    case SetState::Lone:
      return "lone";
    case SetState::Unreadable:
      return "unreadable";
  }
  return "";
}

Json generationJson(const GenerationRecord& newest) {
  Json json;
  json["number"] = newest.number;
  json["saved"] = utcTimeText(newest.savedAt);
  // Every origin other than CloseOut is written as "restore", so a new enumerator would need a
  // case of its own here.
  json["by"] = newest.origin == GenerationOrigin::CloseOut ? "close-out" : "restore";
  json["period_before"] = newest.before.period;
  json["period_after"] = newest.after.period;
  return json;
}

// Builds each set as its own Json value and passes it to the writer at once. The writer carries
// the open array from one call to the next, so begin(), the rows and end() must come in that
// order.
class StatusJson final : public StatusListing {
 public:
  explicit StatusJson(TextSink& sink) : json_(sink) {}

  void begin(const std::vector<FoundSet>& sets) override {
    (void)sets;
    json_.startArray("sets");
  }

  void row(const SetStatus& status) override {
    Json json;
    json["set"] = shownName(*status.set);
    // The directory and base are given apart as well as joined in "set", so that a reader can
    // group by directory without splitting a path.
    json["directory"] = readableText(*status.set->directory);
    json["base"] = readableText(status.set->base);
    json["state"] = stateName(status.state);
    if (status.state == SetState::Lone) {
      const SetName name = status.set->name();
      // Names the absent half of the pair: with the KEY file there, it is the AGE file's path. A
      // lone set gets this member in place of "problem".
      json["missing"] = readableText(status.set->keyThere ? name.paths.age : name.paths.key);
    }
    if (status.state == SetState::Unreadable) json["problem"] = shownProblem(status.problem);
    // The figures are left out for a set that was not read, since their defaults of 0 and false
    // would look like real results.
    if (status.state == SetState::Read) {
      json["current_period"] = status.currentPeriod ? Json(*status.currentPeriod) : Json(nullptr);
      json["close_out_due"] = status.closeOutDue;
      json["accounts"] = status.accounts;
      putFigure(json, "balance", status.balance);
      json["errors"] = status.errors;
      json["warnings"] = status.warnings;
    }
    // Present in every state. Null means either no generation or a failed lookup;
    // "generations_problem" appears only in the second case and tells them apart.
    json["newest_generation"] = status.newest ? generationJson(*status.newest) : Json(nullptr);
    if (!status.generationsProblem.empty()) {
      json["generations_problem"] = shownProblem(status.generationsProblem);
    }
    json_.element(json);
  }

  void end(const StatusCounts& counts) override {
    // The array must be closed before "counts" is added, as that member belongs to the outer
    // object beside "sets".
    json_.endArray();
    Json totals;
    totals["sets"] = counts.sets;
    totals["close_outs_due"] = counts.due;
    totals["with_errors"] = counts.withErrors;
    totals["lone"] = counts.lone;
    totals["unreadable"] = counts.unreadable;
    json_.member("counts", totals);
    json_.finish();
  }

 private:
  JsonObjectWriter json_;
};

// The index page's style: the sets in one table that scrolls inside its own
// box where the window is narrower, the set's name staying in view; a set with
// errors, or one that cannot be read, in a red that reads 4.5:1 and more.
constexpr std::string_view kIndexStyle = R"css(
*{box-sizing:border-box}
body{margin:0;font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","DejaVu Sans",sans-serif;color:#1b1b1b;background:#fff}
main{max-width:75rem;margin:0 auto;padding:1rem 1.25rem 2.5rem}
h1{font-size:1.5rem;margin:.25rem 0 .75rem}
p{margin:.4rem 0}
.scroll{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;width:100%;font-size:14px}
th,td{padding:.2rem .45rem;border-bottom:1px solid #d4d4d4;text-align:left;vertical-align:top;white-space:nowrap}
thead th{font-weight:600;background:#f4f4f4}
tbody th{font-weight:400;position:sticky;left:0;background:#fff}
.n{text-align:right;font-variant-numeric:tabular-nums}
tr.errors th,tr.errors .found{color:#b00020;font-weight:600}
td.why{white-space:normal}
@media print{@page{size:A4 landscape;margin:10mm}body{font-size:8pt}main{max-width:none;padding:0}thead{display:table-header-group}tr{break-inside:avoid}tbody th{position:static}}
)css";

// Writes the page in three parts: begin() opens the document and the table, each row() adds one
// complete table row, and end() closes what begin() left open. The page is well formed only if all
// three are called in order.
class StatusHtml final : public StatusListing {
 public:
  StatusHtml(TextSink& sink, PageOf pageOf, std::int64_t madeAt)
      : sink_(sink), pageOf_(std::move(pageOf)), madeAt_(madeAt) {}

  void begin(const std::vector<FoundSet>& sets) override {
    (void)sets;
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Account sets</title>\n<style>";
    out += kIndexStyle;
    // The heading has eight columns, and row() must fill the same eight in the same order. Set,
    // Close-out and Newest generation are text; the five with class n are right-aligned numbers.
    out += "</style></head><body><main>\n<h1>Account sets</h1>\n<p>Made <time id=\"made-at\">" +
           reportTimeText(madeAt_) +
           "</time>. Each set's name leads to its aging report; the errors and warnings are "
           "what <code>acctset check</code> finds.</p>\n"
           "<div class=\"scroll\"><table id=\"sets\"><thead><tr><th scope=\"col\">Set</th>"
           "<th scope=\"col\" class=\"n\">Period</th><th scope=\"col\">Close-out</th>"
           "<th scope=\"col\" class=\"n\">Accounts</th><th scope=\"col\" class=\"n\">Balance"
           "</th><th scope=\"col\" class=\"n\">Errors</th><th scope=\"col\" class=\"n\">"
           "Warnings</th><th scope=\"col\">Newest generation</th></tr></thead><tbody>\n";
    sink_.write(out);
  }

  void row(const SetStatus& status) override {
    // hasErrors() also holds for an unreadable set, which is therefore marked although its error
    // count is 0. A lone file or a set with warnings alone is not.
    std::string out =
        status.hasErrors() ? "<tr class=\"errors\"><th scope=\"row\">" : "<tr><th scope=\"row\">";
    // Two steps with different jobs: shownName turns bytes outside printable ASCII into \xNN, then
    // escapedText handles the characters HTML gives a meaning, such as < and &.
    const std::string name = escapedText(shownName(*status.set));
    if (const std::optional<std::string> page = pageOf_(status)) {
      // The page name is used as a relative link, which works because the report pages lie in the
      // index's own directory.
      out += "<a href=\"" + escapedText(*page) + "\">" + name + "</a>";
    } else {
      out += name;
    }
    out += "</th>";
    if (status.state != SetState::Read) {
      // The problem spans the six columns from Period to Warnings. With the name before it and the
      // generation after it that makes 1 + 6 + 1 = 8, so the generation stays under its heading.
      out +=
          "<td class=\"why\" colspan=\"6\">" + escapedText(shownProblem(status.problem)) + "</td>";
    } else {
      out += "<td class=\"n\">" + periodCell(status) + "</td><td>" + std::string(dueText(status)) +
             "</td><td class=\"n\">" + std::to_string(status.accounts) + "</td><td class=\"n\">" +
             shownAmount(status.balance) + "</td><td class=\"n" +
             (status.errors != 0 ? " found" : "") + "\">" + std::to_string(status.errors) +
             "</td><td class=\"n\">" + std::to_string(status.warnings) + "</td>";
    }
    // Written for every state, so a lone or unreadable set still shows which generation it has.
    // The text may hold a problem's words, hence the escaping.
    out += "<td>" + escapedText(generationText(status)) + "</td></tr>\n";
    sink_.write(out);
  }

  void end(const StatusCounts& counts) override {
    sink_.write("</tbody></table></div>\n<p id=\"counts\">" + escapedText(countsText(counts)) +
                ".</p>\n</main></body></html>\n");
  }

 private:
  TextSink& sink_;
  // Called once per row while the page is being written, so whatever the function refers to must
  // live as long as the listing.
  PageOf pageOf_;
  std::int64_t madeAt_;
};

}  // namespace

// The listing keeps a reference to the sink, not a copy, so the sink must outlive the returned
// object.
std::unique_ptr<StatusListing> statusText(TextSink& sink) {
  return std::make_unique<StatusText>(sink);
}

std::unique_ptr<StatusListing> statusJson(TextSink& sink) {
  return std::make_unique<StatusJson>(sink);
}

std::unique_ptr<StatusListing> statusHtml(TextSink& sink, PageOf pageOf, std::int64_t madeAt) {
  return std::make_unique<StatusHtml>(sink, std::move(pageOf), madeAt);
}

}  // namespace closeout::acctset
