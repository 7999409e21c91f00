// Where the generations are kept: a .closeout that is a symbolic link is written
// through only when it leads to a directory inside the books' directory; a FIFO or
// a dangling link in its place is refused; a directory another program makes
// between the look and the make is looked at again; a failing look is a problem.
// Real directories, links and FIFOs first, the in-memory host where the host must
// fail or race on cue.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "books/generations.h"
#include "host/faulty_file_system.h"
#include "host/forwarding_file_system.h"
#include "host/memory_file_system.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;

constexpr int kIoError = 5;

// A books' directory with a KEY and an AGE file, in a directory of its own.
struct RealBooks {
  testing::TempDir temp;
  fs::path books = temp / "books";
  fs::path outside = temp / "outside";

  RealBooks() {
    fs::create_directory(books);
    fs::create_directory(outside);
    std::ofstream(books / "ACME.KEY") << "key";
    std::ofstream(books / "ACME.AGE") << "age";
  }
  SetLocation set() const {
    return SetLocation::of((books / "ACME.KEY").string(), (books / "ACME.AGE").string());
  }
  fs::path closeout() const { return books / ".closeout"; }
};

TEST(GenerationPlaceTest, ALinkIsWrittenThroughOnlyToADirectoryInsideTheBooks) {
  const struct {
    const char* what;
    // Puts something in the place of .closeout; gives the directory that should
    // then hold ACME, or an empty path when nothing may be made.
    std::function<fs::path(const RealBooks&)> plant;
    const char* reason;  // the problem's reason, "" when it is the host's
  } cases[] = {
      {"a link to a directory of the books",
       [](const RealBooks& b) {
         fs::create_directory(b.books / "kept");
         fs::create_directory_symlink("kept", b.closeout());
         return b.books / "kept";
       },
       nullptr},
      {"a link out of the books' directory",
       [](const RealBooks& b) {
         fs::create_directory_symlink(b.outside, b.closeout());
         return fs::path();
       },
       "it is a symbolic link out of the books' directory"},
      {"a link to a directory whose name starts as the books' does",
       [](const RealBooks& b) {
         fs::create_directory(b.temp / "books-other");
         fs::create_directory_symlink("../books-other", b.closeout());
         return fs::path();
       },
       "it is a symbolic link out of the books' directory"},
      {"a link to a file of the books",
       [](const RealBooks& b) {
         fs::create_symlink("ACME.AGE", b.closeout());
         return fs::path();
       },
       "it is not a directory"},
      {"a dangling link",
       [](const RealBooks& b) {
         fs::create_symlink("nowhere", b.closeout());
         return fs::path();
       },
       ""},
      {"a FIFO",
       [](const RealBooks& b) {
         EXPECT_EQ(::mkfifo(b.closeout().c_str(), 0600), 0);
         return fs::path();
       },
       "it is not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RealBooks books;
    const fs::path holder = c.plant(books);
    const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
    SetGenerations generations(*host, books.set());
    GenerationStatus prepared = generations.prepare();
    if (c.reason == nullptr) {
      ASSERT_TRUE(prepared.ok()) << prepared.failure().text();
      EXPECT_TRUE(fs::is_directory(holder / "ACME"));
      continue;
    }
    ASSERT_FALSE(prepared.ok());
    const std::string prefix = "keeping generations in " + books.closeout().string() + ": ";
    if (*c.reason != '\0') {
      EXPECT_EQ(prepared.failure().text(), prefix + c.reason);
    } else {
      ASSERT_NE(prepared.failure().cause, std::nullopt);
      EXPECT_EQ(prepared.failure().cause->operation, HostOperation::Lookup);
      EXPECT_EQ(prepared.failure().text().rfind(prefix, 0), 0U) << prepared.failure().text();
    }
    // Nothing made through it, nothing made beside the books.
    EXPECT_TRUE(fs::is_empty(books.outside));
    EXPECT_FALSE(fs::exists(books.temp / "books-other" / "ACME"));
    EXPECT_FALSE(fs::exists(books.books / "nowhere"));
    EXPECT_EQ(std::distance(fs::directory_iterator(books.books), fs::directory_iterator()), 3);
  }
}

constexpr uid_t kBooksOwner = 1000;

void chownTo(const fs::path& path, uid_t owner) {
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

// Every path under the root, no link followed.
std::vector<fs::path> tree(const fs::path& root) {
  std::vector<fs::path> paths;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Only root can give files to another user; the checks below need two users.
bool runningAsRoot() { return ::geteuid() == 0; }

TEST(GenerationOwnerTest, ADirectoryAnotherUserMayChangeKeepsNoGeneration) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to give files to another user";
  const struct {
    const char* what;
    std::function<void(const RealBooks&)> plant;
    const char* directory;  // the directory found wanting, "" when all is well
    const char* reason;
  } cases[] = {
      {"a .closeout everyone may write to",
       [](const RealBooks& b) {
         fs::create_directory(b.closeout());
         ASSERT_EQ(::chmod(b.closeout().c_str(), 0777), 0);
       },
       ".closeout", "users other than its owner may write to it"},
      {"a .closeout its group may write to",
       [](const RealBooks& b) {
         fs::create_directory(b.closeout());
         ASSERT_EQ(::chmod(b.closeout().c_str(), 0770), 0);
       },
       ".closeout", "users other than its owner may write to it"},
      {"a set's directory everyone may write to",
       [](const RealBooks& b) {
         fs::create_directories(b.closeout() / "ACME");
         ASSERT_EQ(::chmod((b.closeout() / "ACME").c_str(), 0777), 0);
       },
       ".closeout/ACME", "users other than its owner may write to it"},
      {"a .closeout of a user who owns no books here",
       [](const RealBooks& b) {
         fs::create_directory(b.closeout());
         chownTo(b.closeout(), kBooksOwner);
       },
       ".closeout", "it is a directory of another user"},
      {"a set's directory of a user who owns no books here",
       [](const RealBooks& b) {
         fs::create_directories(b.closeout() / "ACME");
         chownTo(b.closeout() / "ACME", kBooksOwner);
       },
       ".closeout/ACME", "it is a directory of another user"},
      {"a .closeout of the books' owner",
       [](const RealBooks& b) {
         fs::create_directory(b.closeout());
         ASSERT_EQ(::chmod(b.closeout().c_str(), 0755), 0);
         chownTo(b.closeout(), kBooksOwner);
         chownTo(b.books / "ACME.KEY", kBooksOwner);
       },
       "", ""},
      {"a .closeout of its own, writable by its owner alone",
       [](const RealBooks& b) {
         fs::create_directory(b.closeout());
         ASSERT_EQ(::chmod(b.closeout().c_str(), 0700), 0);
       },
       "", ""},
      {"no .closeout yet", [](const RealBooks&) {}, "", ""},
      {"a generation's directory everyone may write to",
       [](const RealBooks& b) {
         fs::create_directories(b.closeout() / "ACME/1");
         ASSERT_EQ(::chmod((b.closeout() / "ACME/1").c_str(), 0777), 0);
       },
       ".closeout/ACME/1", "users other than its owner may write to it"},
      {"a generation's directory of a user who owns no books here",
       [](const RealBooks& b) {
         fs::create_directories(b.closeout() / "ACME/2");
         chownTo(b.closeout() / "ACME/2", kBooksOwner);
       },
       ".closeout/ACME/2", "it is a directory of another user"},
      {"a generation's directory that leads out of the books' directory",
       [](const RealBooks& b) {
         fs::create_directories(b.closeout() / "ACME");
         fs::create_directory_symlink(b.outside, b.closeout() / "ACME/3");
       },
       ".closeout/ACME/3", "it is a symbolic link out of the books' directory"},
      // What is no directory is a damaged generation, which the listing tells.
      {"a file anyone may write to where a generation belongs",
       [](const RealBooks& b) {
         fs::create_directories(b.closeout() / "ACME");
         std::ofstream(b.closeout() / "ACME/4") << "x";
         ASSERT_EQ(::chmod((b.closeout() / "ACME/4").c_str(), 0666), 0);
       },
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RealBooks books;
    c.plant(books);
    const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
    // Looking alone makes nothing, and judges as making does.
    const std::vector<fs::path> before = tree(books.temp.path());
    GenerationStatus looked = SetGenerations(*host, books.set()).lookAtPlace();
    EXPECT_EQ(tree(books.temp.path()), before);
    GenerationStatus prepared = SetGenerations(*host, books.set()).prepare();
    if (*c.directory == '\0') {
      EXPECT_TRUE(looked.ok()) << looked.failure().text();
      ASSERT_TRUE(prepared.ok()) << prepared.failure().text();
      EXPECT_TRUE(fs::is_directory(books.closeout() / "ACME"));
      continue;
    }
    const std::string expected =
        "keeping generations in " + (books.books / c.directory).string() + ": " + c.reason;
    ASSERT_FALSE(looked.ok());
    EXPECT_EQ(looked.failure().text(), expected);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.failure().text(), expected);
  }
}

TEST(GenerationOwnerTest, WhatRootMakesForAnotherUsersBooksIsGivenToThem) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to give files to another user";
  RealBooks books;
  chownTo(books.books / "ACME.KEY", kBooksOwner);
  chownTo(books.books / "ACME.AGE", kBooksOwner);
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  SetGenerations generations(*host, books.set());
  ASSERT_TRUE(generations.prepare().ok());
  GenerationResult<SetLockAttempt> lock = generations.tryLock(LockHolder::CloseOut);
  ASSERT_TRUE(lock.ok()) << lock.failure().text();
  ASSERT_NE(lock.value().lock, nullptr);
  GenerationRecord record;
  record.savedAt = 1798162207;
  record.before = {2, 'U'};
  record.after = {3, 'I'};
  GenerationResult<GenerationRecord> saved = generations.save(record);
  ASSERT_TRUE(saved.ok()) << saved.failure().text();
  ASSERT_TRUE(generations.markCommitted(saved.value().number).ok());

  const fs::path generation = books.closeout() / "ACME" / "1";
  std::vector<fs::path> made = {books.closeout(), books.closeout() / "ACME",
                                books.closeout() / "ACME" / "lock", generation};
  for (const char* name : {"ACME.KEY", "ACME.AGE", "GENERATION", "COMMITTED"}) {
    made.push_back(generation / name);
  }
  for (const fs::path& path : made) {
    SCOPED_TRACE(path.string());
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kBooksOwner);
    EXPECT_EQ(status.st_gid, kBooksOwner);
    // Directories stay searchable and the owner's alone to change.
    if (S_ISDIR(status.st_mode)) {
      EXPECT_EQ(status.st_mode & 0700, 0700U);
      EXPECT_EQ(status.st_mode & 022, 0U);
    }
  }
  // The owner's own next run finds a directory it may keep generations in.
  EXPECT_TRUE(SetGenerations(*host, books.set()).prepare().ok());
}

