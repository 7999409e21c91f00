// A pair replacement that keeps its record, stopped dead before each call that
// changes a name, then settled by whoever comes next: both names give the new
// files or both the old ones, never one of each; the record is gone once
// settled; and a record that is damaged or books changed by hand leave
// everything as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "books/file_pair.h"
#include "host/faulty_file_system.h"
#include "host/forwarding_file_system.h"
#include "host/memory_file_system.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace closeout::testing {
namespace {

using Bytes = MemoryFileSystem::Bytes;

// The four contents differ from one another, so a file that received the wrong half's bytes shows
// up as '?' in stateOf and does not pass for old or new.
const Bytes kOldKey{'k'};
const Bytes kOldAge{'a'};
const Bytes kNewKey{'K', 'K'};
const Bytes kNewAge{'A', 'A'};
const std::string kRecord = "set/replacing";

// Thrown where the process would have ended. It has no base class, so a handler for std::exception
// between the wrapper and the test does not swallow it. Unlike a real death, the unwinding still
// runs destructors.
struct Killed {};

// The process ends at its n-th call that changes a name: the call is not made.
class KilledAtCall : public FileSystemWrapper {
 public:
  // `n` counts from 1. When the code under test makes fewer than `n` counted calls, nothing is
  // thrown and the run goes through to its end.
  KilledAtCall(HostFileSystem& target, int n) : FileSystemWrapper(target), left_(n) {}

  // The tick comes before the call is passed on, here and in the overrides below, so at the throw
  // the target holds the effect of the first n - 1 counted calls. Operations not overridden here
  // are not counted.
  HostResult<std::unique_ptr<HostFile>> createNew(const std::string& path) override {
    tick();
    return FileSystemWrapper::createNew(path);
  }
  HostResult<bool> remove(const std::string& path) override {
    tick();
    return FileSystemWrapper::remove(path);
  }
  HostStatus renameNew(const std::string& from, const std::string& to) override {
    tick();
    return FileSystemWrapper::renameNew(from, to);
  }
  HostStatus exchange(const std::string& first, const std::string& second) override {
    tick();
    return FileSystemWrapper::exchange(first, second);
  }
  // A flush changes no name itself, but counting it adds the stops that fall between a change of
  // name and the flush after it.
  HostStatus flushDirectory(const std::string& path) override {
    tick();
    return FileSystemWrapper::flushDirectory(path);
  }

 private:
  // With left_ at 1 the first call throws. After the throw the count goes on to -1 and below, so
  // calls made by cleanup during the unwinding are passed on and do not throw a second time.
  void tick() {
    if (--left_ == 0) throw Killed{};
  }
  int left_;
};

// 'n' new, 'o' old, '-' none, '?' anything else.
char stateOf(const MemoryFileSystem& memory, const std::string& path, const Bytes& oldBytes,
             const Bytes& newBytes) {
  // A '?' matches neither side of the sweep's check, so half-written or foreign bytes fail it. A
  // missing file is '-', which counts as the old state where there was no old file.
  if (!memory.has(path)) return '-';
  if (memory.contents(path) == newBytes) return 'n';
  return memory.contents(path) == oldBytes ? 'o' : '?';
}

// keyThere and ageThere say which old files exist before the run; replace is handed on to
// replaceFilePair as it is.
struct SweepCase {
  const char* name;
  bool keyThere;
  bool ageThere;
  bool replace;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class KilledReplacement : public ::testing::TestWithParam<SweepCase> {};

// Stops at call 1, then 2, and so on, each time on a freshly built file system, until a run is no
// longer stopped. The number of calls therefore need not be known here, and a call added to the
// replacement is swept too.
TEST_P(KilledReplacement, IsSettledBothNewOrBothOld) {
  const SweepCase& c = GetParam();
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n));
    // Ends the sweep with a failure if the replacement keeps reaching its n-th call, where the
    // loop would otherwise have no end.
    ASSERT_LT(n, 50);
    MemoryFileSystem memory;
    memory.addDirectory("set");
    if (c.keyThere) memory.put("S.KEY", kOldKey);
    if (c.ageThere) memory.put("S.AGE", kOldAge);
    memory.put("S.KEY.new-1", kNewKey);
    memory.put("S.AGE.new-1", kNewAge);
    KilledAtCall host(memory, n);
    bool killed = false;
    try {
      const PairOutcome outcome = replaceFilePair(
          host, {"S.KEY.new-1", "S.KEY"}, {"S.AGE.new-1", "S.AGE"}, c.replace, kRecord, "p");
      // A run that was not stopped must succeed, so a stop turned into an ordinary failure along
      // the way is noticed here.
      EXPECT_TRUE(outcome.ok());
    } catch (const Killed&) {
      killed = true;
    }

