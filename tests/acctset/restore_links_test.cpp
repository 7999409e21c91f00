// acctset restore of a set whose KEY and AGE names are two hard links of one
// file, stopped before each of its host calls in turn as a kill would stop it:
// once the next command has settled what it left, both names still give one
// file, holding either the books before the restore or the generation, and a
// restore let run to its end puts the generation back under both names.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "closed_out_books.h"
#include "commands/generation_commands.h"
#include "host/memory_file_system.h"
#include "set_lock.h"
#include "support/case_names.h"
#include "support/tracing_file_system.h"

namespace closeout::testing {
namespace {

const acctset::SetName kSet = acctset::setName("/data/ACME");
const std::string kRecord = "/data/.closeout/ACME/replacing";

// One file under both names, saved as generation 1 (committed) holding `before`,
// then holding `after`.
struct LinkedBooks {
  MemoryFileSystem memory;
  Bytes before = sweepBooks().ageFile();
  Bytes after = sweepBooksClosedOut().ageFile();

  LinkedBooks() {
    memory.addDirectory("/");
    memory.addDirectory("/data");
    link(before);
    saveClosedOutGeneration(memory, kBooksKey, kBooksAge);
    link(after);
  }

  void link(const Bytes& bytes) {
    (void)memory.remove(kBooksAge);
    memory.put(kBooksKey, bytes);
    EXPECT_TRUE(memory.linkNew(kBooksKey, kBooksAge).ok());
  }

  bool oneFile() {
    HostResult<std::optional<FileIdentity>> key = memory.identityOf(kBooksKey);
    HostResult<std::optional<FileIdentity>> age = memory.identityOf(kBooksAge);
    return key.ok() && age.ok() && key.value() && key.value() == age.value();
  }
};

TEST(RestoreOfHardLinks, AStopAtAnyCallLeavesBothNamesOneFileOfOneState) {
  int stopAt = 1;
  for (;; ++stopAt) {
    SCOPED_TRACE("stopped before call " + std::to_string(stopAt));
    ASSERT_LT(stopAt, 1000) << "the restore never got through";
    LinkedBooks books;
    TracingFileSystem tracing(books.memory, stopAt);
    try {
      (void)acctset::restoreGeneration(tracing, kSet, {std::nullopt, true, 4}, kClosedOutAt);
    } catch (const RunStopped&) {
    }
    // The next command settles a replacement stopped part way.
    (void)acctset::settleSet(books.memory, kSet);
    EXPECT_FALSE(books.memory.has(kRecord));
    EXPECT_TRUE(books.oneFile()) << "the two names were parted";
    const std::optional<Bytes> held = books.memory.contents(kBooksKey);
    EXPECT_TRUE(held == books.before || held == books.after);
    if (!tracing.stopped()) {
      EXPECT_EQ(held, books.before);
      // The AGE name was given as a second name of the KEY file's copy.
      bool linked = false;
      for (const HostCall& call : tracing.trace()) {
        linked = linked || (call.operation == HostOperation::Create &&
                            call.path.starts_with(kBooksAge + ".tmp-"));
      }
      EXPECT_TRUE(linked);
      break;
    }
  }
  EXPECT_GT(stopAt, 20);
}

struct LinkRefusal {
  const char* label;
  // Makes the books' names what the case needs, after generation 1 was saved.
  void (*lay)(MemoryFileSystem& memory);
  std::string message;
};

void PrintTo(const LinkRefusal& c, std::ostream* out) { *out << c.label; }

class RestoreOfLinks : public ::testing::TestWithParam<LinkRefusal> {};

// A restore that cannot keep the books' links is refused, forced, before it
// makes anything: the books and their generations stay as they are.
TEST_P(RestoreOfLinks, ThatCannotBeKeptIsRefusedAndChangesNothing) {
  ClosedOutBooks books;
  GetParam().lay(books.memory);
  const auto before = books.memory.files();
  try {
    (void)acctset::restoreGeneration(books.memory, kSet, {std::nullopt, true, 4}, kClosedOutAt);
    ADD_FAILURE() << "restored";
  } catch (const acctset::Refusal& refusal) {
    EXPECT_EQ(refusal.what(), GetParam().message);
  }
  EXPECT_EQ(books.memory.files().size(), before.size());
  for (const auto& [path, bytes] : before) {
    EXPECT_EQ(books.memory.contents(path), *bytes) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RestoreOfLinks,
    ::testing::Values(
        LinkRefusal{"TwoNamesOutsideTheSet",
                    [](MemoryFileSystem& memory) {
                      memory.addDirectory("/elsewhere");
                      EXPECT_TRUE(memory.linkNew(kBooksKey, "/elsewhere/A").ok());
                      EXPECT_TRUE(memory.linkNew(kBooksKey, "/elsewhere/B").ok());
                    },
                    "/data/ACME.KEY has 3 hard links, 2 of them names outside the set, which a "
                    "restore would leave holding the books as they are: remove those names (or "
                    "make them symbolic links to /data/ACME.KEY) and restore again; nothing was "
                    "restored"},
        // Two files when saved, two names of one file since.
        LinkRefusal{"BooksLinkedSinceTheGenerationOfTwoFiles",
                    [](MemoryFileSystem& memory) {
                      EXPECT_TRUE(memory.remove(kBooksAge).ok());
                      EXPECT_TRUE(memory.linkNew(kBooksKey, kBooksAge).ok());
                    },
                    "/data/ACME.KEY and /data/ACME.AGE are one file (two hard links), and "
                    "generation 1 holds two different files, which would part them: make "
                    "/data/ACME.AGE a file of its own (cp) and restore again; nothing was "
                    "restored"}),
    support::ByLabel());

}  // namespace
}  // namespace closeout::testing