// Each look the link asks for (the link, where it leads, the books' directory,
// what it leads to) failed in turn.
TEST(GenerationPlaceTest, AFailingLookThroughALinkIsAProblem) {
  for (int failingCall = 1;; ++failingCall) {
    SCOPED_TRACE(failingCall);
    RealBooks books;
    fs::create_directory(books.books / "kept");
    fs::create_directory_symlink("kept", books.closeout());
    const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
    FaultyFileSystem faulty(*host, Fault{HostOperation::Lookup, failingCall, kIoError, false});
    GenerationStatus prepared = SetGenerations(faulty, books.set()).prepare();
    if (faulty.callsOf(HostOperation::Lookup) < failingCall) {
      ASSERT_TRUE(prepared.ok()) << prepared.failure().text();
      EXPECT_GT(failingCall, 4);
      break;
    }
    ASSERT_FALSE(prepared.ok());
    ASSERT_NE(prepared.failure().cause, std::nullopt);
    EXPECT_EQ(prepared.failure().cause->errorCode, kIoError);
    EXPECT_EQ(prepared.failure().cause->operation, HostOperation::Lookup);
  }
}

// The in-memory host with links: `inspect` gives a link for each path in
// `links`, and `resolve` follows it.
class LinkingFileSystem : public FileSystemWrapper {
 public:
  explicit LinkingFileSystem(MemoryFileSystem& below) : FileSystemWrapper(below) {}
  std::map<std::string, std::string> links;

