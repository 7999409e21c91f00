// The in-memory host file system against the real one: the same calls on the
// same paths give the same results, so that a run in memory (a preview, a fuzz
// target, a test) meets the host it would meet on disk. Each script runs on a
// fresh temporary directory through the POSIX file system and on an empty
// MemoryFileSystem, and the transcripts of both must agree line for line.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/faulty_file_system.h"
#include "host/host_file_system.h"
#include "host/memory_file_system.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

// What a script saw, one line per call; the host paths are left out, so that
// the directory the POSIX run works in does not show.
class Transcript {
 public:
  Transcript(HostFileSystem& files, std::string directory)
      : files_(files), directory_(std::move(directory)) {}

  std::string path(const std::string& name) const { return directory_ + "/" + name; }
  HostFileSystem& files() { return files_; }
  void note(const std::string& line) { lines_.push_back(line); }
  void status(const std::string& call, const HostStatus& status) {
    note(call + (status.ok() ? ": ok"
                             : ": " + std::string(hostOperationName(status.failure().operation)) +
                                   " failed, " + std::to_string(status.failure().errorCode)));
  }
  // The file's bytes as the file system shows them now, or "missing".
  void contents(const std::string& name) {
    HostResult<std::unique_ptr<HostFile>> file = files_.open(path(name), FileAccess::ReadOnly);
    if (!file.ok() || !file.value()) {
      note(name + ": missing");
      return;
    }
    note(name + ": \"" + read(*file.value()) + "\"");
  }
  static std::string read(HostFile& file) {
    std::vector<std::uint8_t> bytes(64);
    HostResult<std::size_t> count = file.readAt(0, bytes);
    if (!count.ok()) return "<read failed>";
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count.value()));
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  HostFileSystem& files_;
  std::string directory_;
  std::vector<std::string> lines_;
};

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::unique_ptr<HostFile> make(Transcript& t, const std::string& name, std::string_view text) {
  HostResult<std::unique_ptr<HostFile>> file = t.files().create(t.path(name));
  if (!file.ok()) return nullptr;
  t.status("write " + name, file.value()->writeAt(0, bytesOf(text)));
  return std::move(file.value());
}

struct Script {
  const char* name;
  std::function<void(Transcript&)> run;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Script& c, std::ostream* out) { *out << c.name; }

const Script kScripts[] = {
    {"RenameReplacesTheTargetAndTheSourceIsGone",
     [](Transcript& t) {
       (void)make(t, "A", "first");
       (void)make(t, "B", "second");
       t.status("rename A B", t.files().rename(t.path("A"), t.path("B")));
       t.contents("A");
       t.contents("B");
       t.note("A exists: " + std::to_string(t.files().exists(t.path("A")).value()));
     }},
    {"RenamingAMissingFileFails",
     [](Transcript& t) {
       t.status("rename NONE B", t.files().rename(t.path("NONE"), t.path("B")));
       t.contents("B");
     }},
    {"AnOpenFileKeepsItsBytesWhenItsPathIsDeleted",
     [](Transcript& t) {
       std::unique_ptr<HostFile> open = make(t, "A", "kept");
       t.note("removed: " + std::to_string(t.files().remove(t.path("A")).value()));
       t.note("open file: \"" + Transcript::read(*open) + "\"");
       t.contents("A");
       t.note("removed again: " + std::to_string(t.files().remove(t.path("A")).value()));
     }},
    {"CreatingAnOpenFileAnewEmptiesItInPlace",
     [](Transcript& t) {
       std::unique_ptr<HostFile> old = make(t, "A", "old");
       std::unique_ptr<HostFile> fresh = make(t, "A", "new!");
       t.note("old file: \"" + Transcript::read(*old) + "\"");
       t.contents("A");
       t.note("same identity: " +
              std::to_string(old->identity().value() == fresh->identity().value()));
     }},
    {"ARenamedFileIsStillTheFileItWas",
     [](Transcript& t) {
       std::unique_ptr<HostFile> open = make(t, "A", "moved");
       const FileIdentity before = open->identity().value();
       t.status("rename A B", t.files().rename(t.path("A"), t.path("B")));
       HostResult<std::optional<FileIdentity>> after = t.files().identityOf(t.path("B"));
       t.note("same identity: " + std::to_string(after.value() && *after.value() == before));
       t.note("A has one: " +
              std::to_string(t.files().identityOf(t.path("A")).value().has_value()));
       t.status("write through the open file", open->writeAt(5, bytesOf("!")));
       t.contents("B");
     }},
    {"WritesPastTheEndFillWithZeros",
     [](Transcript& t) {
       std::unique_ptr<HostFile> open = make(t, "A", "ab");
       t.status("write at 4", open->writeAt(4, bytesOf("z")));
       t.note("length: " + std::to_string(open->length().value()));
       std::vector<std::uint8_t> into(8);
       t.note("read at 1: " + std::to_string(open->readAt(1, into).value()) + " bytes, third " +
              std::to_string(into[2]));
       t.note("read past the end: " + std::to_string(open->readAt(9, into).value()));
     }},
};

