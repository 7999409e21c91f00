// Where the host stands in the way of the owner checks: a directory of the
// generations, or the set's lock, that cannot be given the books' owner for a
// failure other than a refusal (a user who may not give files away is no fault);
// a directory of another user whose books cannot be looked at, or are gone; and
// names in the set's directory that are no directory at all. The in-memory host
// answers for owners and links on cue.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>

#include "books/generations.h"
#include "host/forwarding_file_system.h"
#include "host/memory_file_system.h"

namespace closeout {
namespace {

const SetLocation kSet = SetLocation::of("data/ACME.KEY", "data/ACME.AGE");

// The in-memory host with owners: `facts` replaces what inspect tells of a path,
// `links` are followed by resolve, the failing looks fail with their errno, and
// giveOwnerOf fails with `giveError` (0: it succeeds).
class OwningFileSystem : public FileSystemWrapper {
 public:
  explicit OwningFileSystem(MemoryFileSystem& below) : FileSystemWrapper(below) {}
  std::map<std::string, PathFacts> facts;
  std::map<std::string, int> failingLooks;     // inspect fails with the errno
  std::map<std::string, int> failingResolves;  // resolve fails with the errno
  std::map<std::string, std::string> links;
  int giveError = 0;

  HostResult<PathFacts> inspect(const std::string& path) override {
    if (auto failing = failingLooks.find(path); failing != failingLooks.end()) {
      return HostFailure(HostOperation::Lookup, failing->second, path);
    }
    if (auto found = facts.find(path); found != facts.end()) return found->second;
    return FileSystemWrapper::inspect(path);
  }
  HostResult<std::string> resolve(const std::string& path) override {
    if (auto failing = failingResolves.find(path); failing != failingResolves.end()) {
      return HostFailure(HostOperation::Lookup, failing->second, path);
    }
    auto link = links.find(path);
    return link == links.end() ? FileSystemWrapper::resolve(path) : link->second;
  }
  HostResult<bool> giveOwnerOf(const std::string& like, const std::string& path) override {
    (void)like;
    if (giveError != 0) return HostFailure(HostOperation::Create, giveError, path);
    return true;
  }
};

struct GivingCase {
  const char* name;
  int giveError;
  std::string problem;  // "" when the step stands
};

void PrintTo(const GivingCase& c, std::ostream* out) { *out << c.name; }

std::string caseName(const ::testing::TestParamInfo<GivingCase>& info) { return info.param.name; }

const GivingCase kGivingCases[] = {
    {"Given", 0, ""},
    // Only root may give a file away; anyone else keeps what they make.
    {"RefusedToAUser", EPERM, ""},
    {"RefusedAsNotPermitted", EACCES, ""},
    {"FailingDisk", EIO, "(%): create: Input/output error"},
    {"FullDisk", ENOSPC, "(%): create: No space left on device"},
};

// The problem text with each '%' the path the host failed on.
std::string expected(const std::string& doing, std::string problem, const std::string& path) {
  for (std::size_t at = problem.find('%'); at != std::string::npos; at = problem.find('%')) {
    problem.replace(at, 1, path);
  }
  return doing + ": " + problem;
}

class GivingTheOwnerTest : public ::testing::TestWithParam<GivingCase> {
 protected:
  MemoryFileSystem memory;
  OwningFileSystem host{memory};

