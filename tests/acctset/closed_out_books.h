// The sweep's books in memory as /data/ACME, saved as generation 1 and then
// closed out (generation 1 committed): what acctset restore starts from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "books/generations.h"
#include "commands/generation_commands.h"
#include "host/memory_file_system.h"
#include "support/sweep_books.h"

namespace closeout::testing {

inline constexpr std::int64_t kClosedOutAt = 1798162207;
inline const std::string kBooksKey = "/data/ACME.KEY";
inline const std::string kBooksAge = "/data/ACME.AGE";

// Saves what the books at keyPath and agePath hold as generation 1, that of a
// close-out from period 2 (due) to 3, committed.
inline void saveClosedOutGeneration(MemoryFileSystem& memory, const std::string& keyPath,
                                    const std::string& agePath) {
  SetGenerations generations(memory, SetLocation::of(keyPath, agePath));
  EXPECT_TRUE(generations.prepare().ok());
  GenerationRecord record;
  record.savedAt = kClosedOutAt;
  record.before = {2, 'U'};
  record.after = {3, 'I'};
  EXPECT_TRUE(generations.save(record).ok());
  EXPECT_TRUE(generations.markCommitted(1).ok());
}

struct ClosedOutBooks {
  MemoryFileSystem memory;
  Bytes key = sweepBooks().keyFile();
  Bytes age = sweepBooks().ageFile();
  Bytes keyAfter = sweepBooksClosedOut().keyFile();
  Bytes ageAfter = sweepBooksClosedOut().ageFile();
  std::string keyPath;
  std::string agePath;

  // The books as DIRECTORY/ACME, "/data" or deeper.
  explicit ClosedOutBooks(const std::string& directory = "/data")
      : keyPath(directory + "/ACME.KEY"), agePath(directory + "/ACME.AGE") {
    memory.addDirectory("/");
    for (std::size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
      memory.addDirectory(directory.substr(0, end));
      if (end == std::string::npos) break;
    }
    memory.put(keyPath, key);
    memory.put(agePath, age);
    saveClosedOutGeneration(memory, keyPath, agePath);
    memory.put(keyPath, keyAfter);
    memory.put(agePath, ageAfter);
  }

  bool hold(const Bytes& keyFile, const Bytes& ageFile) const {
    return memory.contents(keyPath) == keyFile && memory.contents(agePath) == ageFile;
  }
};

// Books with four generations: 1 from a close-out, committed; 2 saved by
// restoring 1; 3 whose record is damaged; 4 from a close-out that stopped after
// writing the KEY file, not committed, which is what the books then hold.
struct BooksWithFourGenerations : ClosedOutBooks {
  BooksWithFourGenerations() {
    EXPECT_EQ(
        acctset::restoreGeneration(memory, acctset::setName("/data/ACME"), {}, kClosedOutAt + 1).saved,
        2);
    SetGenerations generations(memory, SetLocation::of(kBooksKey, kBooksAge));
    GenerationRecord record;
    record.before = {2, 'U'};
    record.after = {3, 'I'};
    for (const std::int64_t savedAt : {kClosedOutAt + 2, kClosedOutAt + 3}) {
      record.savedAt = savedAt;
      EXPECT_TRUE(generations.save(record).ok());
    }
    memory.put("/data/.closeout/ACME/3/GENERATION", {'n', 'o'});
    memory.put(kBooksKey, keyAfter);
  }
};

}  // namespace closeout::testing
