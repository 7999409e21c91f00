// The generations of a set on the in-memory host: a generation is saved whole or
// not at all and old ones are removed without ever leaving one in part, whichever
// host call fails; a damaged generation is told apart from a sound one; and the
// mixed state a close-out stopped part way leaves is told apart from any other.
#include "books/generations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "books/digest.h"
#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "support/bare_file_system.h"
#include "support/sweep_books.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

using testing::Bytes;

// The error code the injected faults carry. The tests below look at whether a cause is given and
// which operation it names, not at this number.
constexpr int kIoError = 5;
const std::string kKey = "data/ACME.KEY";
const std::string kAge = "data/ACME.AGE";
const std::string kSetDirectory = "data/.closeout/ACME";

// The expected digest comes from the same Sha256 class the code under test uses. A match shows
// that the right bytes were digested, not that the algorithm itself is right.
Digest digestOf(const Bytes& bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.finish();
}

// The number and the files are left unset, for save() to fill in: it takes the next free number
// and notes the length and digest of the books it copies. A test that wants a certain number sets
// it on the returned record.
GenerationRecord closeOutRecord() {
  GenerationRecord record;
  record.savedAt = 1798162207;
  record.before = {2, 'U'};
  record.after = {3, 'I'};
  return record;
}

// The sweep's books in data/, with the generations' directories made.
struct Books {
  MemoryFileSystem memory;
  SetLocation set = SetLocation::of(kKey, kAge);
  // These two are what expectGenerationOfBooks() compares with, not what lies in memory. A test
  // that puts other books in data/ before saving must change them as well, or the comparison
  // fails.
  Bytes key = testing::sweepBooks().keyFile();
  Bytes age = testing::sweepBooks().ageFile();

  Books() {
    memory.addDirectory("data");
    memory.put(kKey, key);
    memory.put(kAge, age);
    // Made and prepared on the bare memory host, so that a fault a test injects later counts the
    // calls of the operation under test and none of the setting up.
    SetGenerations plain(memory, set);
    EXPECT_TRUE(plain.prepare().ok());
  }

  // On a fresh Books the generations are numbered from 1, so a count of 4 gives 1 to 4. A failing
  // ASSERT leaves only this function; the calling test runs on.
  void saveGenerations(int count) {
    SetGenerations plain(memory, set);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(plain.save(closeOutRecord()).ok());
  }

  // Every path in the set's directory, files and directories.
  std::vector<std::string> entries() const {
    // The slash after the set's directory keeps that directory itself out of the list. A directory
    // ends in a slash, so a file and a directory of one name stay distinct. Sorting is needed
    // because files are gathered before directories; it puts "/2/" ahead of "/2/ACME.AGE", the
    // order the expected lists are written in.
    std::vector<std::string> found;
    for (const auto& [path, bytes] : memory.files())
      if (path.rfind(kSetDirectory + "/", 0) == 0) found.push_back(path);
    for (const std::string& path : memory.directories())
      if (path.rfind(kSetDirectory + "/", 0) == 0) found.push_back(path + "/");
    std::sort(found.begin(), found.end());
    return found;
  }

  // The generation holds the books as they are now, with a record that says so.
  void expectGenerationOfBooks(int number) {
    // Checks in two independent ways: the copies are compared byte for byte with the books, and
    // only then are the record and sound() asked. A sound() that approved of anything would not
    // hide a bad copy.
    SCOPED_TRACE("generation " + std::to_string(number));
    const std::string directory = kSetDirectory + "/" + std::to_string(number);
    EXPECT_EQ(memory.contents(directory + "/ACME.KEY"), key);
    EXPECT_EQ(memory.contents(directory + "/ACME.AGE"), age);
    SetGenerations plain(memory, set);
    GenerationResult<GenerationRecord> record = plain.record(number);
    ASSERT_TRUE(record.ok()) << record.failure().text();
    // Names stand without their directory, KEY before AGE; the comparison of vectors depends on
    // that order.
    const std::vector<GenerationFile> files = {{"ACME.KEY", key.size(), digestOf(key)},
                                               {"ACME.AGE", age.size(), digestOf(age)}};
    EXPECT_EQ(record.value().files, files);
    EXPECT_EQ(record.value().before, (PeriodAndFlag{2, 'U'}));
    GenerationResult<bool> sound = plain.sound(number);
    ASSERT_TRUE(sound.ok()) << sound.failure().text();
    EXPECT_TRUE(sound.value());
  }
};

// Fails the failingCall-th host call of any kind, once.
Fault onceAt(int failingCall) { return Fault{std::nullopt, failingCall, kIoError, false}; }

// Runs the same save again and again, failing the first host call, then the second, and so on. The
// number of calls need not be known: if a save made 20, rounds 1 to 20 would fail and round 21,
// whose fault is never reached, would save and end the loop.
TEST(GenerationSaveTest, AFailureAtAnyCallLeavesNoPartOfTheGeneration) {
  int failingCall = 1;
  for (;; ++failingCall) {
    SCOPED_TRACE("failing call " + std::to_string(failingCall));
    // Fresh books for each round, so that nothing an earlier failure left can help or hinder this
    // one.
    Books books;
    books.saveGenerations(1);
    // Taken with generation 1 already saved, so the later comparison also notices an old
    // generation that lost a file. It compares paths only; that the contents of generation 1 are
    // unchanged is checked by expectGenerationOfBooks().
    const std::vector<std::string> before = books.entries();
    // The fault strikes once, so the calls that clear away the unfinished generation afterwards
    // get through. With a lasting fault the clearing could be refused too, and the entries would
    // not have to match.
    FaultyFileSystem faulty(books.memory, onceAt(failingCall));
    SetGenerations generations(faulty, books.set);
    GenerationResult<GenerationRecord> saved = generations.save(closeOutRecord());
    // The fault struck exactly when at least that many calls were made. A save that reports
    // success although a call failed, or fails although none did, is caught by the next line.
    const bool failed = faulty.calls() >= failingCall;
    EXPECT_EQ(saved.ok(), !failed);
    EXPECT_EQ(books.memory.contents(kKey), books.key);
    EXPECT_EQ(books.memory.contents(kAge), books.age);
    books.expectGenerationOfBooks(1);
    if (!failed) {
      ASSERT_TRUE(saved.ok());
      EXPECT_EQ(saved.value().number, 2);
      books.expectGenerationOfBooks(2);
      break;
    }
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.failure().cause, std::nullopt);
    EXPECT_NE(saved.failure().text().find(kSetDirectory), std::string::npos)
        << saved.failure().text();
    EXPECT_EQ(books.entries(), before);
  }
  // Listing, looking, making, copying, reading, writing, flushing, closing, renaming.
  EXPECT_GT(failingCall, 15);
}

