// Standard output through a pager and the diagnostic sink, in process, with
// standard output on a real pseudo-terminal: which pager runs, what it is given,
// a pager that cannot be run or quits early, and the log file of CLOSEOUT_LOG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>

#include "host/diagnostic_sink.h"
#include "host/environment.h"
#include "host/host_file_system.h"
#include "host/paged_output.h"
#include "support/file_bytes.h"
#include "support/log_lines.h"
#include "support/output_terminal.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;

using testing::OutputOnATerminal;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

struct PagerCase {
  const char* name;
  bool mayPage;
  // The environment of the program; "@" in an entry stands for the scratch directory.
  std::vector<std::string> environment;
  bool paged;
  bool shown;                 // what finish() says
  const char* pagerWrote;     // what the pager left in @/out, or nullptr when nothing
  const char* terminalShows;  // part of what reached the terminal directly, or nullptr
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const PagerCase& c, std::ostream* out) { *out << c.name; }

const PagerCase kPagerCases[] = {
    {"NotAskedToPage", false, {"PAGER=cat > @/out"}, false, true, nullptr, "report"},
    {"EmptyPagerMeansNone", true, {"PAGER="}, false, true, nullptr, "report"},
    {"CatMeansNone", true, {"PAGER=cat"}, false, true, nullptr, "report"},
    {"ThePagerGetsTheText", true, {"PAGER=cat > @/out"}, true, true, "report\n", nullptr},
    {"LessIsToldHowToBehave",
     true,
     {"PAGER=printf %s \"$LESS\" > @/out; cat > /dev/null"},
     true,
     true,
     "FRX",
     nullptr},
    {"ALessOfTheUsersOwnIsKept",
     true,
     {"LESS=-S", "PAGER=printf %s \"${LESS-unset}\" > @/out; cat > /dev/null"},
     true,
     true,
     // The child keeps the program's own environment, LESS unset or as it is.
     "unset",
     nullptr},
    {"NoSuchPager", true, {"PAGER=no-such-pager-anywhere"}, true, false, nullptr, nullptr},
    {"APagerThatMayNotRun", true, {"PAGER=exit 126"}, true, false, nullptr, nullptr},
    {"APagerThatFails", true, {"PAGER=cat > /dev/null; exit 3"}, true, true, nullptr, nullptr},
    {"APagerKilledByASignal",
     true,
     {"PAGER=cat > /dev/null; kill -9 $$"},
     true,
     true,
     nullptr,
     nullptr},
};

class Pager : public ::testing::TestWithParam<PagerCase> {};