  void SetUp() override {
    memory.addDirectory("data");
    memory.put("data/ACME.KEY", {'k'});
    memory.put("data/ACME.AGE", {'a'});
  }
};

TEST_P(GivingTheOwnerTest, ADirectoryMadeForTheGenerations) {
  host.giveError = GetParam().giveError;
  GenerationStatus prepared = SetGenerations(host, kSet).prepare();
  // .closeout is made first; a failure to give it away stops before the set's own.
  EXPECT_EQ(memory.directories().count("data/.closeout"), 1U);
  if (GetParam().problem.empty()) {
    ASSERT_TRUE(prepared.ok()) << prepared.failure().text();
    EXPECT_EQ(memory.directories().count("data/.closeout/ACME"), 1U);
    return;
  }
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.failure().text(), expected("keeping generations in data/.closeout",
                                                GetParam().problem, "data/.closeout"));
  EXPECT_EQ(memory.directories().count("data/.closeout/ACME"), 0U);
}

TEST_P(GivingTheOwnerTest, TheLockTakenAtOnceOrWaitedFor) {
  memory.addDirectory("data/.closeout");
  memory.addDirectory("data/.closeout/ACME");
  const std::string lock = "data/.closeout/ACME/lock";
  host.giveError = GetParam().giveError;
  for (const bool waiting : {false, true}) {
    SCOPED_TRACE(waiting);
    SetGenerations generations(host, kSet);
    std::optional<GenerationProblem> problem;
    bool held = false;
    if (waiting) {
      GenerationResult<std::unique_ptr<HostLock>> taken =
          generations.waitForLock(LockHolder::CloseOut);
      if (taken.ok())
        held = taken.value() != nullptr;
      else
        problem = taken.failure();
    } else {
      GenerationResult<SetLockAttempt> taken = generations.tryLock(LockHolder::CloseOut);
      if (taken.ok())
        held = taken.value().lock != nullptr;
      else
        problem = taken.failure();
    }
    if (GetParam().problem.empty()) {
      EXPECT_FALSE(problem.has_value()) << problem->text();
      EXPECT_TRUE(held);
      continue;
    }
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->text(), expected("locking " + lock, GetParam().problem, lock));
    // A lock not given away is not kept: the next attempt finds the set free.
    GenerationResult<SetLockAttempt> again =
        SetGenerations(memory, kSet).tryLock(LockHolder::Acctset);
    ASSERT_TRUE(again.ok()) << again.failure().text();
    EXPECT_NE(again.value().lock, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Host, GivingTheOwnerTest, ::testing::ValuesIn(kGivingCases), caseName);

constexpr std::int64_t kBooksOwner = 1000;
constexpr std::int64_t kStranger = 2000;

struct ForeignCase {
  const char* name;
  void (*plant)(OwningFileSystem&);
  std::string problem;  // "" when the directory may keep generations
};

void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.name; }

std::string foreignName(const ::testing::TestParamInfo<ForeignCase>& info) {
  return info.param.name;
}

const PathFacts kBooksOwnersDirectory{PathKind::Directory, false, kBooksOwner, false};

const ForeignCase kForeignCases[] = {
    {"TheBooksOwners",
     [](OwningFileSystem& h) {
       h.facts["data/ACME.KEY"] = {PathKind::File, false, kBooksOwner, false};
     },
     ""},
    {"AStrangers",
     [](OwningFileSystem& h) {
       h.facts["data/ACME.KEY"] = {PathKind::File, false, kStranger, false};
     },
     "it is a directory of another user"},
    // With no books to own it, no user but the running one is trusted.
    {"WithTheBooksGone",
     [](OwningFileSystem& h) {
       h.facts["data/ACME.KEY"] = {PathKind::None, false, -1, false};
     },
     "it is a directory of another user"},
    {"WithTheBooksUnreadable", [](OwningFileSystem& h) { h.failingLooks["data/ACME.KEY"] = EIO; },
     "(data/ACME.KEY): look up: Input/output error"},
    // A KEY that is a link is owned as what it leads to.
    {"TheOwnersOfTheFileTheKeyLeadsTo",
     [](OwningFileSystem& h) {
       h.facts["data/ACME.KEY"] = {PathKind::SymbolicLink, true, 0, false};
       h.links["data/ACME.KEY"] = "data/store/ACME.KEY";
       h.facts["data/store/ACME.KEY"] = {PathKind::File, false, kBooksOwner, false};
     },
     ""},
    {"AStrangersWhenTheKeyLeadsToAStrangersFile",
     [](OwningFileSystem& h) {
       h.facts["data/ACME.KEY"] = {PathKind::SymbolicLink, false, kBooksOwner, false};
       h.links["data/ACME.KEY"] = "data/store/ACME.KEY";
       h.facts["data/store/ACME.KEY"] = {PathKind::File, false, kStranger, false};
     },
     "it is a directory of another user"},
    {"WithAKeyLinkThatCannotBeFollowed",
     [](OwningFileSystem& h) {
       h.facts["data/ACME.KEY"] = {PathKind::SymbolicLink, true, 0, false};
       h.failingResolves["data/ACME.KEY"] = ELOOP;
     },
     "(data/ACME.KEY): look up: Too many levels of symbolic links"},
};

class ForeignDirectoryTest : public ::testing::TestWithParam<ForeignCase> {};

// A .closeout of another user is trusted only when that user owns the books.
TEST_P(ForeignDirectoryTest, IsTrustedOnlyAsTheBooksOwners) {
  MemoryFileSystem memory;
  memory.addDirectory("data");
  memory.addDirectory("data/.closeout");
  memory.put("data/ACME.KEY", {'k'});
  OwningFileSystem host(memory);
  host.facts["data/.closeout"] = kBooksOwnersDirectory;
  GetParam().plant(host);
  GenerationStatus looked = SetGenerations(host, kSet).lookAtPlace();
  GenerationStatus prepared = SetGenerations(host, kSet).prepare();
  if (GetParam().problem.empty()) {
    EXPECT_TRUE(looked.ok()) << looked.failure().text();
    ASSERT_TRUE(prepared.ok()) << prepared.failure().text();
    EXPECT_EQ(memory.directories().count("data/.closeout/ACME"), 1U);
    return;
  }
  const std::string text = "keeping generations in data/.closeout: " + GetParam().problem;
  ASSERT_FALSE(looked.ok());
  EXPECT_EQ(looked.failure().text(), text);
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.failure().text(), text);
  // Nothing made in a directory not trusted.
  EXPECT_EQ(memory.directories().count("data/.closeout/ACME"), 0U);
}