  HostResult<PathFacts> inspect(const std::string& path) override {
    if (links.count(path) != 0) return PathFacts{PathKind::SymbolicLink, true};
    return FileSystemWrapper::inspect(path);
  }
  HostResult<std::string> resolve(const std::string& path) override {
    auto link = links.find(path);
    return link == links.end() ? path : link->second;
  }
};

TEST(GenerationPlaceTest, BooksInTheRootDirectoryKeepLinksInsideIt) {
  MemoryFileSystem memory;
  memory.addDirectory("/");
  memory.addDirectory("/.closeout");
  memory.addDirectory("/store");
  LinkingFileSystem host(memory);
  host.links["/.closeout"] = "/store";
  const SetLocation set = SetLocation::of("/ACME.KEY", "/ACME.AGE");
  EXPECT_EQ(set.dataDirectory, "/");
  EXPECT_EQ(set.setDirectory(), "/.closeout/ACME");
  GenerationStatus prepared = SetGenerations(host, set).prepare();
  ASSERT_TRUE(prepared.ok()) << prepared.failure().text();
  EXPECT_EQ(memory.directories().count("/.closeout/ACME"), 1U);
}

TEST(GenerationPlaceTest, BooksNamedWithoutADirectoryAreInTheWorkingDirectory) {
  const SetLocation set = SetLocation::of("ACME.KEY", "ACME.AGE");
  EXPECT_EQ(set.dataDirectory, ".");
  EXPECT_EQ(set.bookPath("ACME.AGE"), "./ACME.AGE");
  EXPECT_EQ(set.generationDirectory(3), "./.closeout/ACME/3");
}

