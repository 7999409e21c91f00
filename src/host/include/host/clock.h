// The host's clock, as the terminal layer paces what it hands to the display.
#pragma once

#include <cstdint>
#include <memory>

namespace closeout {

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds since a fixed point in the past; never goes back.
  virtual std::int64_t nanoseconds() = 0;
  // The time of day: seconds since 1970-01-01 00:00 UTC; 0 where the host keeps none.
  virtual std::int64_t secondsSinceEpoch() { return 0; }
};

// The host's monotonic clock at the few milliseconds' precision that pacing
// needs, which it reads without a system call.
std::unique_ptr<Clock> makeMonotonicClock();

}  // namespace closeout