// A book file longer than an account file holds (32767 records and a block) is
// no set a restore could put back: no generation is kept of it, and nothing of
// one is left. One byte less is kept.
TEST(GenerationSaveTest, ABookFileLongerThanASetCanBeIsNotKept) {
  // The longest lengths come to 1,867,847 bytes for the KEY file (32767 * 57 + 128) and 3,145,760
  // for the AGE file (32767 * 96 + 128). Both sides of each limit are tried, with the other book
  // left at its usual size.
  const struct {
    const char* path;
    std::size_t longest;
  } cases[] = {{"data/ACME.KEY", std::size_t{32767} * 57 + 128},
               {"data/ACME.AGE", std::size_t{32767} * 96 + 128}};
  for (const auto& c : cases) {
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.longest + extra) + " bytes");
      Books books;
      // The file is nothing but the byte 0x20, no real book. That it is still kept at the longest
      // length shows that save() goes by the length here and does not judge the contents.
      books.memory.put(c.path, Bytes(c.longest + extra, 0x20));
      SetGenerations generations(books.memory, books.set);
      GenerationResult<GenerationRecord> saved = generations.save(closeOutRecord());
      EXPECT_EQ(saved.ok(), extra == 0);
      if (extra == 0) continue;
      EXPECT_EQ(saved.failure().text(), "saving generation 1 in " + kSetDirectory + ": " + c.path +
                                            " is " + std::to_string(c.longest + 1) +
                                            " bytes, more than an account file holds");
      // The list is empty, so neither a numbered directory nor the .new directory a save works in
      // has stayed behind.
      EXPECT_EQ(books.entries(), std::vector<std::string>{});
    }
  }
}

TEST(GenerationSaveTest, WhatAStoppedSaveLeftIsClearedFirst) {
  Books books;
  // What a save stopped before its end leaves: the working directory .new, with a KEY file cut
  // short and a GENERATION file that is no record. Were it not cleared, its contents could end up
  // in the next generation.
  books.memory.addDirectory(kSetDirectory + "/.new");
  books.memory.put(kSetDirectory + "/.new/ACME.KEY", {1, 2, 3});
  books.memory.put(kSetDirectory + "/.new/GENERATION", {'x'});
  // A file planted in the place of the directory being saved.
  Books planted;
  planted.memory.put(kSetDirectory + "/.new", {'x'});
  for (Books* each : {&books, &planted}) {
    SetGenerations generations(each->memory, each->set);
    GenerationResult<GenerationRecord> saved = generations.save(closeOutRecord());
    ASSERT_TRUE(saved.ok()) << saved.failure().text();
    // Still number 1: the leftovers of a stopped save use up no number.
    EXPECT_EQ(saved.value().number, 1);
    each->expectGenerationOfBooks(1);
    // Memory holds files and directories apart, so both are asked: the planted .new was a file,
    // the other one a directory.
    EXPECT_FALSE(each->memory.has(kSetDirectory + "/.new"));
    EXPECT_EQ(each->memory.directories().count(kSetDirectory + "/.new"), 0U);
  }
}

// Only a plain decimal number without a leading zero names a generation. "07", "x3", "12a" and
// ".gone-40" are passed over, so 40 does not count towards the highest. The kept ones come newest
// first, here 99 and 7, and the next save gets 99 + 1 = 100.
TEST(GenerationSaveTest, TheNumberFollowsTheHighestKeptAndNamesOfOthersAreLeftAlone) {
  Books books;
  for (const char* name : {"7", "07", "x3", "12a", ".gone-40"})
    books.memory.addDirectory(kSetDirectory + "/" + name);
  // Were the file passed over, the next number would be 8, and a later save could come to 99 and
  // find its place taken.
  books.memory.put(kSetDirectory + "/99", {'x'});  // a file: still a name of a generation
  SetGenerations generations(books.memory, books.set);
  GenerationResult<std::vector<KeptGeneration>> kept = generations.kept();
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ(kept.value().size(), 2U);
  EXPECT_EQ(kept.value()[0].number, 99);
  EXPECT_EQ(kept.value()[1].number, 7);
  GenerationResult<GenerationRecord> saved = generations.save(closeOutRecord());
  ASSERT_TRUE(saved.ok()) << saved.failure().text();
  EXPECT_EQ(saved.value().number, 100);
  for (const char* name : {"07", "x3", "12a", ".gone-40"})
    EXPECT_EQ(books.memory.directories().count(kSetDirectory + "/" + name), 1U) << name;

  // A number set by the caller is used as it is, so its range must be checked too; this one has
  // ten digits. The refusal has no cause because no host call failed.
  GenerationRecord tooHigh = closeOutRecord();
  tooHigh.number = 1'000'000'000;
  GenerationResult<GenerationRecord> refused = generations.save(tooHigh);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().cause, std::nullopt);
}

