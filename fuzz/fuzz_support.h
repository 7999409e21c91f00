// What the fuzz targets share: a check that stops the fuzzer with a report when a
// property of the code under test does not hold. The in-memory host parts a
// whole run needs come from the host library (host/memory_host.h).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace closeout::fuzzing {

// A property that must hold for every input; a broken one is a finding.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace closeout::fuzzing
