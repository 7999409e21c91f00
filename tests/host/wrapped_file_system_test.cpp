// File systems over another one: fault injection sees each call as its
// operation and either fails it, leaving the file system below untouched, or
// passes it on unchanged; the overlay of a preview passes on a failure below.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "host/overlay_file_system.h"

namespace closeout {
namespace {

std::string textOf(const HostFailure& failure) {
  return std::string(hostOperationName(failure.operation)) + " " + failure.path + ": " +
         hostFailureText(failure);
}
template <class T>
std::string textOf(const HostResult<T>& result) {
  return result.ok() ? "ok" : textOf(result.failure());
}
std::string textOf(const HostStatus& status) {
  return status.ok() ? "ok" : textOf(status.failure());
}

// A few files and directories, and everything in them as text.
void lay(MemoryFileSystem& memory) {
  memory.addDirectory("D");
  memory.put("D/x", {'1'});
  memory.put("F", {'a', 'b'});
  memory.put("G", {'c'});
}
std::vector<std::string> treeOf(const MemoryFileSystem& memory) {
  std::vector<std::string> entries(memory.directories().begin(), memory.directories().end());
  for (const auto& [path, bytes] : memory.files())
    entries.push_back(path + "=" + std::string(bytes->begin(), bytes->end()));
  return entries;
}

struct InterceptedCall {
  const char* name;
  HostOperation operation;
  const char* path;  // the path the failure names
  std::function<std::string(HostFileSystem&)> call;
};

const InterceptedCall kCalls[] = {
    {"exists", HostOperation::Lookup, "F", [](HostFileSystem& h) { return textOf(h.exists("F")); }},
    {"identityOf", HostOperation::Lookup, "F",
     [](HostFileSystem& h) { return textOf(h.identityOf("F")); }},
    {"inspect", HostOperation::Lookup, "D",
     [](HostFileSystem& h) { return textOf(h.inspect("D")); }},
    {"resolve", HostOperation::Lookup, "N",
     [](HostFileSystem& h) { return textOf(h.resolve("N")); }},
    {"open", HostOperation::Open, "F",
     [](HostFileSystem& h) { return textOf(h.open("F", FileAccess::ReadWrite)); }},
    {"create", HostOperation::Create, "F", [](HostFileSystem& h) { return textOf(h.create("F")); }},
    {"createOfADirectory", HostOperation::Create, "D",
     [](HostFileSystem& h) { return textOf(h.create("D")); }},
    {"createNew", HostOperation::Create, "H",
     [](HostFileSystem& h) { return textOf(h.createNew("H")); }},
    {"remove", HostOperation::Delete, "F", [](HostFileSystem& h) { return textOf(h.remove("F")); }},
    {"rename", HostOperation::Rename, "F",
     [](HostFileSystem& h) { return textOf(h.rename("F", "G")); }},
    {"renameNew", HostOperation::Rename, "F",
     [](HostFileSystem& h) { return textOf(h.renameNew("F", "G")); }},
    {"exchange", HostOperation::Rename, "F",
     [](HostFileSystem& h) { return textOf(h.exchange("F", "D")); }},
    {"linkNew", HostOperation::Create, "H",
     [](HostFileSystem& h) { return textOf(h.linkNew("F", "H")); }},
    {"makeDirectory", HostOperation::MakeDirectory, "E",
     [](HostFileSystem& h) { return textOf(h.makeDirectory("E")); }},
    {"removeDirectory", HostOperation::Delete, "D",
     [](HostFileSystem& h) { return textOf(h.removeDirectory("D")); }},
    {"list", HostOperation::List, "D", [](HostFileSystem& h) { return textOf(h.list("D")); }},
    {"flushDirectory", HostOperation::Flush, "D",
     [](HostFileSystem& h) { return textOf(h.flushDirectory("D")); }},
    {"copy", HostOperation::Copy, "D/c",
     [](HostFileSystem& h) { return textOf(h.copy("F", "D/c")); }},
    {"room", HostOperation::Measure, "D", [](HostFileSystem& h) { return textOf(h.room("D")); }},
    {"tryLock", HostOperation::Lock, "L", [](HostFileSystem& h) { return textOf(h.tryLock("L")); }},
    {"waitForLock", HostOperation::Lock, "L",
     [](HostFileSystem& h) { return textOf(h.waitForLock("L")); }},
};

// The first call of the fault's operation fails and never reaches the file
// system below; the next one passes and gives what the file system below gives.
TEST(InterceptingFileSystemTest, EachCallIsInterceptedAsItsOperation) {
  for (const InterceptedCall& c : kCalls) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    lay(memory);
    const std::vector<std::string> before = treeOf(memory);
    FaultyFileSystem faulty(memory, Fault{c.operation, 1, EIO, false});
    EXPECT_EQ(c.call(faulty),
              std::string(hostOperationName(c.operation)) + " " + c.path + ": Input/output error");
    EXPECT_EQ(treeOf(memory), before);
    EXPECT_EQ(faulty.callsOf(c.operation), 1);

    MemoryFileSystem direct;
    lay(direct);
    const std::string expected = c.call(direct);
    EXPECT_EQ(c.call(faulty), expected);
    EXPECT_EQ(treeOf(memory), treeOf(direct));
  }
}

// A fault with a path counts only the calls on that path, or under it when the
// path ends in '*'; several faults count each on its own.
TEST(InterceptingFileSystemTest, AFaultsPathChoosesTheCallsItCounts) {
  MemoryFileSystem memory;
  memory.addDirectory("/d");
  for (const char* name : {"/d/a.KEY", "/d/a.AGE", "/d/b.KEY", "/e"}) memory.put(name, {});
  const auto lookups = [](HostFileSystem& host) {
    std::string outcome;
    for (const char* name : {"/d/a.KEY", "/d/a.AGE", "/d/b.KEY", "/e", "/d/a.KEY", "/d/b.KEY"}) {
      outcome += host.exists(name).ok() ? "." : "x";
    }
    return outcome;
  };
  const struct {
    const char* name;
    std::vector<Fault> faults;
    const char* outcome;  // each look-up in turn: "." done, "x" failed
  } cases[] = {
      {"exact path, second call",
       {Fault{HostOperation::Lookup, 2, EIO, false, "/d/b.KEY"}},
       ".....x"},
      {"prefix, third call on", {Fault{HostOperation::Lookup, 3, EIO, true, "/d/a*"}}, "....x."},
      {"prefix, first call", {Fault{HostOperation::Lookup, 1, EIO, false, "/d/*"}}, "x....."},
      {"another operation", {Fault{HostOperation::Open, 1, EIO, true, "/d/*"}}, "......"},
      {"two faults",
       {Fault{HostOperation::Lookup, 1, EIO, false, "/e"},
        Fault{HostOperation::Lookup, 2, EIO, false, "/d/a.KEY"}},
       "...xx."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem faulty(memory, c.faults);
    EXPECT_EQ(lookups(faulty), c.outcome);
    EXPECT_EQ(faulty.callsOf(HostOperation::Lookup), 6);
  }
}

// A look-up that fails below fails in the overlay as well, even for a file the
// overlay made: whether the name is taken below is not known.
TEST(OverlayFileSystemTest, AFailedLookUpBelowIsTheOverlaysFailure) {
  MemoryFileSystem memory;
  FaultyFileSystem faulty(memory, Fault{HostOperation::Lookup, 1, EIO, true});
  OverlayFileSystem overlay(faulty);
  ASSERT_TRUE(overlay.create("N").ok());
  EXPECT_EQ(textOf(overlay.identityOf("N")), "look up N: Input/output error");
  EXPECT_FALSE(memory.has("N"));
}

// A file below keeps its identity through the overlay until it is deleted there;
// a file the overlay made has one of its own.
TEST(OverlayFileSystemTest, IdentitiesOfFilesBelowAndOfItsOwn) {
  MemoryFileSystem memory;
  memory.put("B", {'b'});
  OverlayFileSystem overlay(memory);
  HostResult<std::optional<FileIdentity>> below = memory.identityOf("B");
  ASSERT_TRUE(below.ok() && below.value());
  HostResult<std::optional<FileIdentity>> through = overlay.identityOf("B");
  ASSERT_TRUE(through.ok());
  EXPECT_EQ(through.value(), below.value());

  ASSERT_TRUE(overlay.create("N").ok());
  HostResult<std::optional<FileIdentity>> own = overlay.identityOf("N");
  ASSERT_TRUE(own.ok() && own.value());
  EXPECT_NE(*own.value(), *below.value());
  EXPECT_EQ(overlay.identityOf("N").value(), own.value());

  ASSERT_TRUE(overlay.remove("B").value());
  EXPECT_EQ(overlay.identityOf("B").value(), std::nullopt);
  EXPECT_TRUE(memory.has("B"));
}

}  // namespace
}  // namespace closeout