// The same sweep over failing calls as for save(), here over a removal. Four generations are saved
// in each round, so there is something to remove, something to spare and a newest one to keep.
TEST(GenerationPruneTest, AFailureAtAnyCallNeverLeavesAGenerationInPart) {
  int failingCall = 1;
  for (;; ++failingCall) {
    SCOPED_TRACE("failing call " + std::to_string(failingCall));
    Books books;
    books.saveGenerations(4);
    FaultyFileSystem faulty(books.memory, onceAt(failingCall));
    SetGenerations generations(faulty, books.set);
    // Keeps the newest one and spares generation 2: of 1, 2, 3 and 4, the prune is to remove 1 and
    // 3.
    GenerationStatus pruned = generations.prune(1, {2});
    const bool failed = faulty.calls() >= failingCall;
    EXPECT_EQ(pruned.ok(), !failed);
    // Whatever is still listed is whole; the newest and the spared one are there.
    SetGenerations plain(books.memory, books.set);
    // Read through the bare memory host: should the fault not have struck yet, it must not hit
    // this look at the result.
    GenerationResult<std::vector<KeptGeneration>> kept = plain.kept();
    ASSERT_TRUE(kept.ok());
    std::vector<int> numbers;
    for (const KeptGeneration& each : kept.value()) {
      numbers.push_back(each.number);
      // A generation is either gone from the list or complete. A removal first renames the
      // directory to a .gone- name, which is not listed, so a half-emptied directory never passes
      // for a generation.
      books.expectGenerationOfBooks(each.number);
    }
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 4), numbers.end());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 2), numbers.end());
    // The next prune finishes the work, a removal stopped part way included.
    ASSERT_TRUE(plain.prune(1, {2}).ok());
    // The full list of paths also shows up a .gone- directory left by the failed round, which
    // kept() would not mention.
    EXPECT_EQ(
        books.entries(),
        (std::vector<std::string>{kSetDirectory + "/2/", kSetDirectory + "/2/ACME.AGE",
                                  kSetDirectory + "/2/ACME.KEY", kSetDirectory + "/2/GENERATION",
                                  kSetDirectory + "/4/", kSetDirectory + "/4/ACME.AGE",
                                  kSetDirectory + "/4/ACME.KEY", kSetDirectory + "/4/GENERATION"}));
    // The loop ends only here, after the second prune, so the round without a fault also shows
    // that pruning again with nothing left to remove succeeds and changes nothing.
    if (!failed) break;
  }
  // Guards against a sweep that proves nothing. The final value is one more than the calls a prune
  // makes, so at least ten different calls have been made to fail.
  EXPECT_GT(failingCall, 10);
}

