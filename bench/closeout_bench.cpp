// A whole close-out of an account set on real files: the largest set that the
// 16-bit loop counters allow (32765 accounts, 32765 bucket records) and a small
// one, with the screen written as a transcript that is dropped. Reports the time per
// run, per account, and the heap allocations a run makes, which must not grow
// with the number of accounts.
#include <benchmark/benchmark.h>

#include "allocation_count.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "books/account_set.h"
#include "host/host.h"
#include "run/close_out.h"

namespace closeout {
namespace {

using bench::allocations;

namespace fs = std::filesystem;

struct HandedOver {};

// Diagnostic lines are dropped: the screen is not measured either.
class NoDiagnostics : public DiagnosticSink {
 public:
  void writeLine(std::string_view) override {}
};

// The screen is a plain transcript (not a terminal, no width) whose bytes are dropped.
class NoScreen : public TerminalDevice {
 public:
  void write(std::string_view) override {}
  bool isTerminal() override { return false; }
  int columns() override { return 0; }
};

// The hand-over ends the measured run.
class NoNextProgram : public ProcessHost {
 public:
  std::uint64_t memoryLimit() override { return std::uint64_t{1} << 40; }
  HostFailure replaceProcess(const std::string&) override { throw HandedOver{}; }
  void writeStandardOutput(std::string_view) override {}
  [[noreturn]] void endProcess(int) override { throw std::runtime_error("KORVAN failed"); }
};

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A new directory of its own under the temporary directory.
fs::path freshDirectory() {
  std::random_device random;
  for (;;) {
    fs::path path = fs::temp_directory_path() / ("closeout-bench-" + std::to_string(random()));
    if (fs::create_directory(path)) return path;
  }
}

// Index record count N (accounts 2..N) and bucket record count N, each account
// on its own bucket record (3..N + 1), amounts 1.25 + 2.5 + 3.75 in every period.
AccountSet benchSet(int n) {
  AccountSet set;
  set.key.header.numberText = FieldBytes<12>::leftJustified("0");
  set.key.header.indexRecordCount = static_cast<std::int16_t>(n);
  set.key.records.resize(static_cast<std::size_t>(n - 1));
  for (int r = 2; r <= n; ++r) {
    set.key.records[static_cast<std::size_t>(r - 2)].bucketRecordNumber =
        static_cast<std::int16_t>(r + 1);
  }
  set.age.header.bucketRecordCountText = FieldBytes<8>::leftJustified(std::to_string(n));
  set.age.header.currentPeriodText = FieldBytes<8>::leftJustified(" 1");
  set.age.header.closeOutFlagField = FieldBytes<8>::leftJustified("U");
  // 1.25, 2.5 and 3.75 as 8-byte numbers.
  const MbfDouble amounts[3] = {{{0, 0, 0, 0, 0, 0, 0x20, 0x81}},
                                {{0, 0, 0, 0, 0, 0, 0x20, 0x82}},
                                {{0, 0, 0, 0, 0, 0, 0x70, 0x82}}};
  BucketRecord bucket;
  for (int slot = 1; slot <= 12; ++slot) bucket.amount(slot) = amounts[(slot - 1) / 4];
  set.age.records.assign(static_cast<std::size_t>(n), bucket);
  endAtWholeBlocks(set);
  return set;
}

void BM_CloseOut(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path site = freshDirectory();
  fs::create_directory(site / "books");
  const fs::path previous = fs::current_path();
  fs::current_path(site);
  const Environment environment({"CLOSEOUT_DRIVE_B=" + (site / "books").string()});
  std::unique_ptr<HostFileSystem> files = makePosixFileSystem();
  NoNextProgram process;
  NoScreen screen;
  const std::unique_ptr<Clock> clock = makeMonotonicClock();
  NoDiagnostics diagnostics;
  const Host host{*files, screen, *clock, diagnostics, process, environment};
  const AccountSet set = benchSet(n);
  const AccountSetPaths paths{(site / "books" / "ACME.KEY").string(),
                              (site / "books" / "ACME.AGE").string()};
  long allocationsPerRun = 0;

  for (auto _ : state) {
    state.PauseTiming();
    writeAccountSet(*files, paths, set);
    writeFile(site / "FILENAME", {'A', 'C', 'M', 'E', '\r', '\n', 0x1a});
    writeFile(site / "DISKDRVE", {'B', '\r', '\n', 0x1a});
    writeFile(site / "KORVAN.EXE", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
    state.ResumeTiming();

    const long before = allocations.load();
    try {
      (void)runCloseOut(host);
      state.SkipWithError("the run did not hand over");
    } catch (const HandedOver&) {
    }
    allocationsPerRun = allocations.load() - before;
  }
  state.counters["accounts"] = n - 1;
  state.counters["allocations"] = static_cast<double>(allocationsPerRun);
  state.counters["per_account"] =
      benchmark::Counter(static_cast<double>(n - 1), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  fs::current_path(previous);
  fs::remove_all(site);
}

BENCHMARK(BM_CloseOut)->Arg(101)->Arg(32766)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace closeout
