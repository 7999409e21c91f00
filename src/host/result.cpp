#include "host/result.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace closeout::outcome_detail {

void misused(const char* what) noexcept {
  // No allocation and no stream: the program may be short of memory.
  static constexpr char kPrefix[] = "internal error: ";
  (void)!::write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  (void)!::write(STDERR_FILENO, what, std::strlen(what));
  (void)!::write(STDERR_FILENO, "\n", 1);
  std::abort();
}

}  // namespace closeout::outcome_detail
