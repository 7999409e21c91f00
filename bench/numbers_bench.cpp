// Time per operation of the number routines the close-out run leans on: the
// additions and comparisons of the roll-up, reading a header text, and the text
// form of a Double; and, for the tools beside the run, the exact decimal form and
// reading it back. Each benchmark also reports the heap allocations per call.
#include <benchmark/benchmark.h>

#include "allocation_count.h"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "numbers/lossless_text.h"
#include "numbers/mbf_double.h"
#include "numbers/number_text.h"
#include "numbers/parse_number.h"

namespace closeout {
namespace {

using bench::allocations;

// Amounts as the roll-up meets them.
std::array<MbfDouble, 4> amounts() {
  // There are exactly four values because the loops pick one with i & 3, which wraps only for a
  // power of two; changing the count means changing that mask. They mix sign and magnitude, from a
  // cent to a hundred million.
  return {parseNumber("1234.56").value, parseNumber("-99.5").value, parseNumber(".01").value,
          parseNumber("100000000").value};
}

// The allocation counter runs for the whole program and is never reset, so only the difference
// from before belongs to this benchmark. kAvgIterations divides it by the iteration count: 3000
// more allocations over 1000 iterations are reported as 3.
void reportAllocations(benchmark::State& state, long before) {
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                   benchmark::Counter::kAvgIterations);
}

void BM_Add(benchmark::State& state) {
  const std::array<MbfDouble, 4> kAmounts = amounts();
  std::size_t i = 0;
  // Read after the amounts are parsed, so that whatever parsing allocates is not charged to the
  // loop.
  const long before = allocations.load();
  for (auto _ : state) {
    // Neighbouring amounts form the pair, and the index wraps: at i = 3, x is 100000000 and y is
    // 1234.56. Both are copied to non-const locals that DoNotOptimize makes opaque, or the
    // compiler could work out the sum ahead of the loop.
    MbfDouble x = kAmounts[i & 3];
    MbfDouble y = kAmounts[(i + 1) & 3];
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    benchmark::DoNotOptimize(MbfDouble::add(x, y));
    ++i;
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Add);

void BM_Compare(benchmark::State& state) {
  const std::array<MbfDouble, 4> kAmounts = amounts();
  std::size_t i = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    // The four pairs give both outcomes: 1234.56 is above -99.5, -99.5 below .01, .01 below
    // 100000000, and 100000000 above 1234.56. No pair is equal, so that case is not timed.
    MbfDouble x = kAmounts[i & 3];
    MbfDouble y = kAmounts[(i + 1) & 3];
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    benchmark::DoNotOptimize(MbfDouble::compare(x, y));
    ++i;
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Compare);

void BM_RoundToInt16(benchmark::State& state) {
  const MbfDouble x = parseNumber("40").value;
  const long before = allocations.load();
  for (auto _ : state) {
    // A fresh copy each pass, since DoNotOptimize may be taken to change its argument and x is
    // const.
    MbfDouble v = x;
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(roundToInt16(v));
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_RoundToInt16);

void BM_ParseNumberHeaderText(benchmark::State& state) {
  // Eight characters, the width of the AGE header's text fields: a leading blank, the digits and
  // five blanks of padding, which the parser has to deal with too.
  std::string_view text = " 40     ";
  const long before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(parseNumber(text));
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_ParseNumberHeaderText);

void BM_NumberTextDouble(benchmark::State& state) {
  const std::array<MbfDouble, 4> kAmounts = amounts();
  std::size_t i = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    MbfDouble x = kAmounts[i & 3];
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(numberText(x, NumberKind::Double));
    ++i;
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_NumberTextDouble);

void BM_ExactDecimal(benchmark::State& state) {
  const std::array<MbfDouble, 4> kAmounts = amounts();
  std::size_t i = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    MbfDouble x = kAmounts[i & 3];
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(exactDecimal(x));
    ++i;
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_ExactDecimal);

void BM_ParseExactDecimal(benchmark::State& state) {
  const std::array<MbfDouble, 4> kAmounts = amounts();
  std::array<std::string, 4> texts;
  // The texts are built before the counter is read, so the loop is charged for reading them back
  // and not for exactDecimal or the strings that hold them.
  for (std::size_t j = 0; j < texts.size(); ++j) texts[j] = exactDecimal(kAmounts[j]);
  std::size_t i = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    // A view into texts, which outlives the loop; copying the string here could add allocations
    // that are not the parser's.
    std::string_view text = texts[i & 3];
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(parseExactDecimal(text));
    ++i;
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_ParseExactDecimal);

}  // namespace
}  // namespace closeout