TEST_P(Pager, RunsAsTheEnvironmentSays) {
  testing::TempDir dir;
  std::vector<std::string> entries;
  for (std::string entry : GetParam().environment) {
    if (const std::size_t at = entry.find('@'); at != std::string::npos) {
      entry.replace(at, 1, dir.path().string());
    }
    entries.push_back(entry);
  }
  const Environment environment(entries);
  std::string onTerminal;
  bool paged = false;
  bool shown = false;
  {
    OutputOnATerminal terminal;
    ASSERT_TRUE(terminal.ready());
    std::unique_ptr<PagedOutput> output = openStandardOutput(environment, GetParam().mayPage);
    paged = output->paged();
    output->write("report\n");
    shown = output->finish();
    EXPECT_EQ(output->finish(), shown) << "a second finish says the same";
    onTerminal = terminal.drain();
  }
  EXPECT_EQ(paged, GetParam().paged);
  EXPECT_EQ(shown, GetParam().shown);
  if (GetParam().pagerWrote) {
    // The pager inherits the program's own LESS when the environment given has one.
    const std::optional<std::string_view> own = processEnvironment().find("LESS");
    const std::string expected = std::string(GetParam().pagerWrote) == "unset" && own
                                     ? std::string(*own)
                                     : std::string(GetParam().pagerWrote);
    EXPECT_EQ(readText(dir / "out"), expected);
  } else {
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
  if (GetParam().terminalShows) {
    EXPECT_NE(onTerminal.find(GetParam().terminalShows), std::string::npos) << onTerminal;
  }
}

INSTANTIATE_TEST_SUITE_P(Environments, Pager, ::testing::ValuesIn(kPagerCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

// The program's disposition of SIGPIPE before the pager starts.
void (*pipeDisposition())(int) {
  struct sigaction now {};
  ::sigaction(SIGPIPE, nullptr, &now);
  return now.sa_handler;
}

TEST(PagerQuit, DropsTheRestAndRestoresSigpipe) {
  void (*const initial)(int) = pipeDisposition();
  OutputOnATerminal terminal;
  ASSERT_TRUE(terminal.ready());
  std::unique_ptr<PagedOutput> output =
      openStandardOutput(Environment({"PAGER=exec 0<&-; true"}), true);
  ASSERT_TRUE(output->paged());
  EXPECT_EQ(pipeDisposition(), SIG_IGN) << "a write to a quit pager must not end the program";
  const std::string page(1 << 20, 'x');
  output->write(page);  // fails with EPIPE: the pager is gone
  output->write(page);  // dropped
  EXPECT_TRUE(output->finish());
  EXPECT_EQ(pipeDisposition(), initial);
  EXPECT_EQ(terminal.drain(), "");
}

TEST(PagerQuit, DestroyingTheOutputWaitsForThePager) {
  testing::TempDir dir;
  void (*const initial)(int) = pipeDisposition();
  {
    OutputOnATerminal terminal;
    ASSERT_TRUE(terminal.ready());
    std::unique_ptr<PagedOutput> output =
        openStandardOutput(Environment({"PAGER=cat > " + quoted(dir / "out")}), true);
    output->write("unfinished");
  }
  EXPECT_EQ(readText(dir / "out"), "unfinished");
  EXPECT_EQ(pipeDisposition(), initial);
}

// Standard output on a file that takes no byte: the failure is kept, not the
// bytes; on a file that takes them, none.
TEST(DirectOutput, AFailedWriteIsKeptAndReported) {
  for (const char* device : {"/dev/full", "/dev/null"}) {
    const int saved = ::dup(STDOUT_FILENO);
    const int target = ::open(device, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(target, 0);
    ::fflush(stdout);
    ::dup2(target, STDOUT_FILENO);
    ::close(target);
    std::optional<HostFailure> failure;
    {
      std::unique_ptr<PagedOutput> output = openStandardOutput(Environment(), false);
      output->write("report\n");
      output->write("more\n");
      EXPECT_TRUE(output->finish());
      failure = output->failure();
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    if (std::string(device) == "/dev/full") {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->operation, HostOperation::Write);
      EXPECT_EQ(failure->errorCode, ENOSPC);
      EXPECT_EQ(failure->path, "standard output");
    } else {
      EXPECT_FALSE(failure.has_value());
    }
  }
}

TEST(PagerQuit, IsNoFailure) {
  OutputOnATerminal terminal;
  ASSERT_TRUE(terminal.ready());
  std::unique_ptr<PagedOutput> output =
      openStandardOutput(Environment({"PAGER=exec 0<&-; true"}), true);
  output->write(std::string(1 << 20, 'x'));
  EXPECT_TRUE(output->finish());
  EXPECT_FALSE(output->failure().has_value());
}

TEST(PagerDefault, IsLessWhenNoPagerIsSet) {
  OutputOnATerminal terminal;
  ASSERT_TRUE(terminal.ready());
  std::unique_ptr<PagedOutput> output = openStandardOutput(Environment(), true);
  EXPECT_TRUE(output->paged());
  output->write("short report\n");
  // less -F quits on a text that fits the screen; one that is missing is reported.
  const bool shown = output->finish();
  EXPECT_EQ(shown, ::access("/usr/bin/less", X_OK) == 0 || ::access("/bin/less", X_OK) == 0);
}

TEST(EnvironmentEntry, WithoutAnEqualsSignSetsNothing) {
  const Environment environment({"PAGER", "LESS=", "PAGERS=x"});
  EXPECT_FALSE(environment.find("PAGER").has_value());
  EXPECT_EQ(environment.find("LESS"), std::optional<std::string_view>(""));
}

TEST(DiagnosticSink, AnEmptyLogNameMeansNoLog) {
  testing::TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  makePosixDiagnosticSink(Environment({"CLOSEOUT_LOG="}))->writeLine("line");
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DiagnosticSink, LinesAreAppendedToTheLog) {
  testing::TempDir dir;
  const fs::path log = dir / "run.log";
  writeText(log, "earlier\n");
  const std::unique_ptr<DiagnosticSink> sink =
      makePosixDiagnosticSink(Environment({"CLOSEOUT_LOG=" + log.string()}));
  const std::time_t before = std::time(nullptr);
  sink->writeLine("closeout: one");
  sink->writeLine("two");
  const std::time_t after = std::time(nullptr);
  const std::string text = readText(log);
  ASSERT_EQ(text.substr(0, 8), "earlier\n");
  const std::vector<testing::LogLine> lines = testing::logLines(text.substr(8));
  ASSERT_EQ(lines.size(), 2u);
  // "closeout:" gives way to the time and the process; a line without it gets them all the same.
  EXPECT_EQ(lines[0].text, "closeout: one");
  EXPECT_EQ(lines[1].text, "closeout: two");
  for (const testing::LogLine& line : lines) {
    EXPECT_EQ(line.processId, ::getpid());
    std::tm utc{};
    std::istringstream(line.time) >> std::get_time(&utc, "%Y-%m-%dT%H:%M:%SZ");
    const std::time_t at = ::timegm(&utc);
    EXPECT_TRUE(at >= before && at <= after) << line.time;
  }
  // A log that cannot be opened loses the line, and nothing else happens.
  makePosixDiagnosticSink(Environment({"CLOSEOUT_LOG=" + (dir / "no" / "log").string()}))
      ->writeLine("lost");
  EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(HostOperationNames, EachOperationHasItsOwn) {
  std::vector<std::string> names;
  for (HostOperation operation :
       {HostOperation::Lookup, HostOperation::Open, HostOperation::Create, HostOperation::Read,
        HostOperation::Write, HostOperation::Length, HostOperation::Flush, HostOperation::Close,
        HostOperation::Delete, HostOperation::Rename, HostOperation::Start}) {
    names.emplace_back(hostOperationName(operation));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"look up", "open", "create", "read", "write", "length",
                                             "flush", "close", "delete", "rename", "start"}));
}

TEST(PosixRename, FailuresCarryTheSourceAndTheErrno) {
  testing::TempDir dir;
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  writeText(dir / "file", "x");
  fs::create_directory(dir / "sub");
  writeText(dir / "sub" / "inside", "y");
  struct Case {
    std::string from, to;
    int errorCode;
  };
  for (const Case& c : {Case{"none", "other", ENOENT}, Case{"file", "sub", EISDIR},
                        Case{"sub", "file", ENOTDIR}, Case{"file", "none/x", ENOENT}}) {
    const HostStatus renamed = host->rename((dir / c.from).string(), (dir / c.to).string());
    ASSERT_FALSE(renamed.ok()) << c.from << " -> " << c.to;
    EXPECT_EQ(renamed.failure().operation, HostOperation::Rename);
    EXPECT_EQ(renamed.failure().errorCode, c.errorCode) << c.from << " -> " << c.to;
    EXPECT_EQ(renamed.failure().path, (dir / c.from).string());
  }
  EXPECT_TRUE(host->rename((dir / "file").string(), (dir / "moved").string()).ok());
  EXPECT_EQ(readText(dir / "moved"), "x");
}

TEST(PosixClose, ASecondCloseIsRefused) {
  testing::TempDir dir;
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  HostResult<std::unique_ptr<HostFile>> file = host->create((dir / "f").string());
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(file.value()->close().ok());
  const HostStatus again = file.value()->close();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.failure().operation, HostOperation::Close);
  EXPECT_EQ(again.failure().errorCode, EBADF);
}

}  // namespace
}  // namespace closeout