    // Settling works on the memory directly, not through the wrapper, so it is not stopped itself.
    // An empty result means that there was no record to settle, as after a stop before the record
    // was named or after a full run.
    const std::optional<PairRecoveryOutcome> settled = finishPairReplacement(memory, kRecord);
    const char key = stateOf(memory, "S.KEY", kOldKey, kNewKey);
    const char age = stateOf(memory, "S.AGE", kOldAge, kNewAge);
    const char keyBefore = c.keyThere ? 'o' : '-';
    const char ageBefore = c.ageThere ? 'o' : '-';
    // In BothReplaced, a stop between the two exchanges leaves "no" before settling; afterwards
    // only "nn" or "oo" passes. In KeyReplacedAgeNew the old state is "o-", so an AGE file left
    // beside an old KEY fails.
    EXPECT_TRUE((key == 'n' && age == 'n') || (key == keyBefore && age == ageBefore)) << key << age;
    EXPECT_FALSE(memory.has(kRecord));
    if (settled) {
      // Both new contents still exist at each stop of this sweep, so a record that is found has to
      // lead forward. Putting back is tried separately, with a new file lost.
      EXPECT_EQ(settled->state, PairRecovery::Completed);
      EXPECT_EQ(settled->purpose, "p");
      EXPECT_TRUE(settled->leftBehind.empty());
    }
    // Beside the pair only what was there before the record was named: the new
    // files, the caller's to delete, or a record's own file not yet named.
    for (const auto& [path, bytes] : memory.files()) {
      if (path == "S.KEY" || path == "S.AGE") continue;
      const bool newFile = (path == "S.KEY.new-1" && *bytes == kNewKey) ||
                           (path == "S.AGE.new-1" && *bytes == kNewAge);
      // rfind with position 0 can match only at the start, which makes this a test for the prefix
      // "set/replacing.tmp-".
      const bool recordDraft = path.rfind(kRecord + ".tmp-", 0) == 0;
      // Once a record was settled, nothing may remain beside the pair. After a full run the new
      // files' names, if still there, would hold old bytes, which newFile does not accept, so that
      // leftover fails as well.
      EXPECT_TRUE(!settled && (newFile || recordDraft)) << path << " left behind";
    }
    // The first run that is not stopped ends the sweep only here, after it has gone through the
    // same checks as the stopped ones.
    if (!killed) break;
  }
}

const SweepCase kSweeps[] = {
    {"BothReplaced", true, true, true},
    {"BothNew", false, false, false},
    {"KeyReplacedAgeNew", true, false, true},
};

// The names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(EveryCall, KilledReplacement, ::testing::ValuesIn(kSweeps),
                         [](const auto& entry) { return std::string(entry.param.name); });

// The state just before a replacement: the old pair in place, the new files beside it, and the
// directory that the record goes into.
MemoryFileSystem pairWithNewFiles() {
  MemoryFileSystem memory;
  memory.addDirectory("set");
  memory.put("S.KEY", kOldKey);
  memory.put("S.AGE", kOldAge);
  memory.put("S.KEY.new-1", kNewKey);
  memory.put("S.AGE.new-1", kNewAge);
  return memory;
}

