// The monotonic clock through clock_gettime(2).
#include <time.h>

#include "host/clock.h"

namespace closeout {
namespace {

class MonotonicClock final : public Clock {
 public:
  std::int64_t nanoseconds() override {
    timespec now{};
    // The coarse clock is read from memory the kernel keeps up to date: no system
    // call, a precision of a few milliseconds.
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  }
  std::int64_t secondsSinceEpoch() override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return std::int64_t{now.tv_sec};
  }
};

}  // namespace

std::unique_ptr<Clock> makeMonotonicClock() { return std::make_unique<MonotonicClock>(); }

}  // namespace closeout
