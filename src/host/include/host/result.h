// The outcome of a call as data, one shape for every layer: a Status<E> for a
// call that either succeeds or fails, a Result<T, E> for one that gives a value
// (a verdict, a file, a length) or fails. E is what the layer tells a failure
// by: HostFailure for the host, a GenerationProblem for the books' generations.
//
// Asking an outcome for what it does not hold (the value of a failure, the
// failure of a success) is a fault of the caller, never a way to get a default:
// the program stops at once with a line on standard error, in every build.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace closeout {

namespace outcome_detail {
// Writes "internal error: <what>" to standard error and aborts.
[[noreturn]] void misused(const char* what) noexcept;

// Stops the program when an outcome does not hold what was asked of it. (The
// branch to the stop is taken only by a faulty caller, in a child a death test
// forks, so it is not counted in the coverage.)
inline void expectHeld(bool held, const char* what) noexcept {
  if (!held) misused(what);  // GCOVR_EXCL_BR_LINE
}

inline constexpr const char* kValueOfFailure = "the value of a failure was asked for";
inline constexpr const char* kFailureOfSuccess = "the failure of a success was asked for";
}  // namespace outcome_detail

template <class E>
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(E failure) : failure_(std::move(failure)) {}  // NOLINT: implicit by design

  bool ok() const noexcept { return !failure_.has_value(); }

  const E& failure() const& {
    outcome_detail::expectHeld(failure_.has_value(), outcome_detail::kFailureOfSuccess);
    return *failure_;
  }
  E&& failure() && {
    outcome_detail::expectHeld(failure_.has_value(), outcome_detail::kFailureOfSuccess);
    return std::move(*failure_);
  }

 private:
  std::optional<E> failure_;
};

template <class T, class E>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>, "a value and a failure of one type cannot be told apart");

 public:
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(E failure) : held_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT: implicit

  bool ok() const noexcept { return held_.index() == 0; }

  T& value() & { return *valuePointer(); }
  const T& value() const& { return *valuePointer(); }
  T&& value() && { return std::move(*valuePointer()); }

  const E& failure() const& { return *failurePointer(); }
  E&& failure() && { return std::move(*failurePointer()); }

  // The outcome without its value.
  Status<E> status() const { return ok() ? Status<E>() : Status<E>(*failurePointer()); }

 private:
  T* valuePointer() {
    outcome_detail::expectHeld(ok(), outcome_detail::kValueOfFailure);
    return std::get_if<0>(&held_);
  }
  const T* valuePointer() const {
    outcome_detail::expectHeld(ok(), outcome_detail::kValueOfFailure);
    return std::get_if<0>(&held_);
  }
  E* failurePointer() {
    outcome_detail::expectHeld(!ok(), outcome_detail::kFailureOfSuccess);
    return std::get_if<1>(&held_);
  }
  const E* failurePointer() const {
    outcome_detail::expectHeld(!ok(), outcome_detail::kFailureOfSuccess);
    return std::get_if<1>(&held_);
  }

  std::variant<T, E> held_;
};

}  // namespace closeout