TEST(PairRecord, AReplacementLeftMixedKeepsItsRecordAndIsCompletedNextTime) {
  MemoryFileSystem memory = pairWithNewFiles();
  // The second exchange and the undo of the first both fail (the first rename
  // names the record).
  FaultyFileSystem host(memory, {HostOperation::Rename, 3, EIO, true});
  const PairOutcome outcome =
      replaceFilePair(host, {"S.KEY.new-1", "S.KEY"}, {"S.AGE.new-1", "S.AGE"}, true, kRecord, "");
  ASSERT_FALSE(outcome.ok());
  // KEY was exchanged and AGE was not, so the names now give "KK" and "a". The record is what
  // allows the next command to sort this out, which is why it has to outlive the failure.
  ASSERT_TRUE(outcome.failure().mixed);
  EXPECT_TRUE(memory.has(kRecord));

  // Goes to the memory without the faulty wrapper, so the renames that failed before can now be
  // made.
  const std::optional<PairRecoveryOutcome> settled = finishPairReplacement(memory, kRecord);
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->state, PairRecovery::Completed);
  EXPECT_EQ(memory.contents("S.KEY"), kNewKey);
  EXPECT_EQ(memory.contents("S.AGE"), kNewAge);
  // Only the pair is left: the record and the old contents that the exchanges moved to the new
  // files' names are gone.
  EXPECT_EQ(memory.files().size(), 2u);
}

TEST(PairRecord, ANewFileLostPutsTheOldPairBack) {
  MemoryFileSystem memory = pairWithNewFiles();
  // The record is made by hand because the state wanted here, one exchange done and the other new
  // file missing, is set up step by step below.
  PairRecord real;
  real.purpose = "restore";
  real.entries[0].files = {"S.KEY.new-1", "S.KEY"};
  real.entries[1].files = {"S.AGE.new-1", "S.AGE"};
  // The states have to be taken before the exchange below. Afterwards S.KEY.new-1 holds the old
  // KEY, and the record would describe the two files the wrong way round.
  for (PairRecordEntry& entry : real.entries) {
    HostResult<FileState> oldFile = fileStateOf(memory, entry.files.to);
    HostResult<FileState> newFile = fileStateOf(memory, entry.files.from);
    ASSERT_TRUE(oldFile.ok() && newFile.ok());
    entry.oldFile = oldFile.value();
    entry.newFile = newFile.value();
  }
  const std::string text = pairRecordText(real);
  memory.put(kRecord, Bytes(text.begin(), text.end()));
  // Killed after the first exchange; then the AGE file's new copy was lost.
  ASSERT_TRUE(memory.exchange("S.KEY.new-1", "S.KEY").ok());
  // Going forward is now impossible, as the new AGE is nowhere. Going back is possible, because
  // the old KEY sits under S.KEY.new-1 and S.AGE was not touched.
  ASSERT_TRUE(memory.remove("S.AGE.new-1").ok());

  const std::optional<PairRecoveryOutcome> settled = finishPairReplacement(memory, kRecord);
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->state, PairRecovery::PutBack);
  EXPECT_EQ(settled->purpose, "restore");
  EXPECT_EQ(memory.contents("S.KEY"), kOldKey);
  EXPECT_EQ(memory.contents("S.AGE"), kOldAge);
  // The new KEY, which the exchange back returns to S.KEY.new-1, is deleted too, along with the
  // record.
  EXPECT_EQ(memory.files().size(), 2u);
}

