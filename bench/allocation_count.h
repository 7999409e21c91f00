// Counts the heap allocations of a benchmark program by replacing operator new.
// Include it in exactly one file of each program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace closeout::bench {

// Allocations made by this program so far.
inline std::atomic<long> allocations{0};

}  // namespace closeout::bench

// GCC takes the malloc and free below for a mismatched pair once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  closeout::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
