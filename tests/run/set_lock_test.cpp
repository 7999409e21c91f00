// The set's lock as a real close-out takes it: before it opens either file of the
// set, so that books replaced while it waits (a restore, a make --force) are the
// books it closes out; the replaced files are never written through a name they
// no longer have.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/host_file_system.h"
#include "support/close_out_site.h"
#include "support/file_fixture.h"
#include "support/process.h"
#include "support/sweep_books.h"
#include "support/terminal_process.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;

TEST(SetLockTest, BooksReplacedWhileTheRunWaitsForTheLockAreTheBooksItClosesOut) {
  testing::CloseOutSite site;
  const testing::AccountSetBuilder due = testing::sweepBooks();
  const testing::AccountSetBuilder closed = testing::sweepBooksClosedOut();
  // The books as a close-out left them; a restore is about to put back the books
  // from before it.
  site.put(closed);
  site.writeHandOffFiles();
  const fs::path setDirectory = site.books() / ".closeout" / "ACME";
  fs::create_directories(setDirectory);
  fs::permissions(site.books() / ".closeout", fs::perms::owner_all);
  fs::permissions(setDirectory, fs::perms::owner_all);
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  HostResult<LockAttempt> held = host->tryLock((setDirectory / "lock").string());
  ASSERT_TRUE(held.ok() && held.value().lock);

  testing::ChildProcess run(CLOSEOUT_BINARY, {}, site.work(), site.environment(), {});
  ASSERT_TRUE(
      testing::waitUntil([&] { return run.errors().find("waiting for") != std::string::npos; },
                         std::chrono::seconds(20)))
      << "the run never waited for the lock";
  // Both files replaced, each by a rename over its name, as a restore does.
  due.write(site.books(), "NEW");
  fs::rename(site.books() / "NEW.KEY", site.keyPath());
  fs::rename(site.books() / "NEW.AGE", site.agePath());
  held.value().lock.reset();

  const testing::ChildEnd end = run.wait();
  EXPECT_EQ(end.status, 0) << run.errors();
  EXPECT_FALSE(site.korvanRecord().empty());
  EXPECT_EQ(readBytes(site.keyPath()), closed.keyFile()) << "the totals of the books put back";
  EXPECT_EQ(readBytes(site.agePath()), closed.ageFile());
}

}  // namespace
}  // namespace closeout