TEST(PairRecord, BooksChangedSinceTheRecordAreLeftAloneWithTheRecord) {
  MemoryFileSystem memory = pairWithNewFiles();
  FaultyFileSystem host(memory, {HostOperation::Rename, 3, EIO, true});
  const PairOutcome outcome =
      replaceFilePair(host, {"S.KEY.new-1", "S.KEY"}, {"S.AGE.new-1", "S.AGE"}, true, kRecord, "");
  ASSERT_FALSE(outcome.ok());
  ASSERT_TRUE(outcome.failure().mixed);
  memory.put("S.AGE", Bytes{'x'});  // written by hand meanwhile
  // S.AGE now holds neither the old "a" nor the new "AA", and the old KEY that the exchange had
  // put here is overwritten. Neither pair can be made whole without losing what was written by
  // hand.
  memory.put("S.KEY.new-1", Bytes{'y'});
  // Counted after the hand edits. Those wrote to names already in use, so the count is that of the
  // failed replacement with its record still there.
  const auto before = memory.files().size();

  const std::optional<PairRecoveryOutcome> settled = finishPairReplacement(memory, kRecord);
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->state, PairRecovery::Stuck);
  EXPECT_FALSE(settled->reason.empty());
  EXPECT_EQ(memory.contents("S.AGE"), Bytes{'x'});
  EXPECT_EQ(memory.contents("S.KEY"), kNewKey);
  // The record stays so that a later command still finds the replacement unsettled.
  EXPECT_TRUE(memory.has(kRecord));
  EXPECT_EQ(memory.files().size(), before);
}

// The name of the record also serves as a lock: the replacement fails with EEXIST before it
// touches the pair, and the record already there is not overwritten, even though its one byte is
// no valid record.
TEST(PairRecord, ARecordAlreadyThereStopsTheNextReplacement) {
  MemoryFileSystem memory = pairWithNewFiles();
  memory.put(kRecord, Bytes{'r'});
  const PairOutcome outcome = replaceFilePair(memory, {"S.KEY.new-1", "S.KEY"},
                                              {"S.AGE.new-1", "S.AGE"}, true, kRecord, "");
  ASSERT_FALSE(outcome.ok());
  EXPECT_FALSE(outcome.failure().mixed);
  EXPECT_EQ(outcome.failure().failure.errorCode, EEXIST);
  EXPECT_EQ(memory.contents("S.KEY"), kOldKey);
  EXPECT_EQ(memory.contents(kRecord), Bytes{'r'});
}

TEST(PairRecord, NamesOfAnyBytesComeBackAsWritten) {
  PairRecord record;
  // This value looks like a line of the record itself. It survives because values are written with
  // their length, here 18 bytes, and are not ended by a newline or a colon.
  record.purpose = "restore 3\nname 1:x";
  record.entries[0] = {{"dir/A.KEY.tmp-1\n:", "dir/A.KEY"}, {}, {true, 7, {1, 2, 255}}};
  // An old file of length 0 is not the same as no old file, which the first entry has. The two
  // must stay apart in the text, or settling could delete an empty file or leave one that was not
  // there.
  record.entries[1] = {{"d 2/:9/A.AGE.tmp", "d 2/:9/A.AGE"}, {true, 0, {}}, {true, 1, {}}};
  const std::optional<PairRecord> back = parsePairRecord(pairRecordText(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->purpose, record.purpose);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(back->entries[i].files.from, record.entries[i].files.from);
    EXPECT_EQ(back->entries[i].files.to, record.entries[i].files.to);
    EXPECT_EQ(back->entries[i].oldFile, record.entries[i].oldFile);
    EXPECT_EQ(back->entries[i].newFile, record.entries[i].newFile);
  }
}

struct BadRecord {
  const char* name;
  std::string text;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const BadRecord& c, std::ostream* out) { *out << c.name; }

class DamagedRecord : public ::testing::TestWithParam<BadRecord> {};

// A file under the record's name counts as a record even when it is empty or unreadable, so the
// result is Stuck and not an empty optional. That way a damaged record is reported and not passed
// over.
TEST_P(DamagedRecord, IsNoRecordAndChangesNothing) {
  EXPECT_FALSE(parsePairRecord(GetParam().text));
  MemoryFileSystem memory = pairWithNewFiles();
  memory.put(kRecord, Bytes(GetParam().text.begin(), GetParam().text.end()));
  const auto before = memory.files();
  const std::optional<PairRecoveryOutcome> settled = finishPairReplacement(memory, kRecord);
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->state, PairRecovery::Stuck);
  EXPECT_EQ(memory.files().size(), before.size());
  EXPECT_EQ(memory.contents("S.KEY"), kOldKey);
}

