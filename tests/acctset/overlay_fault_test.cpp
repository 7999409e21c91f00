// The preview's overlay when the file system below fails: each failure of a call
// it makes below reaches the caller as it was, and the overlay holds nothing of
// the operation that failed. And files the overlay alone holds, after a delete.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "acctset/acctset_support.h"
#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "host/overlay_file_system.h"
#include "support/memory_files.h"

namespace closeout::testing {
namespace {

// Places a fault at a chosen call of the lower file system and checks what arrives above: a
// HostStatus from OverlayFileSystem, or the text of an InputError from saveSet and loadSet. The
// parameterised suites feed table rows through one test body, a row giving the fault or failure
// and usually the outcome. A MemoryFileSystem lies under the FaultyFileSystem, so a test can
// inspect the files directly, past the fault, after the call. The remaining tests follow handles
// and identities through delete and copy-up, and check how describeFailure words a failure.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The operation returns a plain HostStatus so that a write, a rename and a delete, whose own
// result types differ, fit one table.
struct BelowFault {
  const char* name;
  HostOperation failing;
  // The overlay's operation on the file BOOK below, which is to meet the failure.
  std::function<HostStatus(OverlayFileSystem&)> operation;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const BelowFault& c, std::ostream* out) { *out << c.name; }

// A failed open and a failed write come back alike, so a row need not know in which of the two the
// overlay touches the file below. BOOK must exist: opening an absent file succeeds with a null
// handle, which the write would dereference.
HostStatus writeToBook(OverlayFileSystem& overlay) {
  HostResult<std::unique_ptr<HostFile>> file = overlay.open("BOOK", FileAccess::ReadWrite);
  if (!file.ok()) return file.failure();
  return file.value()->writeAt(0, bytesOf("x"));
}

// A write and a rename both need the bytes of the file below, since nothing below may change; so
// each has a row for failing at the open, at the length and at the read. A delete just looks the
// file up.
const BelowFault kBelowFaults[] = {
    {"OpenBelow", HostOperation::Open, writeToBook},
    {"LengthWhenCopyingUp", HostOperation::Length, writeToBook},
    {"ReadWhenCopyingUp", HostOperation::Read, writeToBook},
    {"OpenForARename", HostOperation::Open,
     [](OverlayFileSystem& o) { return o.rename("BOOK", "NEW"); }},
    {"LengthForARename", HostOperation::Length,
     [](OverlayFileSystem& o) { return o.rename("BOOK", "NEW"); }},
    {"ReadForARename", HostOperation::Read,
     [](OverlayFileSystem& o) { return o.rename("BOOK", "NEW"); }},
    {"LookUpForADelete", HostOperation::Lookup,
     [](OverlayFileSystem& o) { return o.remove("BOOK").status(); }},
};

// Holds no state: each row builds its own file systems, so no count of calls carries over from one
// row to the next.
class OverlayOverAFault : public ::testing::TestWithParam<BelowFault> {};

TEST_P(OverlayOverAFault, PassesTheFailureOnAndHoldsNothing) {
  MemoryFileSystem memory;
  memory.put("BOOK", {'0', '1', '2'});
  // The fault hits from the first call of the row's operation on, with EIO.
  FaultyFileSystem below(memory, Fault{GetParam().failing, 1, EIO, true});
  OverlayFileSystem overlay(below);
  const HostStatus status = GetParam().operation(overlay);
  ASSERT_FALSE(status.ok());
  // The operation reported is the one that failed below, not the one asked of the overlay: a
  // rename whose read fails reports Read, not Rename.
  EXPECT_EQ(status.failure().operation, GetParam().failing);
  EXPECT_EQ(status.failure().errorCode, EIO);
  // A partly copied file left here would hide the intact one below from later reads.
  EXPECT_EQ(overlay.held("BOOK"), nullptr);
  EXPECT_EQ(overlay.held("NEW"), nullptr);
  EXPECT_EQ(testing::contentsOf(memory, "BOOK"), (MemoryFileSystem::Bytes{'0', '1', '2'}));
  EXPECT_FALSE(memory.has("NEW"));
}

INSTANTIATE_TEST_SUITE_P(Calls, OverlayOverAFault, ::testing::ValuesIn(kBelowFaults),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST(Overlay, RenamingAFileThatIsNowhereIsRefused) {
  MemoryFileSystem memory;
  OverlayFileSystem overlay(memory);
  // No fault is set here, so the refusal is the overlay's own, and it carries the old name, not
  // the new one.
  const HostStatus renamed = overlay.rename("NONE", "NEW");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.failure().operation, HostOperation::Rename);
  EXPECT_EQ(renamed.failure().errorCode, ENOENT);
  EXPECT_EQ(renamed.failure().path, "NONE");
  EXPECT_FALSE(overlay.exists("NEW").value());
}

// A handle on a file the overlay made, after the file is deleted: it reads as
// empty, and a write makes the file again.
TEST(Overlay, AHandleOnADeletedOverlayFile) {
  MemoryFileSystem memory;
  OverlayFileSystem overlay(memory);
  HostResult<std::unique_ptr<HostFile>> made = overlay.create("MADE");
  ASSERT_TRUE(made.ok());
  HostFile& file = *made.value();
  ASSERT_TRUE(file.writeAt(0, bytesOf("abc")).ok());
  // Longer than what is left to read, so the counts below come from the file's length: from offset
  // 1 of "abc" two bytes remain, and from offset 5 none, which is not a failure.
  std::array<std::uint8_t, 4> into{};
  EXPECT_EQ(file.readAt(5, into).value(), 0u) << "past the end";
  EXPECT_EQ(file.readAt(1, into).value(), 2u);
  const FileIdentity identity = file.identity().value();
  EXPECT_EQ(overlay.identityOf("MADE").value(), identity);

  ASSERT_TRUE(overlay.remove("MADE").value());
  EXPECT_EQ(file.readAt(0, into).value(), 0u);
  EXPECT_EQ(file.length().value(), 0u);
  EXPECT_FALSE(overlay.identityOf("MADE").value());
  // The file starts again from nothing: a write at offset 1 gives length 2, with byte 0 filled
  // with zero and not with the old 'a'.
  ASSERT_TRUE(file.writeAt(1, bytesOf("z")).ok());
  EXPECT_EQ(*overlay.held("MADE"), (OverlayFileSystem::Bytes{0, 'z'}));
  EXPECT_EQ(file.length().value(), 2u);
  EXPECT_TRUE(memory.files().empty()) << "nothing reaches the file system below";
}

// A file below keeps its identity when the overlay copies it up.
TEST(Overlay, AFileCopiedUpIsStillTheFileBelow) {
  TempDir dir;
  writeText(dir / "BOOK", "0123");
  const std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  OverlayFileSystem overlay(*host);
  const std::string path = (dir / "BOOK").string();
  HostResult<std::unique_ptr<HostFile>> file = overlay.open(path, FileAccess::ReadWrite);
  ASSERT_TRUE(file.ok() && file.value());
  // Taken before the first write, while the overlay has not yet copied the file; the checks after
  // the write compare with it.
  const FileIdentity below = file.value()->identity().value();
  // Offset 4 is the end of "0123", so two more bytes make the overlay's length 6 while the file on
  // disk keeps its four.
  ASSERT_TRUE(file.value()->writeAt(4, bytesOf("45")).ok());
  EXPECT_EQ(file.value()->identity().value(), below);
  EXPECT_EQ(overlay.identityOf(path).value(), below);
  EXPECT_EQ(file.value()->length().value(), 6u);
  EXPECT_EQ(readText(dir / "BOOK"), "0123");
}

}  // namespace
}  // namespace closeout::testing

