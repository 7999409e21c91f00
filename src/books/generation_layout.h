// What the generations' code shares inside the books library: the names of the
// files and directories of a set's generations, and how its failures are put.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "books/generations.h"
#include "host/host_path.h"

namespace closeout::generation_layout {

inline constexpr std::string_view kLockFile = "lock";
inline constexpr std::string_view kRecordFile = "GENERATION";
inline constexpr std::string_view kCommittedFile = "COMMITTED";
inline constexpr std::string_view kPendingMark = ".COMMITTED";  // a mark being written
inline constexpr std::string_view kNewGeneration = ".new";
inline constexpr std::string_view kGonePrefix = ".gone-";
inline constexpr std::string_view kReplacementRecord = "replacing";
// The purpose a restore gives its replacement: this and the generation it saved.
inline constexpr std::string_view kRestorePurpose = "restore saved as ";

inline GenerationProblem hostProblem(std::string doing, HostFailure failure) {
  return GenerationProblem{std::move(doing), "", std::move(failure)};
}

// The problems of one task, each put as doing that task.
class Problems {
 public:
  explicit Problems(std::string doing) : doing_(std::move(doing)) {}
  GenerationProblem host(const HostFailure& failure) const { return hostProblem(doing_, failure); }
  GenerationProblem reason(std::string text) const {
    return {doing_, std::move(text), std::nullopt};
  }
  const std::string& doing() const { return doing_; }

 private:
  std::string doing_;
};

}  // namespace closeout::generation_layout
