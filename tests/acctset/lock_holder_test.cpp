// The set's lock held where the system names no process: an open file
// description lock, which a close-out's query of the lock finds without a
// process id. The close-out waits all the same, saying so without a number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "acctset_support.h"
#include "support/close_out_site.h"
#include "support/file_bytes.h"
#include "support/process.h"
#include "support/sweep_books.h"
#include "support/terminal_process.h"

namespace closeout::testing {
namespace {

namespace fs = std::filesystem;

TEST(LockHolder, ALockOfNoKnownProcessMakesTheCloseOutWaitForAnotherProcess) {
  CloseOutSite site;
  const AccountSetBuilder books = sweepBooks();
  books.write(site.books(), "ACME");
  site.writeHandOffFiles();
  fs::create_directories(site.books() / ".closeout/ACME");
  fs::permissions(site.books() / ".closeout", fs::perms::owner_all);
  fs::permissions(site.books() / ".closeout/ACME", fs::perms::owner_all);
  const std::string lockPath = (site.books() / ".closeout/ACME/lock").string();
  const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);

  ChildProcess waiting(CLOSEOUT_BINARY, {}, site.work(), site.environment(), {});
  const std::string line =
      "closeout: waiting for another process, which holds the set's lock (" + lockPath + ")";
  EXPECT_TRUE(waitUntil([&] { return waiting.errors().find(line) != std::string::npos; },
                        std::chrono::seconds(2)))
      << waiting.errors();
  EXPECT_EQ(readBytes(site.keyPath()), books.keyFile()) << "nothing written while it waits";

  ::close(held);
  EXPECT_EQ(waiting.wait().status, 0) << waiting.errors();
  EXPECT_EQ(readBytes(site.keyPath()), sweepBooksClosedOut().keyFile());
}

}  // namespace
}  // namespace closeout::testing