INSTANTIATE_TEST_SUITE_P(Host, ForeignDirectoryTest, ::testing::ValuesIn(kForeignCases),
                         foreignName);

// Names of generations that are no directory (a device, a file, one gone between
// the listing and the look) are damaged generations, which the listing tells:
// they do not stop the place from being used. A directory among them is judged.
TEST(GenerationNamesTest, WhatIsNoDirectoryIsLeftToTheListing) {
  MemoryFileSystem memory;
  memory.addDirectory("data");
  memory.addDirectory("data/.closeout");
  memory.addDirectory("data/.closeout/ACME");
  memory.put("data/ACME.KEY", {'k'});
  for (const char* name : {"1", "2", "3"})
    memory.put(std::string("data/.closeout/ACME/") + name, {'x'});
  memory.addDirectory("data/.closeout/ACME/4");
  OwningFileSystem host(memory);
  host.facts["data/.closeout/ACME/1"] = {PathKind::Other, true, 0, true};
  host.facts["data/.closeout/ACME/2"] = {PathKind::None, false, -1, false};
  host.facts["data/.closeout/ACME/3"] = {PathKind::File, true, 0, true};
  GenerationStatus looked = SetGenerations(host, kSet).lookAtPlace();
  EXPECT_TRUE(looked.ok()) << looked.failure().text();
  host.facts["data/.closeout/ACME/4"] = {PathKind::Directory, true, 0, true};
  looked = SetGenerations(host, kSet).lookAtPlace();
  ASSERT_FALSE(looked.ok());
  EXPECT_EQ(looked.failure().text(),
            "keeping generations in data/.closeout/ACME/4: users other than its owner may write "
            "to it");
}

}  // namespace
}  // namespace closeout