// Damage to the copies is a verdict, ok() with the value false, and not a problem. That holds for
// a missing copy too, whereas booksFiles() reports a missing book as a problem.
TEST(GenerationSoundTest, AGenerationWhoseFilesAreNotAsItsRecordSaysIsNotSound) {
  struct Case {
    const char* what;
    void (*damage)(MemoryFileSystem&);
  } cases[] = {
      {"a file missing",
       [](MemoryFileSystem& m) { (void)m.remove(kSetDirectory + "/1/ACME.AGE"); }},
      {"a byte changed",
       [](MemoryFileSystem& m) {
         Bytes key = *m.contents(kSetDirectory + "/1/ACME.KEY");
         // One bit is flipped and the length stays the same, so only the digest can tell.
         key[200] ^= 1U;
         m.put(kSetDirectory + "/1/ACME.KEY", key);
       }},
      {"a block more",
       [](MemoryFileSystem& m) {
         Bytes age = *m.contents(kSetDirectory + "/1/ACME.AGE");
         // The original bytes are all still there, followed by 128 zero bytes. A check that read
         // just the recorded length would miss them.
         age.resize(age.size() + 128);
         m.put(kSetDirectory + "/1/ACME.AGE", age);
       }},
      {"cut short",
       [](MemoryFileSystem& m) {
         Bytes age = *m.contents(kSetDirectory + "/1/ACME.AGE");
         age.pop_back();
         m.put(kSetDirectory + "/1/ACME.AGE", age);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Books books;
    books.saveGenerations(1);
    c.damage(books.memory);
    SetGenerations generations(books.memory, books.set);
    GenerationResult<bool> sound = generations.sound(1);
    ASSERT_TRUE(sound.ok()) << sound.failure().text();
    EXPECT_FALSE(sound.value());
  }
}

// Without a record that can be relied on there is nothing to measure the copies against, so both
// record() and sound() report a problem instead of the value false. The cause stays empty, even
// for the missing record: the host did what it was asked.
TEST(GenerationSoundTest, ARecordThatIsMissingDamagedOrAnothersIsAProblem) {
  const std::string record = kSetDirectory + "/1/GENERATION";
  struct Case {
    const char* what;
    void (*damage)(MemoryFileSystem&, const std::string&);
    const char* reason;
  } cases[] = {
      {"no record", [](MemoryFileSystem& m, const std::string& r) { (void)m.remove(r); },
       "there is no such file"},
      {"another generation's record",
       [](MemoryFileSystem& m, const std::string& r) {
         // The record of generation 2 is well formed and describes the same books. Only its number
         // disagrees with the directory it lies in, so that number has to be compared.
         m.put(r, *m.contents(kSetDirectory + "/2/GENERATION"));
       },
       "it is not a generation's record"},
      {"a line cut",
       [](MemoryFileSystem& m, const std::string& r) {
         Bytes text = *m.contents(r);
         // Takes away the final line feed alone. A last line that does not end may have been cut
         // anywhere, so the record is refused though its words are complete.
         text.pop_back();
         m.put(r, text);
       },
       "it is not a generation's record"},
      // The AGE file's copy would go back unchecked.
      {"only the KEY file named",
       [](MemoryFileSystem& m, const std::string& r) {
         const Bytes bytes = *m.contents(r);
         std::string text(bytes.begin(), bytes.end());
         // Erases the line together with its line feed, so what remains is still a well-formed
         // record of one file. The parser accepts such a record; it is the comparison with the
         // set's own files that refuses it, hence the different reason.
         const std::size_t age = text.find("file ACME.AGE ");
         text.erase(age, text.find('\n', age) + 1 - age);
         m.put(r, Bytes(text.begin(), text.end()));
       },
       "it does not name each of the set's files with its length and digest"},
      {"the KEY file named twice",
       [](MemoryFileSystem& m, const std::string& r) {
         const Bytes bytes = *m.contents(r);
         std::string text(bytes.begin(), bytes.end());
         // The AGE line is overwritten with a copy of the KEY line. The record then has two file
         // lines, as it should, so counting them is not enough: the names must be matched as well.
         const std::size_t key = text.find("file ACME.KEY ");
         const std::string line = text.substr(key, text.find('\n', key) + 1 - key);
         const std::size_t age = text.find("file ACME.AGE ");
         text.replace(age, text.find('\n', age) + 1 - age, line);
         m.put(r, Bytes(text.begin(), text.end()));
       },
       "it does not name each of the set's files with its length and digest"},
      // A sound record followed by more than a record can hold is not cut to fit.
      {"longer than a record",
       [](MemoryFileSystem& m, const std::string& r) {
         Bytes text = *m.contents(r);
         // Grows the record with line feeds to one byte over the limit of 4096. The reason names
         // the length and not the form, so the length is judged before the text is parsed.
         text.resize(4097, '\n');
         m.put(r, text);
       },
       "it is longer than a generation's record (4096 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Books books;
    // Two generations, because one of the cases copies the record of the second over that of the
    // first.
    books.saveGenerations(2);
    c.damage(books.memory, record);
    SetGenerations generations(books.memory, books.set);
    GenerationResult<GenerationRecord> read = generations.record(1);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.failure().text(), "reading " + record + ": " + c.reason);
    GenerationResult<bool> sound = generations.sound(1);
    ASSERT_FALSE(sound.ok());
    EXPECT_EQ(sound.failure().cause, std::nullopt);
  }
}

// A read that fails says nothing about the copies. Taken for a verdict, it would condemn a sound
// generation or, worse, approve one that was never checked.
TEST(GenerationSoundTest, AFailingHostCallIsAProblemNeverAVerdict) {
  for (HostOperation operation :
       {HostOperation::Open, HostOperation::Read, HostOperation::Length}) {
    for (int failingCall = 1; failingCall <= 3; ++failingCall) {
      SCOPED_TRACE(std::string(hostOperationName(operation)) + " " + std::to_string(failingCall));
      Books books;
      books.saveGenerations(1);
      FaultyFileSystem faulty(books.memory, Fault{operation, failingCall, kIoError, false});
      SetGenerations generations(faulty, books.set);
      GenerationResult<bool> sound = generations.sound(1);
      // When sound() makes fewer calls of this kind than the fault waits for, nothing has failed,
      // and the undamaged generation must be found sound.
      if (faulty.callsOf(operation) < failingCall) {
        ASSERT_TRUE(sound.ok());
        EXPECT_TRUE(sound.value());
      } else {
        ASSERT_FALSE(sound.ok());
        ASSERT_NE(sound.failure().cause, std::nullopt);
        EXPECT_EQ(sound.failure().cause->operation, operation);
      }
      // A second faulty host with its own count, since the first one's has been used up. Measuring
      // the books in data/ follows the same rule.
      FaultyFileSystem faultyBooks(books.memory, Fault{operation, failingCall, kIoError, false});
      GenerationResult<std::vector<GenerationFile>> files =
          SetGenerations(faultyBooks, books.set).booksFiles();
      EXPECT_EQ(files.ok(), faultyBooks.callsOf(operation) < failingCall);
    }
  }
}

TEST(GenerationRecordTest, ADamagedRecordIsNoRecord) {
  const std::string digest(64, 'a');
  const std::string good =
      "closeout generation 3\n"
      "saved 2026-12-25T01:30:07Z 1798162207\n"
      "by close-out\n"
      "before period 2 flag U\n"
      "after period 3 flag I\n"
      "file ACME.KEY 1867776 sha256 " +
      digest + "\n";
  // The starting point must itself parse. Otherwise the cases below could all be refused for some
  // fault they share, and the test would pass without showing anything.
  ASSERT_NE(parseGenerationRecord(good), std::nullopt);
  // The sixth line of the good record. With the head and the period lines it lets a case spell out
  // only what it changes.
  const std::string line6 = "file ACME.KEY 1867776 sha256 " + digest + "\n";
  const std::string head = "closeout generation 3\nsaved 2026-12-25T01:30:07Z 1798162207\n";
  const std::string periods = "before period 2 flag U\nafter period 3 flag I\n";
  // The first line of the good record is 22 characters long with its line feed, so substr(22)
  // keeps everything after it and a case can put another first line there. The digest cases vary
  // one thing at a time: substr(1) leaves 63 digits, while "A" + substr(1) and "a" + substr(2) +
  // "A" keep 64 but have a capital first or last. File names with a slash or two dots are refused
  // because they would lead out of the generation's directory.
  const std::string cases[] = {
      "",
      good.substr(0, good.size() - 1),               // the last line does not end
      head + "by close-out\n" + periods,             // no file
      "closeout generation 03\n" + good.substr(22),  // a leading zero
      "closeout generation 0\n" + good.substr(22),   // no generation 0
      "closeout  generation 3\n" + good.substr(22),  // two blanks
      "closeout generation 3\nsaved 2026-12-25T01:30:08Z 1798162207\n" +
          good.substr(head.size()),  // the two times differ
      "closeout generation 3\nsaved 2026-12-25T01:30:07Z\n" + good.substr(head.size()),
      head + "by restore\n" + periods + line6,
      head + "by restore of generation 2\n" + periods + line6,  // a restore leaves files
      head + "by close-out\n" + periods + line6 + "left ACME.KEY 1 sha256 " + digest + "\n",
      head + "by restore of generation 2\n" + periods + "left ACME.KEY 1 sha256 " + digest + "\n" +
          line6,  // the files come first
      head + "by close-out\nbefore period 2 flag\nafter period 3 flag I\n" + line6,
      head + "by close-out\nbefore period 99999 flag U\nafter period 3 flag I\n" + line6,
      head + "by close-out\nbefore period 2 flag UU\nafter period 3 flag I\n" + line6,
      head + "by close-out\nbefore period 2 flag \\xg0\nafter period 3 flag I\n" + line6,
      head + "by close-out\nbefore period 2 flag  \nafter period 3 flag I\n" + line6,
      head + "by close-out\nafter period 2 flag U\nbefore period 3 flag I\n" + line6,
      head + "by close-out\n" + periods + "file ../KEY 1 sha256 " + digest + "\n",
      head + "by close-out\n" + periods + "file .. 1 sha256 " + digest + "\n",
      head + "by close-out\n" + periods + "file ACME.KEY -1 sha256 " + digest + "\n",
      head + "by close-out\n" + periods + "file ACME.KEY 1 md5 " + digest + "\n",
      head + "by close-out\n" + periods + "file ACME.KEY 1 sha256 " + digest.substr(1) + "\n",
      head + "by close-out\n" + periods + "file ACME.KEY 1 sha256 A" + digest.substr(1) + "\n",
      head + "by close-out\n" + periods + "file ACME.KEY 1 sha256 a" + digest.substr(2) + "A\n",
      head + "by close-out\n" + periods + "file ACME.KEY 1 sha256 x" + digest.substr(1) + "\n",
      head + "by close-out\n" + periods + line6 + line6 + line6,  // three files
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseGenerationRecord(text), std::nullopt);
  }
}

// A flag is any byte, but it is written into a line whose words are parted by blanks and ended by
// a line feed. A blank or control character written as it is would break that form. 0x49 is the
// printable 'I', tried here to show that the plain form is read back too.
TEST(GenerationRecordTest, AFlagThatIsNoPrintableCharacterIsWrittenInHexAndReadBack) {
  for (const unsigned flag : {0x00U, 0x20U, 0x7fU, 0xffU, 0x49U}) {
    SCOPED_TRACE(flag);
    GenerationRecord record = closeOutRecord();
    // The parser refuses generation 0 and a record that names no file, so both must be filled in
    // before the text can be read back.
    record.number = 1;
    record.before.flag = static_cast<std::uint8_t>(flag);
    record.files = {{"ACME.KEY", 1, Digest{}}};
    std::optional<GenerationRecord> read = parseGenerationRecord(generationRecordText(record));
    ASSERT_NE(read, std::nullopt);
    EXPECT_EQ(*read, record);
  }
  // Two hex digits in small letters: 0x0a keeps its leading zero and 0xAB becomes \xab. The period
  // is signed and may be negative.
  EXPECT_EQ(periodAndFlagText({2, 0x0a}), "period 2 flag \\x0a");
  EXPECT_EQ(periodAndFlagText({-1, 0xAB}), "period -1 flag \\xab");
}

// Either level may be blocked: .closeout itself, or the set's directory below it. The message
// names the one in the way, and the file found there keeps its contents.
TEST(GenerationPrepareTest, ADirectoryInTheWayThatIsNoDirectoryIsNotWrittenThrough) {
  for (const std::string& planted : {std::string("data/.closeout"), kSetDirectory}) {
    SCOPED_TRACE(planted);
    MemoryFileSystem memory;
    memory.addDirectory("data");
    // The set's directory can be blocked only if .closeout is there as a directory.
    if (planted == kSetDirectory) memory.addDirectory("data/.closeout");
    memory.put(planted, {'x'});
    SetGenerations generations(memory, SetLocation::of(kKey, kAge));
    GenerationStatus prepared = generations.prepare();
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.failure().text(),
              "keeping generations in " + planted + ": it is not a directory");
    EXPECT_EQ(memory.contents(planted), Bytes{'x'});
  }
}