#include <sys/resource.h>

namespace closeout {
namespace {

// Standard output that fails (a full disk): the first failure is kept with its
// reason, and nothing more is written after it, even where a write would now go
// through, so that what was written is never a text with a hole in it.
TEST(DirectOutputFailure, TheFirstFailureIsKeptAndNothingIsWrittenAfterIt) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_GE(full, 0);
  ::dup2(full, STDOUT_FILENO);
  ::close(full);
  std::unique_ptr<PagedOutput> output =
      openStandardOutput(Environment(std::vector<std::string>{}), false);
  output->write("first\n");
  const std::optional<HostFailure> first = output->failure();
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  output->write("second\n");
  const std::optional<HostFailure> after = output->failure();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  char byte = 0;
  const ssize_t read = ::read(ends[0], &byte, 1);
  ::close(ends[0]);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->operation, HostOperation::Write);
  EXPECT_EQ(first->errorCode, ENOSPC);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->errorCode, ENOSPC);
  // The pipe has no writer left: it ends without a byte.
  EXPECT_EQ(read, 0) << "written after the failure: " << byte;
}

// With no descriptor left for the pipe, the text goes straight to the terminal.
TEST(PagerWithoutDescriptors, WritesDirectly) {
#ifdef CLOSEOUT_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
  OutputOnATerminal terminal;
  ASSERT_TRUE(terminal.ready());
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const int lowest = ::dup(STDERR_FILENO);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  // Every descriptor from `lowest` up is beyond the limit: pipe2 fails with EMFILE.
  struct rlimit tight = before;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::unique_ptr<PagedOutput> output =
      openStandardOutput(Environment({"PAGER=cat > /dev/null"}), true);
  const bool paged = output->paged();
  output->write("direct\n");
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_FALSE(paged);
  EXPECT_TRUE(output->finish());
  EXPECT_NE(terminal.drain().find("direct"), std::string::npos);
}

}  // namespace
}  // namespace closeout

#include "host/process_host.h"

namespace closeout {
namespace {

// The address space a program image may take: the soft RLIMIT_AS when one is
// set. Started with no arguments at all (argc 0), as execve allows.
TEST(PosixProcessHostLimit, IsTheAddressSpaceLimitWhenOneIsSet) {
  char* noArguments[] = {nullptr};
  const std::unique_ptr<ProcessHost> process = makePosixProcessHost(0, noArguments);
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  const std::uint64_t unlimited = process->memoryLimit();
  EXPECT_GT(unlimited, std::uint64_t{1} << 32U);

  const rlim_t finite = rlim_t{64} << 30U;  // far above what the test takes
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < finite) {
    GTEST_SKIP() << "the hard limit is below 64 GiB";
  }
  struct rlimit limited = before;
  limited.rlim_cur = finite;
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
  const std::uint64_t shown = process->memoryLimit();
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &before), 0);
  EXPECT_EQ(shown, finite);
}

}  // namespace
}  // namespace closeout
