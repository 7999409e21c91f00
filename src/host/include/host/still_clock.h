// A clock that stands still until its owner moves it: a screen paced by it goes
// out only when the run flushes it, so a run over the same input makes the same
// writes every time.
#pragma once

#include <cstdint>

#include "host/clock.h"

namespace closeout {

class StillClock final : public Clock {
 public:
  explicit StillClock(std::int64_t at = 0) : now_(at) {}

  std::int64_t nanoseconds() override { return now_; }
  // Moves the clock on; it never goes back.
  void advance(std::int64_t by) { now_ += by; }

 private:
  std::int64_t now_;
};

}  // namespace closeout