TEST(GenerationPrepareTest, AFailingLookOrMakeIsAProblem) {
  // prepare() looks for and makes two directories, .closeout and the set's own, and each of these
  // first four calls must be able to stop it. The fault strikes once, so a prepare() that carried
  // on regardless would still make the set's directory, which the last check would show.
  for (int failingCall = 1; failingCall <= 4; ++failingCall) {
    SCOPED_TRACE(failingCall);
    MemoryFileSystem memory;
    memory.addDirectory("data");
    FaultyFileSystem faulty(memory, onceAt(failingCall));
    SetGenerations generations(faulty, SetLocation::of(kKey, kAge));
    GenerationStatus prepared = generations.prepare();
    EXPECT_FALSE(prepared.ok());
    EXPECT_EQ(memory.directories().count(kSetDirectory), 0U);
  }
}

// The books' files as a close-out stopped part way may leave them, against the
// generation of the books before it.
TEST(GenerationRetryTest, OnlyTheMixedStateOfAStoppedCloseOutIsTakenForOne) {
  const Bytes key = testing::sweepBooks().keyFile();
  const Bytes age = testing::sweepBooks().ageFile();
  const Bytes keyAfter = testing::sweepBooksClosedOut().keyFile();
  const Bytes ageAfter = testing::sweepBooksClosedOut().ageFile();
  // The files are compared offset by offset below, which needs equal lengths; a close-out changes
  // bytes in place and does not resize the books.
  ASSERT_EQ(key.size(), keyAfter.size());
  ASSERT_EQ(age.size(), ageAfter.size());
  // The offsets where the books before and after a close-out differ, in rising order. These are
  // the bytes a stopped close-out may have left either way.
  std::vector<std::size_t> keyChanges;
  std::vector<std::size_t> ageChanges;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] != keyAfter[i]) keyChanges.push_back(i);
  for (std::size_t i = 0; i < age.size(); ++i)
    if (age[i] != ageAfter[i]) ageChanges.push_back(i);
  // The header's changed bytes: the period and the flag, before the first bucket record.
  std::vector<std::size_t> headerChanges;
  // A change counts as the header's if it lies in the first 128 bytes. Leaving out the last change
  // of all makes sure that at least one counts as a bucket's.
  for (std::size_t at : ageChanges)
    if (at < 128 && at < ageChanges.back()) headerChanges.push_back(at);
  // With two changes or more, taking every other one always leaves an old byte beside a new one,
  // and writing only the first header change really is half a header.
  ASSERT_GE(keyChanges.size(), 2U);
  ASSERT_GE(headerChanges.size(), 2U);

  // Takes the listed offsets from the other version and keeps the rest. The bytes are passed by
  // value here and in the helpers below, so the originals stay as they are for the next case.
  auto mix = [](Bytes bytes, const Bytes& from, const std::vector<std::size_t>& at) {
    for (std::size_t i : at) bytes[i] = from[i];
    return bytes;
  };
  auto everyOther = [](const std::vector<std::size_t>& at) {
    std::vector<std::size_t> some;
    for (std::size_t i = 0; i < at.size(); i += 2) some.push_back(at[i]);
    return some;
  };
  // Flips a single bit. For a byte that is to be neither the old nor the new value, the two must
  // not differ by exactly this bit, or the flip would turn one into the other.
  auto changed = [](Bytes bytes, std::size_t at) {
    bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ 0x40U);
    return bytes;
  };
  auto grown = [](Bytes bytes, std::size_t by) {
    bytes.resize(bytes.size() + by);
    return bytes;
  };
  // Starts from the AGE file with every change made, then puts the old header bytes back: a
  // close-out stopped after the buckets and before the header.
  Bytes ageBucketsAfter = mix(age, ageAfter, ageChanges);
  for (std::size_t at : headerChanges) ageBucketsAfter[at] = age[at];
  const std::size_t untouched = 5;  // a byte of the KEY header, which no close-out writes
  ASSERT_EQ(std::find(keyChanges.begin(), keyChanges.end(), untouched), keyChanges.end());

  // A state counts when the lengths match and each byte is the one from before or from after, in
  // any mixture. The AGE header is the exception: it must be wholly old or wholly new. Both ends
  // count as well, the untouched books and the finished ones.
  struct Case {
    const char* what;
    Bytes key;
    Bytes age;
    bool mixed;
  } cases[] = {
      {"the books before", key, age, true},
      {"the books after", keyAfter, ageAfter, true},
      {"the KEY file written, the AGE file not", keyAfter, age, true},
      {"every other changed byte of the KEY file", mix(key, keyAfter, everyOther(keyChanges)), age,
       true},
      {"the buckets cleared, the header not", keyAfter, ageBucketsAfter, true},
      {"the header half written", keyAfter, mix(ageBucketsAfter, ageAfter, {headerChanges[0]}),
       false},
      {"a KEY byte no close-out writes", changed(keyAfter, untouched), age, false},
      {"a total neither before nor after", changed(key, keyChanges[0]), age, false},
      {"a bucket byte neither before nor after", key, changed(age, ageChanges.back()), false},
      {"a block more in the KEY file", grown(key, 128), age, false},
      {"a byte more in the AGE file", key, grown(age, 1), false},
      {"a block less in the AGE file", key, Bytes(age.begin(), age.end() - 128), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Books books;
    books.saveGenerations(1);
    // The generation must be saved first: it is to hold the books from before the close-out, and
    // only then are the files in data/ replaced with the state of the case.
    books.memory.put(kKey, c.key);
    books.memory.put(kAge, c.age);
    SetGenerations generations(books.memory, books.set);
    GenerationResult<bool> holds = generations.booksHoldPartOfCloseOut(1);
    ASSERT_TRUE(holds.ok()) << holds.failure().text();
    EXPECT_EQ(holds.value(), c.mixed);
  }
}

