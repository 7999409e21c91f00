// The screen, the diagnostic lines and the flushes of the books in one log, in
// the order the run makes them, although the screen goes out in bursts: whole
// runs through the one assembly, on a transcript whose clock never moves, so
// that nothing of the screen reaches the log unless the run flushes it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "host/faulty_file_system.h"
#include "host/host.h"
#include "host/memory_file_system.h"
#include "host/memory_process_host.h"
#include "host/still_clock.h"
#include "run/close_out.h"
#include "support/account_set.h"
#include "support/memory_files.h"

namespace closeout {
namespace {

using testing::AccountSetBuilder;
using testing::bytesOf;

// One log for everything the run hands to the host.
struct Log {
  std::string text;
};

// Standard output as a file: the transcript goes into the log.
class LogDevice final : public TerminalDevice {
 public:
  explicit LogDevice(Log& log) : log_(log) {}
  void write(std::string_view bytes) override { log_.text += bytes; }
  bool isTerminal() override { return false; }
  int columns() override { return 0; }

 private:
  Log& log_;
};

class LogSink final : public DiagnosticSink {
 public:
  explicit LogSink(Log& log) : log_(log) {}
  void writeLine(std::string_view line) override {
    log_.text += line;
    log_.text += '\n';
  }

 private:
  Log& log_;
};

// Every flush of a file to stable storage shows in the log as <flush>.
class FlushLogging final : public InterceptingFileSystem {
 public:
  FlushLogging(HostFileSystem& target, Log& log) : InterceptingFileSystem(target), log_(log) {}
  std::optional<HostFailure> intercept(const FileSystemCall& call) override {
    if (call.operation == HostOperation::Flush) log_.text += "<flush>";
    return std::nullopt;
  }

 private:
  Log& log_;
};

// Three accounts on four bucket records, current period 1, a close-out due; the
// KEY header may claim more index records than the file holds.
void putBooks(MemoryFileSystem& memory, std::int16_t indexRecordCount = 4) {
  AccountSetBuilder set({.indexRecordCount = indexRecordCount,
                         .bucketCountText = " 5",
                         .periodText = " 1",
                         .flagText = "U"});
  for (int r = 2; r <= 5; ++r) {
    set.addBucketTexts({"10", "20", "30", "40", "1", "2", "3", "4", "0", "0", "0", "0"});
  }
  for (int bucket = 3; bucket <= 5; ++bucket) set.addAccount(static_cast<std::int16_t>(bucket));
  memory.addDirectory("/books");
  memory.put("/books/ACME.KEY", set.keyFile());
  memory.put("/books/ACME.AGE", set.ageFile());
  memory.put("./FILENAME", bytesOf("ACME\r\n\x1a"));
  memory.put("./DISKDRVE", bytesOf("B\r\n\x1a"));
  memory.put("./KORVAN.EXE", bytesOf("#!/bin/sh\n"));
}

std::string runLogged(HostFileSystem& files, Log& log) {
  LogDevice device(log);
  StillClock clock(1'000'000'000);
  LogSink sink(log);
  MemoryProcessHost process;
  // No generations: the writes and flushes counted here are the books' own.
  const Environment environment{{"CLOSEOUT_DRIVE_B=/books", "CLOSEOUT_GENERATIONS=0"}};
  try {
    (void)runCloseOut(Host{files, device, clock, sink, process, environment});
  } catch (const ProcessEnded&) {
  }
  return log.text;
}

// Where the text is in the log, failing the test when it is not there.
std::size_t at(const std::string& log, std::string_view text) {
  const std::size_t found = log.find(text);
  EXPECT_NE(found, std::string::npos) << "no " << text << " in\n" << log;
  return found;
}

TEST(ScreenOrderTest, TheMarksGoOutBeforeTheBooksAreFlushedAndTheScreenBeforeEachLine) {
  MemoryFileSystem memory;
  putBooks(memory);
  Log log;
  FlushLogging files(memory, log);
  const std::string text = runLogged(files, log);
  // The clearing trail, whole, before the first flush of the commit point.
  EXPECT_LT(at(text, "-- Please Wait, Working --\n- - - - "), at(text, "<flush>"));
  // The last screen row before the summary line.
  EXPECT_LT(at(text, "*** Done ***"), at(text, "closeout: ACME"));
}

TEST(ScreenOrderTest, WhatTheScreenShowsComesBeforeEachDiagnosticLine) {
  struct Case {
    const char* name;
    std::int16_t indexRecordCount;
    int failingWrite;  // 0: none
    const char* screen;
    const char* line;
  } cases[] = {
      // A warning in mid-run, while the run goes on printing.
      {"a count beyond the file", 9, 0, "*** Working ***", "closeout: warning"},
      // The second record write, the KEY record of the second account, finds the disk full.
      {"a full disk", 4, 2, "*** ERROR No.  61  AT LINE No.  225  ***", "closeout: error 61"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    putBooks(memory, c.indexRecordCount);
    Log log;
    FaultyFileSystem faulty(memory, Fault{HostOperation::Write, c.failingWrite, ENOSPC});
    const std::string text = runLogged(faulty, log);
    EXPECT_LT(at(text, c.screen), at(text, c.line));
  }
}

}  // namespace
}  // namespace closeout
