// A host file system with the calls every file system must have and nothing
// more (here over files in memory) refuses each of the others, naming the call
// and its path, rather than pretending it was done: the files it serves are
// exactly as they were after every refused call. Only the calls that need
// nothing of the host answer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "host/host_file_system.h"
#include "host/memory_file_system.h"
#include "support/bare_file_system.h"

namespace closeout {
namespace {

template <class T>
std::optional<HostFailure> failureOf(const HostResult<T>& result) {
  // An empty optional means the call succeeded, which the loop counts as a test failure.
  if (result.ok()) return std::nullopt;
  return result.failure();
}
// Takes the calls that return a bare HostStatus with no value, so the rows need not care which of
// the two a call returns.
std::optional<HostFailure> failureOf(const HostStatus& status) {
  if (status.ok()) return std::nullopt;
  return status.failure();
}

TEST(UnsupportedCallsTest, EachIsRefusedAsNotSupported) {
  struct Case {
    const char* name;
    HostOperation operation;
    const char* path;
    std::function<std::optional<HostFailure>(HostFileSystem&)> call;
  };
  const Case cases[] = {
      {"createNew", HostOperation::Create, "A",
       [](HostFileSystem& h) { return failureOf(h.createNew("A")); }},
      {"rename", HostOperation::Rename, "A",
       [](HostFileSystem& h) { return failureOf(h.rename("A", "B")); }},
      {"renameNew", HostOperation::Rename, "A",
       [](HostFileSystem& h) { return failureOf(h.renameNew("A", "B")); }},
      {"exchange", HostOperation::Rename, "A",
       [](HostFileSystem& h) { return failureOf(h.exchange("A", "B")); }},
      {"inspect", HostOperation::Lookup, "A",
       [](HostFileSystem& h) { return failureOf(h.inspect("A")); }},
      {"resolve", HostOperation::Lookup, "A",
       [](HostFileSystem& h) { return failureOf(h.resolve("A")); }},
      {"makeDirectory", HostOperation::MakeDirectory, "A",
       [](HostFileSystem& h) { return failureOf(h.makeDirectory("A")); }},
      {"removeDirectory", HostOperation::Delete, "A",
       [](HostFileSystem& h) { return failureOf(h.removeDirectory("A")); }},
      {"list", HostOperation::List, "A", [](HostFileSystem& h) { return failureOf(h.list("A")); }},
      {"flushDirectory", HostOperation::Flush, "A",
       [](HostFileSystem& h) { return failureOf(h.flushDirectory("A")); }},
      {"copy", HostOperation::Copy, "A -> B",
       [](HostFileSystem& h) { return failureOf(h.copy("A", "B")); }},
      {"room", HostOperation::Measure, "A",
       [](HostFileSystem& h) { return failureOf(h.room("A")); }},
      {"tryLock", HostOperation::Lock, "A",
       [](HostFileSystem& h) { return failureOf(h.tryLock("A")); }},
      {"waitForLock", HostOperation::Lock, "A",
       [](HostFileSystem& h) { return failureOf(h.waitForLock("A")); }},
  };
  MemoryFileSystem memory;
  memory.addDirectory("D");
  memory.put("A", MemoryFileSystem::Bytes{'a'});
  memory.put("B", MemoryFileSystem::Bytes{'b'});
  const auto files = memory.files();
  const auto directories = memory.directories();
  testing::BareFileSystem bare(memory);
  for (const Case& c : cases) {
    const std::optional<HostFailure> failure = c.call(bare);
    ASSERT_TRUE(failure.has_value()) << c.name;
    EXPECT_EQ(failure->operation, c.operation) << c.name;
    EXPECT_EQ(failure->path, c.path) << c.name;
    EXPECT_EQ(failure->errorCode, HostFileSystem::kNotSupported) << c.name;
    EXPECT_EQ(hostFailureText(*failure), "Operation not supported") << c.name;
    EXPECT_EQ(memory.directories(), directories) << c.name;
    ASSERT_EQ(memory.files().size(), files.size()) << c.name;
    EXPECT_EQ(memory.contents("A"), MemoryFileSystem::Bytes{'a'}) << c.name;
    EXPECT_EQ(memory.contents("B"), MemoryFileSystem::Bytes{'b'}) << c.name;
  }
  // Nothing is fixed in place, and there are no links.
  EXPECT_TRUE(bare.checkReplaceable("A").ok());
  HostResult<std::optional<std::string>> target = bare.linkTarget("A");
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(target.value(), std::nullopt);
}

}  // namespace
}  // namespace closeout