TEST(GenerationRetryTest, NoMixedStateWithoutBothFilesOrWhenNoCloseOutIsDue) {
  {
    Books books;
    books.saveGenerations(1);
    (void)books.memory.remove(kAge);
    GenerationResult<bool> holds =
        SetGenerations(books.memory, books.set).booksHoldPartOfCloseOut(1);
    ASSERT_TRUE(holds.ok());
    EXPECT_FALSE(holds.value());
    (void)books.memory.remove(kSetDirectory + "/1/ACME.KEY");
    // The AGE file is put back so that the copy missing from the generation is the only thing left
    // that can make the answer false.
    books.memory.put(kAge, books.age);
    holds = SetGenerations(books.memory, books.set).booksHoldPartOfCloseOut(1);
    ASSERT_TRUE(holds.ok());
    EXPECT_FALSE(holds.value());
  }
  {
    // A generation of books already closed out: no close-out was due, so none is in part.
    Books books;
    // These books equal their generation, which in the test above was enough for true. The record
    // is the usual one, with period 2 and flag U before, so the answer has to come from the saved
    // files and not from the record.
    books.key = testing::sweepBooksClosedOut().keyFile();
    books.age = testing::sweepBooksClosedOut().ageFile();
    books.memory.put(kKey, books.key);
    books.memory.put(kAge, books.age);
    books.saveGenerations(1);
    GenerationResult<bool> holds =
        SetGenerations(books.memory, books.set).booksHoldPartOfCloseOut(1);
    ASSERT_TRUE(holds.ok());
    EXPECT_FALSE(holds.value());
  }
  {
    // A set of one file.
    Books books;
    books.saveGenerations(1);
    // Both paths are the same, while the generation was saved of two files. There is no pair here
    // that could be half written, so the answer is false and not a problem.
    GenerationResult<bool> holds =
        SetGenerations(books.memory, SetLocation::of(kKey, kKey)).booksHoldPartOfCloseOut(1);
    ASSERT_TRUE(holds.ok());
    EXPECT_FALSE(holds.value());
  }
}

