// Waiting for a condition that another process or thread brings about: every
// wait of the tests and their tools is bounded, and asks again at a short step
// rather than sleeping for a fixed time. Header-only, so that the tools beside
// the tests (the browser driver) use it without the tests' support libraries.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace closeout::testing {

// How often waitUntil asks again.
inline constexpr std::chrono::milliseconds kWaitStep{5};

// Asks the condition again every kWaitStep until it holds (true) or the limit
// has passed (false). The condition is asked once more at the limit.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kWaitStep);
  }
  return true;
}

}  // namespace closeout::testing