class MemoryAgainstPosix : public ::testing::TestWithParam<Script> {};

TEST_P(MemoryAgainstPosix, SameCallsSameResults) {
  testing::TempDir dir;
  std::unique_ptr<HostFileSystem> posix = makePosixFileSystem();
  Transcript onDisk(*posix, dir.path().string());
  GetParam().run(onDisk);

  MemoryFileSystem memory;
  memory.addDirectory("/m");
  Transcript inMemory(memory, "/m");
  GetParam().run(inMemory);

  EXPECT_EQ(inMemory.lines(), onDisk.lines());
  EXPECT_FALSE(onDisk.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, MemoryAgainstPosix, ::testing::ValuesIn(kScripts),
                         [](const auto& entry) { return std::string(entry.param.name); });

// A fault named by its call fails that call alone, or every later one of its
// kind as well when sticky; calls of other kinds pass and are counted.
TEST(FaultyFileSystemTest, FailsTheNamedCallOfItsKind) {
  struct Case {
    Fault fault;
    std::vector<bool> writesFail;  // the first four writes
  };
  const Case cases[] = {
      {{HostOperation::Write, 2, 28, false}, {false, true, false, false}},
      {{HostOperation::Write, 2, 28, true}, {false, true, true, true}},
      {{HostOperation::Flush, 1, 5, true}, {false, false, false, false}},
      {{std::nullopt, 3, 5, false}, {false, true, false, false}},  // create, write, write
      {{}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    MemoryFileSystem memory;
    FaultyFileSystem faulty(memory, c.fault);
    HostResult<std::unique_ptr<HostFile>> file = faulty.create("F");
    ASSERT_TRUE(file.ok() && file.value());
    std::vector<bool> failed;
    for (int i = 0; i < 4; ++i) {
      const HostStatus status = file.value()->writeAt(0, bytesOf("x"));
      failed.push_back(!status.ok());
      if (!status.ok()) {
        EXPECT_EQ(status.failure().errorCode, c.fault.errorCode);
        EXPECT_EQ(status.failure().path, "F");
      }
    }
    EXPECT_EQ(failed, c.writesFail) << "fault on call " << c.fault.failingCall;
    EXPECT_EQ(faulty.writes(), 4);
    EXPECT_EQ(faulty.calls(), 5);
    EXPECT_EQ(faulty.callsOf(HostOperation::Create), 1);
  }
}

// The in-memory room is what a test sets, for every path there is, whatever is
// written; none is counted until it is set; a path that leads nowhere fails as
// on the host.
TEST(MemoryFileSystemTest, TheRoomIsTheOneSet) {
  MemoryFileSystem memory;
  memory.addDirectory("D");
  memory.put("D/F", {1, 2, 3});
  HostResult<std::optional<FileSystemRoom>> room = memory.room("D");
  ASSERT_TRUE(room.ok());
  EXPECT_FALSE(room.value().has_value());
  memory.setRoom(FileSystemRoom{8192, 512});
  for (const char* path : {".", "D", "D/F"}) {
    SCOPED_TRACE(path);
    room = memory.room(path);
    ASSERT_TRUE(room.ok() && room.value());
    EXPECT_EQ(room.value()->free, 8192u);
    EXPECT_EQ(room.value()->blockSize, 512u);
  }
  const std::pair<const char*, HostFailureKind> missing[] = {
      {"D/none", HostFailureKind::NotFound}, {"D/F/x", HostFailureKind::NotDirectory}};
  for (const auto& [path, kind] : missing) {
    room = memory.room(path);
    ASSERT_FALSE(room.ok()) << path;
    EXPECT_EQ(room.failure().operation, HostOperation::Measure) << path;
    EXPECT_EQ(room.failure().kind, kind) << path;
  }
}

}  // namespace
}  // namespace closeout
