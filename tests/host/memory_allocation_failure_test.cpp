// The in-memory file system out of memory: a call whose allocation fails raises
// std::bad_alloc and leaves every file and directory as it was, so that a sweep
// over a run in memory sees only what the run itself did.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/memory_file_system.h"
#include "support/allocation_failure.h"

namespace closeout {
namespace {

// Flattens the whole file system into one string, so that comparing two strings compares each
// directory, each file name and each byte at once. A directory adds a piece such as "D/s/ ", a
// file one such as "F=ab ".
std::string treeOf(const MemoryFileSystem& memory) {
  std::string tree;
  for (const std::string& directory : memory.directories()) tree += directory + "/ ";
  for (const auto& [path, bytes] : memory.files())
    tree += path + "=" + std::string(bytes->begin(), bytes->end()) + " ";
  return tree;
}

TEST(MemoryAllocationFailureTest, AFailedCallChangesNothing) {
  struct Case {
    const char* name;
    std::function<std::string(MemoryFileSystem&)> call;
  };
  // Gives the operation alone, without path or text; only "renameRefused" needs it, whose target E
  // still holds E/in.
  auto failure = [](const HostFailure& f) { return std::string(hostOperationName(f.operation)); };
  // Each call meets the tree laid out below: G and D/n are free names, F is a file to replace,
  // E/in an empty directory. A bool becomes "1" or "0".
  const Case cases[] = {
      {"create", [](MemoryFileSystem& m) { return std::to_string(m.create("D/n").ok()); }},
      {"createOver", [](MemoryFileSystem& m) { return std::to_string(m.create("F").ok()); }},
      {"createNew", [](MemoryFileSystem& m) { return std::to_string(m.createNew("G").ok()); }},
      {"renameFile", [](MemoryFileSystem& m) { return std::to_string(m.rename("F", "D/y").ok()); }},
      {"renameDirectory",
       [](MemoryFileSystem& m) { return std::to_string(m.rename("D", "E/in").ok()); }},
      {"renameRefused", [&](MemoryFileSystem& m) { return failure(m.rename("D", "E").failure()); }},
      {"exchange", [](MemoryFileSystem& m) { return std::to_string(m.exchange("F", "D").ok()); }},
      {"copy", [](MemoryFileSystem& m) { return std::to_string(m.copy("F", "D/c").ok()); }},
      {"makeDirectory",
       [](MemoryFileSystem& m) { return std::to_string(m.makeDirectory("D/s/t").ok()); }},
      {"removeDirectory",
       [](MemoryFileSystem& m) { return std::to_string(m.removeDirectory("E/in").value()); }},
      {"remove", [](MemoryFileSystem& m) { return std::to_string(m.remove("F").value()); }},
      {"list", [](MemoryFileSystem& m) { return std::to_string(m.list("D").value().size()); }},
      {"tryLock",
       [](MemoryFileSystem& m) {
         return std::to_string(m.tryLock("D/lock").value().lock != nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long allocations = testing::failEachAllocation([&] {
      // Built inside the body, so that each run starts from the same tree. An allocation that
      // fails during the layout leaves the body before the try, and nothing is compared.
      MemoryFileSystem memory;
      memory.addDirectory("D");
      memory.addDirectory("D/s");
      memory.addDirectory("E");
      memory.addDirectory("E/in");
      memory.put("D/x", {'1'});
      memory.put("F", {'a', 'b'});
      const std::string before = treeOf(memory);
      std::string result;
      try {
        result = c.call(memory);
      } catch (const std::bad_alloc&) {
        // The tree is compared while the file system still exists; the exception then goes on to
        // failEachAllocation, which has to see it.
        EXPECT_EQ(treeOf(memory), before);
        throw;
      }
      // A finished call gives its result and its tree: "remove" gives "1: " and a tree without
      // "F=ab ".
      return result + ": " + treeOf(memory);
    });
    // A count of zero would mean that the case had put no allocation to the test.
    EXPECT_GT(allocations, 0);
  }
}

}  // namespace
}  // namespace closeout
