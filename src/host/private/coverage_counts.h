// The counts of a coverage build around the process changes of the host: they
// are written when the process exits, which execve and _Exit never do, and once
// per process only. Outside a coverage build these do nothing.
#pragma once

#if defined(CLOSEOUT_COVERAGE)
extern "C" void __gcov_dump(void) noexcept;
extern "C" void __gcov_reset(void) noexcept;
#endif

namespace closeout::posix {

// Writes the counts so far, before execve or _Exit.
inline void saveCoverageCounts() {
#if defined(CLOSEOUT_COVERAGE)
  __gcov_dump();
#endif
}

// Starts the counts again from zero, to be written once more: after an execve
// that failed and left the process running.
inline void restartCoverageCounts() {
#if defined(CLOSEOUT_COVERAGE)
  __gcov_reset();
#endif
}

}  // namespace closeout::posix
