// A new set saved where no set can be: in a directory that is a file, or one the
// host cannot look at. Nothing is written.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "acctset/acctset_support.h"
#include "host/forwarding_file_system.h"
#include "host/memory_file_system.h"
#include "set_files.h"

namespace closeout::testing {
namespace {

// The in-memory host whose isDirectory fails with EIO on one path.
class UnsureOf final : public FileSystemWrapper {
 public:
  UnsureOf(MemoryFileSystem& below, std::string path)
      : FileSystemWrapper(below), path_(std::move(path)) {}
  HostResult<bool> isDirectory(const std::string& path) override {
    if (path == path_) return HostFailure(HostOperation::Lookup, EIO, path);
    return FileSystemWrapper::isDirectory(path);
  }

 private:
  std::string path_;
};

TEST(NewSet, IsSavedOnlyInADirectory) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    MemoryFileSystem memory;
    memory.addDirectory("books");
    memory.put("books/plain", {'x'});
    UnsureOf host(memory, "books/unsure");
    const struct {
      const char* set;
      const char* message;
    } cases[] = {
        {"books/plain/S", "books/plain/S: books/plain is not a directory"},
        {"books/unsure/S", "books/unsure: cannot look up: Input/output error"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.set);
      try {
        (void)acctset::saveSet(host, acctset::setName(c.set), oneAccountSet(), replace);
        ADD_FAILURE() << "saved";
      } catch (const acctset::InputError& failure) {
        EXPECT_STREQ(failure.what(), c.message);
      }
      EXPECT_EQ(memory.files().size(), 1U);
    }
  }
}

}  // namespace
}  // namespace closeout::testing