// Every shape of set has a directory of its own: two sets never share one, and
// the set of one file that is another set's KEY file (a base name "ACME.KEY")
// is not the set ACME.
TEST(GenerationPlaceTest, EachShapeOfSetHasADirectoryOfItsOwn) {
  const struct {
    const char* key;
    const char* age;
    const char* directory;
  } cases[] = {
      {"b/ACME.KEY", "b/ACME.AGE", "b/.closeout/ACME"},
      {"b/ACME.KEY", "b/ACME.KEY", "b/.closeout/ACME.KEY"},
      {"b/3DUDF8NL.YB5", "b/3DUDF8NL.YB5", "b/.closeout/3DUDF8NL.YB5"},
      {"b/.KEY", "b/.AGE", "b/.closeout/.KEY"},
      {"b/acme.KEY", "b/acme.AGE", "b/.closeout/acme"},
      {"b/ACME.key", "b/ACME.age", "b/.closeout/ACME.key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.age);
    EXPECT_EQ(SetLocation::of(c.key, c.age).setDirectory(), c.directory);
  }
}

// Another program makes the directory between the look and the make.
class RacingFileSystem : public FileSystemWrapper {
 public:
  RacingFileSystem(MemoryFileSystem& below, std::string path,
                   std::function<void(MemoryFileSystem&)> other)
      : FileSystemWrapper(below), below_(below), path_(std::move(path)), other_(std::move(other)) {}

  HostResult<bool> makeDirectory(const std::string& path) override {
    if (path != path_) return FileSystemWrapper::makeDirectory(path);
    other_(below_);
    return false;  // the name is taken, as the host says when it is
  }

 private:
  MemoryFileSystem& below_;
  std::string path_;
  std::function<void(MemoryFileSystem&)> other_;
};

TEST(GenerationPlaceTest, ADirectoryMadeMeanwhileIsLookedAtAgain) {
  const std::string top = "data/.closeout";
  const struct {
    const char* what;
    void (*other)(MemoryFileSystem&);
    int failingLook;  // 0: none fails
    bool prepared;
  } cases[] = {
      {"a directory", [](MemoryFileSystem& m) { m.addDirectory("data/.closeout"); }, 0, true},
      {"a file", [](MemoryFileSystem& m) { m.put("data/.closeout", {'x'}); }, 0, false},
      {"a directory, the second look failing",
       [](MemoryFileSystem& m) { m.addDirectory("data/.closeout"); }, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem memory;
    memory.addDirectory("data");
    RacingFileSystem racing(memory, top, c.other);
    FaultyFileSystem faulty(racing, Fault{HostOperation::Lookup, c.failingLook, kIoError, false});
    GenerationStatus prepared =
        SetGenerations(faulty, SetLocation::of("data/ACME.KEY", "data/ACME.AGE")).prepare();
    ASSERT_EQ(prepared.ok(), c.prepared);
    if (c.prepared) {
      EXPECT_EQ(memory.directories().count(top + "/ACME"), 1U);
      continue;
    }
    EXPECT_EQ(memory.directories().count(top + "/ACME"), 0U);
    if (c.failingLook != 0) {
      ASSERT_NE(prepared.failure().cause, std::nullopt);
      EXPECT_EQ(prepared.failure().cause->operation, HostOperation::Lookup);
    } else {
      EXPECT_EQ(prepared.failure().text(),
                "keeping generations in " + top + ": it is not a directory");
    }
  }
}

}  // namespace
}  // namespace closeout