std::string sound() {
  const std::string digest(64, 'a');
  std::string entry =
      "name 5:S.KEY\nnew-name 11:S.KEY.new-1\nold 4:none\nnew 67:1 " + digest + "\n";
  return "closeout pair replacement 1\npurpose 0:\n" + entry + entry;
}

// The sound record with its first `from` made `to`.
std::string with(const std::string& from, const std::string& to) {
  std::string text = sound();
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The sound record with the first entry's new file given as `state`.
std::string withNewFile(const std::string& state) {
  return with("new 67:1 " + std::string(64, 'a'),
              "new " + std::to_string(state.size()) + ":" + state);
}

// The title line is 28 bytes with its newline, hence substr(28). OneEntryOnly cuts at 283 / 2 + 20
// = 161 bytes, which is the 39 bytes of title and purpose plus one entry of 122, so the text ends
// cleanly between the entries.
const BadRecord kBadRecords[] = {
    {"Empty", ""},
    {"OtherTitle", "closeout pair replacement 2\n" + sound().substr(28)},
    {"CutShort", sound().substr(0, sound().size() - 1)},
    {"LengthPastTheEnd", "closeout pair replacement 1\npurpose 99:x\n"},
    {"LengthNotANumber", "closeout pair replacement 1\npurpose x:\n"},
    {"OneEntryOnly", sound().substr(0, sound().size() / 2 + 20)},
    {"TrailingBytes", sound() + "x"},
    {"DigestInCapitals",
     [] {
       // Changes one digit of the first entry's digest and leaves the length of the text as it
       // was.
       std::string text = sound();
       text.replace(text.find(std::string(64, 'a')), 1, "A");
       return text;
     }()},
    {"NewFileNone",
     [] {
       std::string text = sound();
       const std::string newField = "new 67:1 " + std::string(64, 'a');
       text.replace(text.find(newField), newField.size(), "new 4:none");
       return text;
     }()},
    {"TitleRunsOn", with("replacement 1\n", "replacement 10\n")},
    {"FieldMisnamed", with("purpose 0:", "porpose 0:")},
    {"FieldNameRunsOn", with("purpose 0:", "purposes 0:")},
    {"FieldNameOnly", "closeout pair replacement 1\npurpose"},
    {"LengthMissing", with("purpose 0:", "purpose :")},
    {"LengthSigned", with("purpose 0:", "purpose +0:")},
    {"LengthAtTheEnd", "closeout pair replacement 1\npurpose 0"},
    {"LengthWithoutColon", with("purpose 0:", "purpose 0;")},
    {"ValueRunsOn", with("purpose 0:\n", "purpose 0:x\n")},
    {"NameMissing", with("name 5:S.KEY\n", "")},
    {"NewNameMissing", with("new-name 11:S.KEY.new-1\n", "")},
    {"OldMissing", with("old 4:none\n", "")},
    {"NewMissing", with("new 67:1 " + std::string(64, 'a') + "\n", "")},
    {"NameEmpty", with("name 5:S.KEY", "name 0:")},
    {"NewNameEmpty", with("new-name 11:S.KEY.new-1", "new-name 0:")},
    {"OldNoState", with("old 4:none", "old 4:nope")},
    {"NewWithoutDigest", withNewFile("1")},
    {"DigestShort", withNewFile("1 " + std::string(63, 'a'))},
    {"FileLengthNotANumber", withNewFile("x " + std::string(64, 'a'))},
    {"FileLengthRunsOn", withNewFile("1x " + std::string(64, 'a'))},
    {"FileLengthSigned", withNewFile("-1 " + std::string(64, 'a'))},
    {"DigestNotHex", withNewFile("1 g" + std::string(63, 'a'))},
    {"DigestHalfHex", withNewFile("1 ag" + std::string(62, 'a'))},
    {"DigestSigned", withNewFile("1 +a" + std::string(62, 'a'))},
    {"DigestNegative", withNewFile("1 -a" + std::string(62, 'a'))},
    {"DigestSecondInCapitals", withNewFile("1 aA" + std::string(62, 'a'))},
    // Far longer than any record: not read whole.
    {"Huge", sound() + std::string(std::size_t{1} << 20, '\n')},
};

INSTANTIATE_TEST_SUITE_P(Texts, DamagedRecord, ::testing::ValuesIn(kBadRecords),
                         [](const auto& entry) { return std::string(entry.param.name); });

// Root replacing another user's pair, with a umask that keeps what it makes to
// itself, stopped dead once the record is in place: the record is the first
// file's owner's, and that user's next command settles the replacement.
TEST(PairRecord, RootsRecordOfAnotherUsersPairIsSettledByThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  namespace fs = std::filesystem;
  // Used as user and group number alike. No account with this number has to exist, since chown and
  // setuid work on bare numbers.
  constexpr uid_t kOwner = 1000;
  const TempDir temp;
  const fs::path books = temp / "books";
  fs::create_directories(books / "set");
  const std::pair<const char*, Bytes> files[] = {
      {"S.KEY", kOldKey}, {"S.AGE", kOldAge}, {"S.KEY.new-1", kNewKey}, {"S.AGE.new-1", kNewAge}};
  for (const auto& [name, bytes] : files) writeBytes(books / name, bytes);
  // The directories are handed over as well as the files: renaming and deleting need write
  // permission on the directory, not on the file.
  for (const fs::path& path : {temp.path(), books, books / "set", books / "S.KEY", books / "S.AGE",
                               books / "S.KEY.new-1", books / "S.AGE.new-1"}) {
    ASSERT_EQ(::lchown(path.c_str(), kOwner, kOwner), 0) << path;
  }
  const std::string record = (books / "set/replacing").string();
  const std::string at = books.string() + "/";
  const std::unique_ptr<HostFileSystem> posix = makePosixFileSystem();
  // With 077 a file made by root is readable by its owner alone, so the user could not even read
  // the record if it stayed root's.
  const mode_t umaskBefore = ::umask(077);
  // Moves the stop one call later each round until the record is found on disk. The rounds before
  // it end before the record has its name, so the pair is still the old one when the next round
  // begins.
  for (int call = 1; !fs::exists(record); ++call) {
    ASSERT_LT(call, 10);
    KilledAtCall killed(*posix, call);
    try {
      (void)replaceFilePair(killed, {at + "S.KEY.new-1", at + "S.KEY"},
                            {at + "S.AGE.new-1", at + "S.AGE"}, true, record, "");
    } catch (const Killed&) {
    }
  }
  ::umask(umaskBefore);
  // Looks at the record itself, where stat would follow a link.
  struct stat status {};
  ASSERT_EQ(::lstat(record.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kOwner);
  EXPECT_EQ(status.st_gid, kOwner);

  // A child process gives up root for good, so the rest of the test can still run as root. It
  // leaves by _exit, which keeps it from running the parent's cleanup, such as that of the
  // temporary directory.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Exit code 2 tells this failure from 1, which stands for no record found or one that is
    // stuck.
    if (::setgid(kOwner) != 0 || ::setuid(kOwner) != 0) ::_exit(2);
    const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
    const std::optional<PairRecoveryOutcome> settled = finishPairReplacement(*host, record);
    ::_exit(settled && settled->state != PairRecovery::Stuck ? 0 : 1);
  }
  int ended = 0;
  ASSERT_EQ(::waitpid(child, &ended, 0), child);
  // A child ended by a signal has no exit code, so this has to hold before the code is read.
  ASSERT_TRUE(WIFEXITED(ended));
  EXPECT_EQ(WEXITSTATUS(ended), 0);
  EXPECT_FALSE(fs::exists(record));
  const Bytes key = readBytes(books / "S.KEY");
  const Bytes age = readBytes(books / "S.AGE");
  // Either direction is accepted here; what matters is that the other user could settle the
  // replacement and that the two files match.
  EXPECT_TRUE((key == kNewKey && age == kNewAge) || (key == kOldKey && age == kOldAge));
}

}  // namespace
}  // namespace closeout::testing