TEST(GenerationRetryTest, AFailingReadIsAProblemNeverAVerdict) {
  for (HostOperation operation :
       {HostOperation::Open, HostOperation::Read, HostOperation::Length}) {
    for (int failingCall = 1; failingCall <= 4; ++failingCall) {
      SCOPED_TRACE(std::string(hostOperationName(operation)) + " " + std::to_string(failingCall));
      Books books;
      books.saveGenerations(1);
      // With the KEY file closed out and the AGE file not, the right answer is true. A failed read
      // that was passed off as "not the same" would give false and so be noticed.
      books.memory.put(kKey, testing::sweepBooksClosedOut().keyFile());
      // This fault stays, so trying the call again cannot get past it.
      FaultyFileSystem faulty(books.memory, Fault{operation, failingCall, kIoError, true});
      GenerationResult<bool> holds = SetGenerations(faulty, books.set).booksHoldPartOfCloseOut(1);
      if (faulty.callsOf(operation) < failingCall) {
        ASSERT_TRUE(holds.ok());
        EXPECT_TRUE(holds.value());
      } else {
        ASSERT_FALSE(holds.ok());
        EXPECT_NE(holds.failure().cause, std::nullopt);
      }
    }
  }
}

TEST(GenerationMarkTest, AFailingCreateOrCloseOfTheMarkIsAProblem) {
  for (HostOperation operation : {HostOperation::Create, HostOperation::Close}) {
    SCOPED_TRACE(hostOperationName(operation));
    Books books;
    books.saveGenerations(1);
    FaultyFileSystem faulty(books.memory, Fault{operation, 1, kIoError, false});
    SetGenerations generations(faulty, books.set);
    EXPECT_FALSE(generations.markCommitted(1).ok());
    // Asked through the same faulty host: its only fault has been spent by markCommitted(), so the
    // listing goes through.
    GenerationResult<std::vector<KeptGeneration>> kept = generations.kept();
    ASSERT_TRUE(kept.ok());
    // A mark whose close failed may be there; a failed create leaves none.
    if (operation == HostOperation::Create) {
      EXPECT_FALSE(kept.value()[0].committed);
    }
  }
  // The same mark with nothing failing, to show that the refusals above come from the faults.
  Books books;
  books.saveGenerations(1);
  SetGenerations generations(books.memory, books.set);
  ASSERT_TRUE(generations.markCommitted(1).ok());
  ASSERT_TRUE(generations.kept().ok());
  EXPECT_TRUE(generations.kept().value()[0].committed);
}

// One generation is saved on the memory host beforehand, so there is something a refused call
// could have damaged. Each refusal must carry the operation that was missing, so that the user
// learns what the host cannot do.
TEST(GenerationHostTest, AHostWithoutTheGenerationsCallsRefusesEachAndNothingIsWritten) {
  Books books;
  books.saveGenerations(1);
  const std::vector<std::string> before = books.entries();
  testing::BareFileSystem host(books.memory);
  SetGenerations generations(host, books.set);
  // The problem is taken by reference from a temporary result, which lives until the call has
  // returned. A failing ASSERT leaves only the lambda, so the remaining calls are still tried.
  auto expectRefused = [](const GenerationProblem& problem, HostOperation operation) {
    ASSERT_NE(problem.cause, std::nullopt) << problem.text();
    EXPECT_EQ(problem.cause->operation, operation) << problem.text();
    EXPECT_EQ(problem.cause->errorCode, HostFileSystem::kNotSupported) << problem.text();
  };
  expectRefused(generations.prepare().failure(), HostOperation::Lookup);
  expectRefused(generations.tryLock(LockHolder::CloseOut).failure(), HostOperation::Lock);
  expectRefused(generations.waitForLock(LockHolder::CloseOut).failure(), HostOperation::Lock);
  expectRefused(generations.kept().failure(), HostOperation::List);
  expectRefused(generations.prune(0, {}).failure(), HostOperation::List);
  // With the number given, save() need not list the kept generations to find the next one. This
  // host refuses listing as well, and that refusal would hide the one for the lookup.
  GenerationRecord numbered = closeOutRecord();
  numbered.number = 2;
  expectRefused(generations.save(numbered).failure(), HostOperation::Lookup);
  EXPECT_EQ(books.entries(), before);
  // Reading a generation needs no call of the generations' own.
  GenerationResult<bool> sound = generations.sound(1);
  ASSERT_TRUE(sound.ok());
  EXPECT_TRUE(sound.value());
}

// The generations where the books or the host are not as they should be: a book
// missing, a file cut short by another program while it is read, what a stopped
// run left that cannot be removed, a lock another holds, a directory of another
// user. Each is a problem that names the path, or a verdict, never a hang and
// never a generation in part.
TEST(GenerationFailureTest, AMissingBookIsAProblemNamingIt) {
  Books books;
  (void)books.memory.remove(kAge);
  GenerationResult<std::vector<GenerationFile>> files =
      SetGenerations(books.memory, books.set).booksFiles();
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.failure().text(), "reading " + kAge + ": there is no such file");
}