#include "set_files.h"
#include "support/account_set.h"

namespace closeout::testing {
namespace {

AccountSet smallSet() { return oneAccountSet(); }

// The message is compared after withoutFreshNames, so the part of a temporary name that changes
// from run to run stands as an asterisk.
struct SaveFault {
  const char* name;
  Fault fault;
  std::string message;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const SaveFault& c, std::ostream* out) { *out << c.name; }

// The count in a row picks the file: the first write and the first flush fall on S.KEY's temporary
// file, the second creation on that of S.AGE.
const SaveFault kSaveFaults[] = {
    {"DiskFull",
     {HostOperation::Write, 1, ENOSPC, true},
     "S.KEY.tmp-*: cannot write: No space left on device; nothing was replaced"},
    {"AgeFileNotCreated",
     {HostOperation::Create, 2, EACCES, true},
     "S.AGE.tmp-*: cannot create: Permission denied; nothing was replaced"},
    {"FlushFails",
     {HostOperation::Flush, 1, EIO, true},
     "S.KEY.tmp-*: cannot flush: Input/output error; nothing was replaced"},
};

class SaveOverAFault : public ::testing::TestWithParam<SaveFault> {};

TEST_P(SaveOverAFault, NamesTheFileAndLeavesNoTemporaryFile) {
  // Starts empty, so the check at the end covers the temporary files and the set's own two names
  // alike.
  MemoryFileSystem memory;
  FaultyFileSystem host(memory, GetParam().fault);
  try {
    acctset::saveSet(host, acctset::setName("S"), smallSet(), false);
    // Reached when saveSet does not throw; without it such a save would skip the message check in
    // the handler.
    ADD_FAILURE() << "saved";
  } catch (const acctset::InputError& failure) {
    EXPECT_EQ(withoutFreshNames(failure.what()), GetParam().message);
  }
  EXPECT_TRUE(memory.files().empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, SaveOverAFault, ::testing::ValuesIn(kSaveFaults),
                         [](const auto& entry) { return std::string(entry.param.name); });

// A set replaced over a host that fails its renames (the first names the record
// of the replacement): the message says what each file now is.
const SaveFault kReplaceFaults[] = {
    {"FirstRenameFails",
     {HostOperation::Rename, 2, EIO, true},
     "S.KEY: cannot rename: Input/output error; nothing was replaced: S.KEY and S.AGE are "
     "as they were"},
    {"SecondRenameFails",
     {HostOperation::Rename, 3, EPERM, false},
     "S.AGE: cannot rename: Operation not permitted; nothing was replaced: S.KEY and S.AGE "
     "are as they were"},
    {"SecondRenameAndItsUndoFail",
     {HostOperation::Rename, 3, EPERM, true},
     "S.AGE: cannot rename: Operation not permitted; and S.KEY could not be put back "
     "(cannot rename: Operation not permitted): S.KEY is the new file and S.AGE the old one; the "
     "old S.KEY is kept as S.KEY.tmp-*; the replacement is on record in ./.closeout/S/replacing, "
     "and the next acctset command or close-out of the set completes it"},
};

class ReplaceOverAFault : public ::testing::TestWithParam<SaveFault> {};

TEST_P(ReplaceOverAFault, SaysWhatEachFileIs) {
  MemoryFileSystem memory;
  writeAccountSet(memory, {"S.KEY", "S.AGE"}, smallSet());
  memory.addDirectory("./.closeout");
  memory.addDirectory("./.closeout/S");
  const MemoryFileSystem::Bytes key = *memory.contents("S.KEY");
  const MemoryFileSystem::Bytes age = *memory.contents("S.AGE");
  FaultyFileSystem host(memory, GetParam().fault);
  AccountSet other = smallSet();
  other.key.records.at(0).indexCount = 7;
  try {
    (void)acctset::saveSet(host, acctset::setName("S"), other, true);
    ADD_FAILURE() << "saved";
  } catch (const acctset::InputError& failure) {
    EXPECT_EQ(withoutFreshNames(failure.what()), GetParam().message);
  }
  EXPECT_EQ(memory.contents("S.AGE"), age);
  const bool mixed = std::string(GetParam().name) == "SecondRenameAndItsUndoFail";
  EXPECT_EQ(memory.contents("S.KEY") == key, !mixed);
  // Left mixed: the old KEY file, the new AGE file and the record, for the next
  // command to complete the replacement.
  EXPECT_EQ(memory.files().size(), mixed ? 5u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Calls, ReplaceOverAFault, ::testing::ValuesIn(kReplaceFaults),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST(LoadOverAFault, NamesTheFileAndTheReason) {
  MemoryFileSystem memory;
  writeAccountSet(memory, {"S.KEY", "S.AGE"}, smallSet());
  // The first read falls on S.KEY, so that is the name the message must carry.
  FaultyFileSystem host(memory, Fault{HostOperation::Read, 1, EIO, true});
  try {
    (void)acctset::loadSet(host, acctset::setName("S"));
    ADD_FAILURE() << "loaded";
  } catch (const acctset::InputError& failure) {
    EXPECT_EQ(std::string(failure.what()), "S.KEY: cannot read: Input/output error");
  }
}

}  // namespace
}  // namespace closeout::testing

namespace closeout::testing {
namespace {

struct Described {
  const char* name;
  RunError failure;
  std::string text;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Described& c, std::ostream* out) { *out << c.name; }

// ENOENT reads as "no such file" for an open, but a look-up keeps the general wording. An empty
// path falls back to the name passed in, "S", and an error without a host failure is worded from
// its number, as 61 is "Disk full".
const Described kDescribed[] = {
    {"MissingFile", RunError(53, HostFailure{HostOperation::Open, ENOENT, "S.KEY"}),
     "S.KEY: no such file"},
    {"HostFailureWithoutAPath", RunError(61, HostFailure{HostOperation::Write, ENOSPC, ""}),
     "S: cannot write: No space left on device"},
    {"MissingOnALookUp", RunError(53, HostFailure{HostOperation::Lookup, ENOENT, "S.AGE"}),
     "S.AGE: cannot look up: No such file or directory"},
    {"TheRunsOwnError", RunError(61), "S: Disk full"},
};

class DescribeFailure : public ::testing::TestWithParam<Described> {};

TEST_P(DescribeFailure, NamesThePathAndTheReason) {
  EXPECT_EQ(acctset::describeFailure(GetParam().failure, "S"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Failures, DescribeFailure, ::testing::ValuesIn(kDescribed),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace closeout::testing

namespace closeout::testing {
namespace {

// A file copied up whose identity below cannot be looked up any more.
TEST(Overlay, AFailedLookUpBelowIsPassedOn) {
  MemoryFileSystem memory;
  memory.put("BOOK", {'0'});
  FaultyFileSystem below(memory, Fault{HostOperation::Lookup, 1, EIO, true});
  OverlayFileSystem overlay(below);
  // Succeeds although look-ups fail, since copying up makes none. The identity of a copied file is
  // still asked of the file system below, so the fault shows there.
  ASSERT_TRUE(writeToBook(overlay).ok());
  const HostResult<std::optional<FileIdentity>> identity = overlay.identityOf("BOOK");
  ASSERT_FALSE(identity.ok());
  EXPECT_EQ(identity.failure().errorCode, EIO);
}

}  // namespace
}  // namespace closeout::testing
