// The generations where the books or the host are not as they should be: a book
// missing, a file cut short by another program while it is read, what a stopped
// run left that cannot be removed, a lock another holds, a directory of another
// user. Each is a problem that names the path, or a verdict, never a hang and
// never a generation in part.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "books/generations.h"
#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "support/sweep_books.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

using testing::Bytes;

constexpr int kIoError = 5;
const std::string kKey = "data/ACME.KEY";
const std::string kAge = "data/ACME.AGE";
const std::string kSetDirectory = "data/.closeout/ACME";

GenerationRecord closeOutRecord() {
  GenerationRecord record;
  record.savedAt = 1798162207;
  record.before = {2, 'U'};
  record.after = {3, 'I'};
  return record;
}

struct Books {
  MemoryFileSystem memory;
  SetLocation set = SetLocation::of(kKey, kAge);

  explicit Books(int generations) {
    memory.addDirectory("data");
    memory.put(kKey, testing::sweepBooks().keyFile());
    memory.put(kAge, testing::sweepBooks().ageFile());
    SetGenerations plain(memory, set);
    EXPECT_TRUE(plain.prepare().ok());
    for (int i = 0; i < generations; ++i) EXPECT_TRUE(plain.save(closeOutRecord()).ok());
  }

  // Every path under the set's directory, with the bytes of each file.
  std::vector<std::pair<std::string, Bytes>> tree() const {
    std::vector<std::pair<std::string, Bytes>> found;
    for (const auto& [path, bytes] : memory.files())
      if (path.rfind(kSetDirectory + "/", 0) == 0) found.emplace_back(path, *bytes);
    for (const std::string& path : memory.directories())
      if (path.rfind(kSetDirectory + "/", 0) == 0) found.emplace_back(path + "/", Bytes{});
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST(GenerationFailureTest, AMissingBookIsAProblemNamingIt) {
  Books books(0);
  (void)books.memory.remove(kAge);
  GenerationResult<std::vector<GenerationFile>> files =
      SetGenerations(books.memory, books.set).booksFiles();
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.problem().text(), "reading " + kAge + ": there is no such file");
}

// What a stopped run left behind that the host will not remove stops the work
// before anything of it is written or removed.
TEST(GenerationFailureTest, WhatAStoppedRunLeftThatCannotBeRemovedStopsTheWork) {
  const struct {
    const char* what;
    void (*leave)(MemoryFileSystem&);
    bool saving;  // else pruning
  } cases[] = {
      {"a file in the place of the generation being saved",
       [](MemoryFileSystem& m) { m.put(kSetDirectory + "/.new", {'x'}); }, true},
      {"a generation being removed",
       [](MemoryFileSystem& m) {
         m.addDirectory(kSetDirectory + "/.gone-1");
         m.put(kSetDirectory + "/.gone-1/ACME.KEY", {'x'});
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Books books(2);
    c.leave(books.memory);
    const auto before = books.tree();
    FaultyFileSystem faulty(books.memory, Fault{HostOperation::Delete, 1, kIoError, false});
    SetGenerations generations(faulty, books.set);
    const GenerationProblem problem = c.saving ? generations.save(closeOutRecord()).problem()
                                               : generations.prune(1, {}).problem();
    ASSERT_NE(problem.cause, std::nullopt) << problem.text();
    EXPECT_EQ(problem.cause->operation, HostOperation::Delete);
    EXPECT_NE(problem.text().find(kSetDirectory), std::string::npos) << problem.text();
    EXPECT_EQ(books.tree(), before);
  }
}

// Cuts a file to half its length as it is first read, as another program might.
class CuttingFileSystem : public InterceptingFileSystem {
 public:
  CuttingFileSystem(MemoryFileSystem& below, std::string path)
      : InterceptingFileSystem(below), below_(below), path_(std::move(path)) {}

  std::optional<HostFailure> intercept(const FileSystemCall& call) override {
    if (call.operation == HostOperation::Read && call.path == path_ && !cut_) {
      cut_ = true;
      Bytes& bytes = *below_.files().at(path_);
      bytes.resize(bytes.size() / 2);
    }
    return std::nullopt;
  }

 private:
  MemoryFileSystem& below_;
  std::string path_;
  bool cut_ = false;
};

TEST(GenerationFailureTest, AFileCutShortWhileItIsCheckedIsNotSound) {
  Books books(1);
  CuttingFileSystem cutting(books.memory, kSetDirectory + "/1/ACME.AGE");
  GenerationResult<bool> sound = SetGenerations(cutting, books.set).sound(1);
  ASSERT_TRUE(sound.ok()) << sound.problem().text();
  EXPECT_FALSE(sound.value());
}

TEST(GenerationFailureTest, ALockAnotherHoldsIsToldAndWaitingForItHereIsAProblem) {
  Books books(0);
  HostResult<LockAttempt> held = books.memory.tryLock(books.set.lockPath());
  ASSERT_TRUE(held.ok() && held.value().lock);
  SetGenerations generations(books.memory, books.set);
  GenerationResult<SetLockAttempt> attempt = generations.tryLock();
  ASSERT_TRUE(attempt.ok()) << attempt.problem().text();
  EXPECT_EQ(attempt.value().lock, nullptr);
  // The in-memory host cannot wait for a lock it holds itself.
  GenerationResult<std::unique_ptr<HostLock>> waited = generations.waitForLock();
  ASSERT_FALSE(waited.ok());
  ASSERT_NE(waited.problem().cause, std::nullopt);
  EXPECT_EQ(waited.problem().cause->operation, HostOperation::Lock);
  EXPECT_EQ(waited.problem().text().rfind("locking " + books.set.lockPath() + ": (", 0), 0U)
      << waited.problem().text();
}

TEST(GenerationFailureTest, ADirectoryOfAnotherUserIsNotWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
  testing::TempDir temp;
  std::ofstream(temp / "ACME.KEY") << "key";
  std::ofstream(temp / "ACME.AGE") << "age";
  const std::filesystem::path closeout = temp / ".closeout";
  std::filesystem::create_directory(closeout);
  ASSERT_EQ(::chown(closeout.c_str(), 4321, 4321), 0);
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  SetGenerations generations(
      *host, SetLocation::of((temp / "ACME.KEY").string(), (temp / "ACME.AGE").string()));
  GenerationResult<bool> prepared = generations.prepare();
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.problem().text(),
            "keeping generations in " + closeout.string() + ": it is a directory of another user");
  EXPECT_TRUE(std::filesystem::is_empty(closeout));
}

}  // namespace
}  // namespace closeout