// What a stopped run left behind that the host will not remove stops the work
// before anything of it is written or removed.
TEST(GenerationFailureTest, WhatAStoppedRunLeftThatCannotBeRemovedStopsTheWork) {
  const struct {
    const char* what;
    void (*leave)(MemoryFileSystem&);
  } cases[] = {
      {"a file in the place of the generation being saved",
       [](MemoryFileSystem& m) { m.put(kSetDirectory + "/.new", {'x'}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Books books;
    books.saveGenerations(2);
    c.leave(books.memory);
    const std::vector<std::string> before = books.entries();
    // Only the first delete is refused, and that is the one meant to clear .new out of the way.
    FaultyFileSystem faulty(books.memory, Fault{HostOperation::Delete, 1, kIoError, false});
    SetGenerations generations(faulty, books.set);
    const GenerationProblem problem = generations.save(closeOutRecord()).failure();
    ASSERT_NE(problem.cause, std::nullopt) << problem.text();
    EXPECT_EQ(problem.cause->operation, HostOperation::Delete);
    EXPECT_NE(problem.text().find(kSetDirectory), std::string::npos) << problem.text();
    // The planted file is still there and nothing has been added: save() gave up before it copied
    // a book.
    EXPECT_EQ(books.entries(), before);
    books.expectGenerationOfBooks(1);
    books.expectGenerationOfBooks(2);
  }
}

// Pruning passes over what it cannot remove, a generation a run stopped removing
// or one to be removed now, and removes the rest; the first problem is returned.
TEST(GenerationFailureTest, PruningGoesOnPastWhatItCannotRemove) {
  for (int failing : {1, 2}) {
    SCOPED_TRACE("the removal " + std::to_string(failing) + " fails");
    Books books;
    books.saveGenerations(3);
    // Left by a removal that was stopped after its rename. Together with generations 1 and 2,
    // which prune(1, {}) is to remove, there are three directories to delete, so a refused delete
    // has others after it.
    books.memory.addDirectory(kSetDirectory + "/.gone-7");
    books.memory.put(kSetDirectory + "/.gone-7/ACME.KEY", {'x'});
    FaultyFileSystem faulty(books.memory, Fault{HostOperation::Delete, failing, kIoError, false});
    SetGenerations generations(faulty, books.set);
    GenerationStatus pruned = generations.prune(1, {});
    ASSERT_FALSE(pruned.ok());
    ASSERT_NE(pruned.failure().cause, std::nullopt);
    EXPECT_EQ(pruned.failure().cause->operation, HostOperation::Delete);
    GenerationResult<std::vector<KeptGeneration>> kept = generations.kept();
    ASSERT_TRUE(kept.ok());
    // Only generation 3 is listed, whichever delete was refused: what could not be deleted has
    // already been renamed away and no longer counts as kept.
    ASSERT_EQ(kept.value().size(), 1U);
    EXPECT_EQ(kept.value()[0].number, 3);
    books.expectGenerationOfBooks(3);
  }
}

// Cuts a file to half its length as it is first read, as another program might.
class CuttingFileSystem : public InterceptingFileSystem {
 public:
  // The memory host is held twice: by the base class, to pass the calls on to, and here by its own
  // type, because only that gives access to the stored files.
  CuttingFileSystem(MemoryFileSystem& below, std::string path)
      : InterceptingFileSystem(below), below_(below), path_(std::move(path)) {}

  std::optional<HostFailure> intercept(const FileSystemCall& call) override {
    // The cut is made just before the first read of this path, when the file is already open. The
    // flag keeps it to once; without it each further read would halve the file again.
    if (call.operation == HostOperation::Read && call.path == path_ && !cut_) {
      cut_ = true;
      Bytes& bytes = *below_.files().at(path_);
      bytes.resize(bytes.size() / 2);
    }
    // No failure is returned, so the read goes ahead on the shortened file and the host reports
    // nothing wrong.
    return std::nullopt;
  }

 private:
  MemoryFileSystem& below_;
  std::string path_;
  bool cut_ = false;
};

TEST(GenerationFailureTest, AFileCutShortWhileItIsCheckedIsNotSound) {
  Books books;
  books.saveGenerations(1);
  CuttingFileSystem cutting(books.memory, kSetDirectory + "/1/ACME.AGE");
  // The reads succeed but end early. That is a difference from the record, hence a verdict of
  // false, and the check must finish without waiting for bytes that will not come.
  GenerationResult<bool> sound = SetGenerations(cutting, books.set).sound(1);
  ASSERT_TRUE(sound.ok()) << sound.failure().text();
  EXPECT_FALSE(sound.value());
}

TEST(GenerationFailureTest, ALockAnotherHoldsIsToldAndWaitingForItHereIsAProblem) {
  Books books;
  // Stays in scope to the end of the test, so that the lock is still held during both attempts.
  HostResult<LockAttempt> held = books.memory.tryLock(books.set.lockPath());
  ASSERT_TRUE(held.ok() && held.value().lock);
  SetGenerations generations(books.memory, books.set);
  GenerationResult<SetLockAttempt> attempt = generations.tryLock(LockHolder::CloseOut);
  ASSERT_TRUE(attempt.ok()) << attempt.failure().text();
  // A lock held elsewhere is an answer, not a failure: the attempt is ok() and its lock is null.
  // Callers must look at both.
  EXPECT_EQ(attempt.value().lock, nullptr);
  // The in-memory host cannot wait for a lock it holds itself.
  GenerationResult<std::unique_ptr<HostLock>> waited =
      generations.waitForLock(LockHolder::CloseOut);
  ASSERT_FALSE(waited.ok());
  ASSERT_NE(waited.failure().cause, std::nullopt);
  EXPECT_EQ(waited.failure().cause->operation, HostOperation::Lock);
  // rfind() from position 0 asks whether the text starts this way. What follows the bracket comes
  // from the host and is left open.
  EXPECT_EQ(waited.failure().text().rfind("locking " + books.set.lockPath() + ": (", 0), 0U)
      << waited.failure().text();
}

TEST(GenerationFailureTest, ADirectoryOfAnotherUserIsNotWrittenThrough) {
  // Only root may give a directory away, so under another user the case cannot be set up and is
  // skipped, not failed.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
  testing::TempDir temp;
  // The temporary streams are closed at the end of their statements, so both files are complete
  // before the generations look at them.
  std::ofstream(temp / "ACME.KEY") << "key";
  std::ofstream(temp / "ACME.AGE") << "age";
  const std::filesystem::path closeout = temp / ".closeout";
  std::filesystem::create_directory(closeout);
  // The number only has to differ from the user the test runs as, which is root here.
  ASSERT_EQ(::chown(closeout.c_str(), 4321, 4321), 0);
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  SetGenerations generations(
      *host, SetLocation::of((temp / "ACME.KEY").string(), (temp / "ACME.AGE").string()));
  GenerationStatus prepared = generations.prepare();
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.failure().text(),
            "keeping generations in " + closeout.string() + ": it is a directory of another user");
  // Being root, the test could have written into the directory. That it is still empty shows that
  // the owner was checked before anything was made in it.
  EXPECT_TRUE(std::filesystem::is_empty(closeout));
}

}  // namespace
}  // namespace closeout
