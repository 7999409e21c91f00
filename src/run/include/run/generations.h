// The generations a close-out keeps of its set (books/generations.h): the set's
// lock, held from before the KEY header is read until the run hands over or ends;
// a generation saved before the first write to the books; after the commit point,
// its mark and the removal of generations beyond CLOSEOUT_GENERATIONS (default 4;
// 0 saves none, though the lock is still taken).
//
// None of this changes or stops the close-out. A failure of the host here is one
// warning line, and the run goes on with the same screen, books and status as
// without generations; nothing in this module raises.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "books/generations.h"
#include "host/clock.h"
#include "host/environment.h"
#include "host/host_file_system.h"
#include "run/diagnostics.h"
#include "run/run_state.h"

namespace closeout {

inline constexpr std::string_view kGenerationsVariable = "CLOSEOUT_GENERATIONS";
// The most generations CLOSEOUT_GENERATIONS may ask for.
inline constexpr int kMostKept = 9999;

// CLOSEOUT_GENERATIONS as both programs take it: how many generations a set keeps
// (0 to kMostKept in decimal digits; kDefaultGenerationsKept when it is not set
// or, with `malformed` holding it, when it is anything else).
struct GenerationsSetting {
  int kept = kDefaultGenerationsKept;
  std::optional<std::string_view> malformed;
};
GenerationsSetting generationsSetting(const Environment& environment);

// A replacement of the set's files that could not be settled; `failure`: the
// host's, where one stopped the settling.
struct UnsettledReplacement {
  std::optional<HostFailure> failure;
};

// A file of the set as the run found it before its first write: its host path,
// and its length (nullopt where the host could not tell it).
struct FoundFile {
  const std::string& path;
  std::optional<std::uint64_t> length;
};

class CloseOutGenerations {
 public:
  CloseOutGenerations(HostFileSystem& host, Clock& clock, const Environment& environment,
                      Diagnostics& diagnostics);

  // Whether a replacement of the set's files (acctset restore, make --force)
  // was stopped part way: looked for before the run judges whether the set is
  // there; looking makes nothing. keyPath: the KEY file's host path.
  bool replacementUnfinished(const std::string& keyPath, const std::string& agePath);
  // Before either file of the set is opened: the set's lock, waited for (with one
  // line naming the holder) while another process holds it; then a replacement
  // stopped part way is completed, or the old files put back, with a warning.
  // One that cannot be settled (a host failure while settling it, a record that
  // is not one, files that are neither pair it names), the files perhaps one of
  // each, is returned with a warning saying why: the run ends before it reads
  // the books, which stay as they are with the record.
  std::optional<UnsettledReplacement> lockSet(const std::string& keyPath,
                                              const std::string& agePath);
  // Before the first write of a due close-out: a new generation of the books, or
  // the one kept when the newest generation's close-out stopped part way and the
  // books hold exactly what it left (books/close_out_writes.h). A new one only
  // where it leaves room for the close-out's writes.
  void beforeFirstWrite(const RunState& state, const FoundFile& key, const FoundFile& age);
  // After the commit point: the generation marked as committed, then old ones removed.
  void afterCommit();

  // Of the sets in the directory (base names), those whose newest generation a
  // close-out saved on the clock's day (UTC) and then committed, at most `most`; looking makes
  // nothing, and a set whose generations cannot be read is left out.
  std::vector<ClosedOutToday> closedOutToday(const std::string& directory,
                                             const std::vector<std::string>& baseNames,
                                             std::size_t most);

  // The generation that holds the books before this close-out; 0 when none does.
  int saved() const { return saved_; }
  // CLOSEOUT_GENERATIONS=0: no generation is saved.
  bool turnedOff() const { return kept_ == 0; }
  // The set as acctset names it, once locked: for a set of two files the KEY
  // file's host path without its extension, for a set whose KEY and AGE names
  // are one name that file's path; empty when the KEY file's name has no room
  // for it.
  const std::string& setName() const { return setName_; }

 private:
  void warn(const GenerationProblem& problem, std::string_view consequence);
  // The work of beforeFirstWrite and afterCommit, where memory that runs out is
  // a warning.
  void saveBeforeFirstWrite(const RunState& state, const FoundFile& key, const FoundFile& age);
  void markAndPrune();
  std::optional<UnsettledReplacement> settleReplacement(SetGenerations& set);

  HostFileSystem& host_;
  Clock& clock_;
  Diagnostics& diagnostics_;
  int kept_ = kDefaultGenerationsKept;
  std::optional<SetGenerations> set_;
  std::unique_ptr<HostLock> lock_;
  int saved_ = 0;  // the generation of this close-out, 0 when there is none
  std::string setName_;
};

}  // namespace closeout
