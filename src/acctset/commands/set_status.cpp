/*
 * Turns directories into status rows: setsIn pairs directory entries by base name, setStatus reads
 * one found set into a row, StatusCounts tallies rows and pageNames assigns each set its report
 * page's file name. A FoundSet points at the caller's directory string and a SetStatus points at
 * its FoundSet, so the directory list and the vector of sets must both stay in place while rows
 * are in use. The page names run parallel to that vector, one entry per set by index.
 */
#include "commands/set_status.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "books/account_files.h"
#include "commands/generation_commands.h"
#include "files/run_error.h"
#include "host/host_path.h"
#include "set_check.h"
#include "set_lock.h"

namespace closeout::acctset {
namespace {

constexpr std::string_view kPageExtension = ".html";

// "KEY" of ".KEY".
std::string_view fileKind(std::string_view extension) { return extension.substr(1); }

// Whether a directory is at the path; where the host cannot tell, the set's own
// reading says what is wrong.
bool directoryThere(HostFileSystem& host, const std::string& path) {
  const HostResult<bool> directory = host.isDirectory(path);
  return directory.ok() && directory.value();
}

void requireDirectory(HostFileSystem& host, const std::string& directory) {
  const HostResult<bool> there = host.exists(directory);
  if (!there.ok()) throw InputError(describeHostFailure(there.failure(), directory));
  if (!there.value()) throw InputError(directory + ": no such directory");
  if (!isDirectory(host, directory)) throw InputError(directory + ": not a directory");
}

}  // namespace

SetName FoundSet::name() const { return setName(joinPath(*directory, base)); }

std::vector<FoundSet> setsIn(HostFileSystem& host, const std::vector<std::string>& directories) {
  std::vector<FoundSet> found;
  for (const std::string& directory : directories) {
    requireDirectory(host, directory);
    HostResult<std::vector<std::string>> names = host.list(directory);
    if (!names.ok()) throw InputError(describeHostFailure(names.failure(), directory));
    // Each base name's files: whether the KEY file, the AGE file is there.
    std::map<std::string, std::pair<bool, bool>> pairs;
    for (const std::string& name : names.value()) {
      for (const std::string_view extension : {kKeyExtension, kAgeExtension}) {
        if (!name.ends_with(extension)) continue;
        // Asked only for names with a matching extension, so other entries cost no query to the
        // host. A directory named X.KEY must not count as half of a pair.
        if (directoryThere(host, joinPath(directory, name))) continue;
        // The first file of a base creates its pair with both flags false, so A.KEY without A.AGE
        // ends as {true, false}, a lone set. A file named just .KEY gives the empty base.
        std::pair<bool, bool>& pair = pairs[name.substr(0, name.size() - extension.size())];
        (extension == kKeyExtension ? pair.first : pair.second) = true;
      }
    }
    for (const auto& [base, pair] : pairs)
      found.push_back({&directory, base, pair.first, pair.second});
  }
  // Sets were appended directory by directory, so a stable sort on the base alone keeps equal
  // bases in the order of their directories.
  std::stable_sort(found.begin(), found.end(),
                   [](const FoundSet& a, const FoundSet& b) { return a.base < b.base; });
  return found;
}

SetStatus setStatus(HostFileSystem& host, const FoundSet& set, std::int64_t madeAt,
                    const std::function<void(const AgingReport&)>& withReport) {
  SetStatus status;
  status.set = &set;
  const SetName name = set.name();
  // Looked up before the lone check, so a lone file's row carries its newest generation too. A
  // failure here fills only generationsProblem and leaves the state alone.
  if (const GenerationResult<std::optional<GenerationRecord>> newest = newestGeneration(host, name);
      newest.ok()) {
    status.newest = newest.value();
  } else {
    status.generationsProblem = newest.failure().text();
  }
  if (set.lone()) {
    status.state = SetState::Lone;
    status.problem = "lone " + std::string(fileKind(set.keyThere ? kKeyExtension : kAgeExtension)) +
                     " file: no " + (set.keyThere ? name.paths.age : name.paths.key);
    return status;
  }
  std::optional<AgingReport> report;
  try {
    // Settling comes before loading, so the books are read after a half-done replacement has been
    // dealt with. If loading then throws, the lines in settled are kept, and the empty report
    // marks the set Unreadable.
    status.settled = settleSet(host, name);
    report = agingReport(loadSet(host, name), name);
  } catch (const InputError& failure) {
    status.problem = failure.what();
  } catch (const Refusal& failure) {
    status.problem = failure.what();
  } catch (const RunError& failure) {
    status.problem = describeFailure(failure, name.text);
  }
  if (!report) {
    status.state = SetState::Unreadable;
    return status;
  }
  // Both times are filled in before withReport, which may write a page from the report. This part
  // is outside the try, so an exception from the callback leaves setStatus instead of becoming an
  // Unreadable row.
  report->madeAt = madeAt;
  report->booksChangedAt = booksChangedAt(host, name);
  withReport(*report);
  status.currentPeriod = report->currentPeriod;
  status.closeOutDue = report->closeOutDue;
  status.accounts = report->accounts.size();
  status.balance = report->balance;
  status.errors = countOf(report->findings, Severity::Error);
  status.warnings = countOf(report->findings, Severity::Warning);
  return status;
}

// A set both due and with errors adds to both counts; a lone or unreadable one adds only to sets
// and to its own count.
void StatusCounts::count(const SetStatus& status) {
  ++sets;
  if (status.state == SetState::Read && status.closeOutDue) ++due;
  if (status.state == SetState::Read && status.errors != 0) ++withErrors;
  if (status.state == SetState::Lone) ++lone;
  if (status.state == SetState::Unreadable) ++unreadable;
}

std::vector<std::optional<std::string>> pageNames(const std::vector<FoundSet>& sets,
                                                  const std::string& index) {
  // The index name is taken from the start: with index.html as the index, a set named index gets
  // index-2.html.
  std::set<std::string> taken{index};
  std::vector<std::optional<std::string>> pages;
  pages.reserve(sets.size());
  for (const FoundSet& set : sets) {
    if (set.lone()) {
      // The empty entry keeps the result aligned with sets by position.
      pages.emplace_back();
      continue;
    }
    std::string stem = set.base.empty() ? "_" : set.base;
    for (char& c : stem) {
      const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (!plain) c = '_';
    }
    std::string page = stem + std::string(kPageExtension);
    // Takes the first free number, counting from 2 for each set. Bases "A B" and "A_B" both give
    // A_B.html, so the second becomes A_B-2.html.
    for (int number = 2; taken.contains(page); ++number) {
      page = stem + "-" + std::to_string(number) + std::string(kPageExtension);
    }
    taken.insert(page);
    pages.emplace_back(std::move(page));
  }
  return pages;
}

}  // namespace closeout::acctset
