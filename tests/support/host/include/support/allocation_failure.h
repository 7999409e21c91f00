// Memory that runs out at a chosen allocation, for the tests of what a build of
// text does when an allocation fails. A test program that calls this gets the
// operator new of this support, which fails only while a sweep is on.
#pragma once

#include <functional>
#include <string>

namespace closeout::testing {

// Fails the first, second, ... allocation of `build`, each time starting it
// afresh, until a run of it needs no more than it was given. Every failed run
// must end in std::bad_alloc and nothing else, with everything it made released
// (the sanitizer build sees a leak); the last run must give exactly what `build`
// gives with memory to spare. Returns the number of allocations of a whole build.
long failEachAllocation(const std::function<std::string()>& build);

}  // namespace closeout::testing
