// Generations that are damaged, and books that are no set, on real files with the
// real programs: the listing shows every generation, each damaged one with what
// is wrong with it, and never fails for one of them; a forced restore of a sound
// generation puts the books back even when a book file is missing, longer than an
// account file holds or damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "acctset_support.h"
#include "books/generations.h"
#include "host/host_file_system.h"
#include "support/account_set.h"
#include "support/close_out_site.h"
#include "support/file_bytes.h"
#include "support/sweep_books.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;
using testing::AcctsetResult;
using testing::Bytes;
using testing::readBytes;
using testing::runAcctset;

class DamagedGenerations : public ::testing::Test {
 protected:
  DamagedGenerations() { books.write(site.books(), "ACME"); }

  std::string set() const { return (site.books() / "ACME").string(); }
  fs::path generation(int number) const {
    return site.books() / ".closeout" / "ACME" / std::to_string(number);
  }

  // A close-out of the books before it, FILENAME written afresh.
  void closeOut() {
    books.write(site.books(), "ACME");
    site.writeHandOffFiles();
    ASSERT_EQ(site.run().status, 0);
  }

  // The listing's line for generation N.
  static std::string lineOf(const std::string& listing, int number) {
    const std::string start = std::to_string(number) + "  ";
    for (std::size_t at = 0; at < listing.size();) {
      const std::size_t end = listing.find('\n', at);
      std::string line = listing.substr(at, end - at);
      if (line.rfind(start, 0) == 0) return line;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return "";
  }

  testing::CloseOutSite site;
  const testing::AccountSetBuilder books = testing::sweepBooks();
};

TEST_F(DamagedGenerations, EveryGenerationIsListedAndEachDamagedOneSaysWhatIsWrong) {
  for (int round = 0; round < 4; ++round) closeOut();
  fs::remove(generation(1) / "ACME.KEY");
  Bytes flipped = readBytes(generation(2) / "ACME.AGE");
  flipped[200] ^= 0x01;
  testing::writeBytes(generation(2) / "ACME.AGE", flipped);
  Bytes cut = readBytes(generation(3) / "ACME.KEY");
  cut.pop_back();
  testing::writeBytes(generation(3) / "ACME.KEY", cut);

  const AcctsetResult listed = runAcctset({"generations", set()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(lineOf(listed.out, 1),
            "1  damaged: " + (generation(1) / "ACME.KEY").string() + ": there is no such file");
  // A digest that does not match is damage, not a change of the books.
  EXPECT_EQ(lineOf(listed.out, 2), "2  damaged: " + (generation(2) / "ACME.AGE").string() +
                                       ": its digest is not the one its record gives");
  EXPECT_EQ(lineOf(listed.out, 3), "3  damaged: " + (generation(3) / "ACME.KEY").string() + ": " +
                                       std::to_string(cut.size()) +
                                       " bytes where its record gives " +
                                       std::to_string(cut.size() + 1));
  const std::string newest = lineOf(listed.out, 4);
  EXPECT_NE(newest.find("  close-out  period 2 flag U -> period 3 flag I  committed  the books "
                        "hold what it left"),
            std::string::npos)
      << listed.out;
}

// The books as something a forced restore must put right: the generation of the
// close-out is sound, so it goes back whatever the books hold.
TEST_F(DamagedGenerations, AForcedRestorePutsASoundGenerationBackOverBooksThatAreNoSet) {
  const struct Case {
    const char* what;
    void (*spoil)(const testing::CloseOutSite&);
    bool kept;  // whether the books it replaces are kept as a generation
  } cases[] = {
      {"the KEY file missing", [](const testing::CloseOutSite& s) { fs::remove(s.keyPath()); },
       false},
      {"the AGE file missing", [](const testing::CloseOutSite& s) { fs::remove(s.agePath()); },
       false},
      // One byte more than 32767 records of 96 bytes and a block; sparse.
      {"the AGE file longer than an account file holds",
       [](const testing::CloseOutSite& s) { fs::resize_file(s.agePath(), 32767 * 96 + 128 + 1); },
       false},
      {"the KEY file of garbage",
       [](const testing::CloseOutSite& s) {
         testing::writeBytes(s.keyPath(), Bytes(std::size_t{57} * 3, 0xff));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(site.books() / ".closeout");
    closeOut();
    c.spoil(site);
    const AcctsetResult restored = runAcctset({"restore", "--force", set(), "1"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(readBytes(site.keyPath()), books.keyFile());
    EXPECT_EQ(readBytes(site.agePath()), books.ageFile());
    EXPECT_EQ(fs::exists(generation(2)), c.kept);
    EXPECT_EQ(restored.err.find("are not kept as a generation") != std::string::npos, !c.kept)
        << restored.err;
  }
}

// A set whose KEY and AGE are one file (a name with a dot of its own) keeps its
// generations by the file's whole name; restore, given the file's path, puts
// the generation back byte for byte and keeps what it replaced.
TEST_F(DamagedGenerations, ASetOfOneFileIsRestoredByItsPath) {
  const fs::path one = site.books() / "3DUDF8NL.YB5";
  const Bytes before = books.ageFile();
  testing::writeBytes(one, before);
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  SetGenerations generations(*host, SetLocation::of(one.string(), one.string()));
  ASSERT_TRUE(generations.prepare().ok());
  GenerationRecord record;
  record.savedAt = 1798162207;
  record.before = {2, 'U'};
  record.after = {3, 'I'};
  ASSERT_TRUE(generations.save(record).ok());
  ASSERT_TRUE(fs::exists(site.books() / ".closeout/3DUDF8NL.YB5/1/3DUDF8NL.YB5"));
  Bytes changed = before;
  changed[150] ^= 0x20;
  testing::writeBytes(one, changed);

  const AcctsetResult restored = runAcctset({"restore", "--force", one.string(), "1"});
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(readBytes(one), before);
  EXPECT_EQ(readBytes(site.books() / ".closeout/3DUDF8NL.YB5/2/3DUDF8NL.YB5"), changed);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(site.books())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".closeout", "3DUDF8NL.YB5", "ACME.AGE", "ACME.KEY"}));
}

}  // namespace
}  // namespace closeout
