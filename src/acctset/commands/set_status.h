// The state of every account set in a bureau's directories, a row a set: its
// current period, whether a close-out is due, its accounts and balance, what
// check finds and its newest generation; as text, JSON, or an index page that
// links to each set's report page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "books/generation_record.h"
#include "host/host_file_system.h"
#include "numbers/exact_sum.h"
#include "report/figures.h"
#include "set_files.h"
#include "text_sink.h"

namespace closeout::acctset {

// An account set found in a directory: a pair of files BASE.KEY and BASE.AGE,
// or a lone file of such a pair. Its names are made when asked for: a bureau's
// thousand sets under a long path hold the path once.
struct FoundSet {
  const std::string* directory = nullptr;  // one of those given, as given
  std::string base;                        // BASE, as the directory holds it
  bool keyThere = false;
  bool ageThere = false;

  SetName name() const;  // DIR/BASE
  bool lone() const { return !keyThere || !ageThere; }
};

// The sets in the directories, sorted by base name and, among equal ones, by
// the place of their directory among those given. Every name ending in .KEY or
// .AGE that is no directory counts; other names are no sets. A directory that
// is not there or cannot be listed is an InputError. The sets point into
// `directories`, which must outlive them.
std::vector<FoundSet> setsIn(HostFileSystem& host, const std::vector<std::string>& directories);

enum class SetState { Read, Lone, Unreadable };

struct SetStatus {
  const FoundSet* set = nullptr;
  SetState state = SetState::Read;
  // Lone: "lone KEY file: no DIR/BASE.AGE"; unreadable: why the set cannot be
  // read.
  std::string problem;
  // Read: the period the roll-up works with (none when it cannot use the
  // header's), whether a close-out is due, the accounts taking part, their
  // balance, and check's findings counted.
  std::optional<int> currentPeriod;
  bool closeOutDue = false;
  std::size_t accounts = 0;
  ExactSum balance;
  std::size_t errors = 0;
  std::size_t warnings = 0;
  // The newest generation one could go back to, or why it cannot be told.
  std::optional<GenerationRecord> newest;
  std::string generationsProblem;
  // What settling a replacement of its files stopped part way said, a warning
  // line each.
  std::vector<std::string> settled;

  // Whether check finds errors in it, or it cannot be read at all.
  bool hasErrors() const { return state == SetState::Unreadable || errors != 0; }
};

// The set's status, its files read once: the report's figures and check's
// findings made from one reading, handed to `withReport` (for a page of its
// own) before the status is made of them. A set that cannot be read (a file
// that is no account file, a host failure) is Unreadable, with the reason.
// `madeAt` (seconds since 1970-01-01 00:00 UTC) is when the report was made.
SetStatus setStatus(HostFileSystem& host, const FoundSet& set, std::int64_t madeAt,
                    const std::function<void(const AgingReport&)>& withReport);

// How many sets there are, how many of those read are due and how many have
// errors, how many are lone files and how many cannot be read.
struct StatusCounts {
  std::size_t sets = 0;
  std::size_t due = 0;
  std::size_t withErrors = 0;
  std::size_t lone = 0;
  std::size_t unreadable = 0;
  void count(const SetStatus& status);
  // The listing's exit status is 1 then.
  bool anyErrors() const { return withErrors != 0 || unreadable != 0; }
};

// The forms of the listing, a set at a time as it is read: begin() once, a
// row per set in order, end() once.
class StatusListing {
 public:
  StatusListing() = default;
  StatusListing(const StatusListing&) = delete;
  StatusListing& operator=(const StatusListing&) = delete;
  virtual ~StatusListing() = default;
  virtual void begin(const std::vector<FoundSet>& sets) = 0;
  virtual void row(const SetStatus& status) = 0;
  virtual void end(const StatusCounts& counts) = 0;
};

// A line per set under a line of column names, then a line of the counts.
std::unique_ptr<StatusListing> statusText(TextSink& sink);
// {"sets": [...], "counts": {...}}.
std::unique_ptr<StatusListing> statusJson(TextSink& sink);
// One HTML page, a table row per set; a set with a page links to it by the
// name `pageOf` gives it (a name beside the index), or none.
using PageOf = std::function<std::optional<std::string>(const SetStatus&)>;
std::unique_ptr<StatusListing> statusHtml(TextSink& sink, PageOf pageOf, std::int64_t madeAt);

// The name of each set's report page beside an index page named `index`:
// BASE.html, every byte of BASE outside ASCII letters, digits, '-' and '_'
// written '_' ("_" for an empty one), and "-2", "-3" ... added where two sets
// (or a set and the index) would share a name; none for a lone file.
std::vector<std::optional<std::string>> pageNames(const std::vector<FoundSet>& sets,
                                                  const std::string& index);

}  // namespace closeout::acctset
