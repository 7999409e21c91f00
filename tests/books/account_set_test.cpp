/*
 * Checks that a KEY and AGE file pair read into an AccountSet and written out again keeps its
 * bytes whatever lengths the files have, and that each field comes from its fixed offset. Most
 * tests build byte images, put them in the fixture's memory file system under kPaths, read the set
 * and compare it with those images. Parameterised suites built on the fixture vary the file
 * lengths, the header texts and the host's faults. Wrappers round the same memory host inject an
 * error or count reads, and two tests use real directories for path names and overwriting.
 */
#include "books/account_set.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/run_error.h"
#include "host/faulty_file_system.h"
#include "host/forwarding_file_system.h"
#include "host/memory_file_system.h"
#include "support/expect_error.h"
#include "support/file_fixture.h"
#include "support/memory_files.h"

namespace closeout {
namespace {

using testing::Bytes;
using testing::expectRunError;

const AccountSetPaths kPaths{"ACME.KEY", "ACME.AGE"};
constexpr std::size_t kKey = kKeyRecordLength;
constexpr std::size_t kAge = kAgeRecordLength;

// Writes bytes at an offset of a record image, growing it as needed.
void put(Bytes& file, std::size_t offset, const Bytes& bytes) {
  // Growth is filled with zero bytes, so a gap left between two calls reads as zeros. A write
  // inside the image leaves its length alone.
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The view's own length decides how much is copied, so text holding zero bytes goes in whole when
// the caller gives its length.
void putText(Bytes& file, std::size_t offset, std::string_view text) {
  put(file, offset, Bytes(text.begin(), text.end()));
}

// Every byte value in turn from a seed: a record no field rule would make.
Bytes oddBytes(std::size_t length, std::uint8_t seed) {
  // The step of 37 is odd, so all 256 byte values come up before the sequence repeats, and the
  // cast wraps the sum to a byte. From seed 0x11 the bytes run 17, 54, 91 and so on. A byte
  // dropped, moved or swapped therefore shows up in a comparison.
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 37 * i);
  return bytes;
}

// A KEY file of header and accounts at the offsets of the books' layout table,
// written out here byte by byte: 12-byte key text, 2-byte index count, 8-byte period
// total, 32-byte account text, 2-byte bucket record number, 1 last byte.
Bytes keyFileOf(std::size_t records, std::uint8_t seed) {
  // Record 0 is the header, so a call for 3 records gives a header and two accounts, 171 bytes.
  // Each record's seed is one above the last, which tells neighbouring records apart.
  Bytes file;
  for (std::size_t r = 0; r < records; ++r) {
    put(file, r * kKey, oddBytes(57, static_cast<std::uint8_t>(seed + r)));
  }
  return file;
}

// The test framework builds a new fixture for each test, so the host starts empty and no file is
// left over from another test.
class AccountSetTest : public ::testing::Test {
 protected:
  void putSet(Bytes key, Bytes age) {
    host.put(kPaths.key, std::move(key));
    host.put(kPaths.age, std::move(age));
  }
  // Reads the set, writes it elsewhere and gives the bytes written.
  std::pair<Bytes, Bytes> copied() {
    // The copy goes to other names, so the bytes given back can only come from the write and not
    // from the files that were read.
    const AccountSet set = readAccountSet(host, kPaths);
    const AccountSetPaths copy{"COPY.KEY", "COPY.AGE"};
    writeAccountSet(host, copy, set);
    return {testing::contentsOf(host, copy.key), testing::contentsOf(host, copy.age)};
  }
  MemoryFileSystem host;
};

// Files that other programs leave: whole blocks, ending mid-block, mid-record, in
// the header, empty, and with records past the header's counts.
struct FileShape {
  // Both lengths are in bytes and include the header record. They need not describe the same
  // number of records, or a pair that belongs together.
  const char* name;
  std::size_t keyLength;
  std::size_t ageLength;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const FileShape& c, std::ostream* out) { *out << c.name; }

// Two tests use this suite, the round trip below and the bucket record reads further down, so a
// shape added to the list runs through both.
class AccountSetShapeTest : public AccountSetTest,
                            public ::testing::WithParamInterface<FileShape> {};

TEST_P(AccountSetShapeTest, ReadAndWrittenBackGivesEveryByte) {
  const FileShape shape = GetParam();
  // The two files get different seeds, so a KEY file written where the AGE file belongs would not
  // compare equal even at the same length.
  Bytes key = oddBytes(shape.keyLength, 0x11);
  Bytes age = oddBytes(shape.ageLength, 0x5c);
  putSet(key, age);
  const auto [keyCopy, ageCopy] = copied();
  EXPECT_EQ(keyCopy, key);
  EXPECT_EQ(ageCopy, age);
}

// MidRecord makes an AGE file of 383 bytes, one short of four records. In AcrossReads the KEY file
// has 65557 bytes and the AGE file 65568, just over 64 KiB. The KEY record starting at 65493 and
// the AGE record starting at 65472 both run over byte 65536, so a reader taking 64 KiB at a time
// must join their two parts.
INSTANTIATE_TEST_SUITE_P(Shapes, AccountSetShapeTest,
                         ::testing::Values(FileShape{"WholeBlocks", 640, 1152},
                                           FileShape{"WholeRecords", kKey * 7, kAge * 5},
                                           FileShape{"MidRecord", kKey * 4 + 20, kAge * 3 + 95},
                                           FileShape{"MidBlock", kKey * 3 + 1, kAge * 2 + 1},
                                           FileShape{"InsideTheHeader", 30, 95},
                                           FileShape{"Empty", 0, 0}, FileShape{"OneRecord", 57, 96},
                                           // Records on either side of a read's end.
                                           FileShape{"AcrossReads", kKey * 1150 + 7, kAge * 683},
                                           FileShape{"ManyReads", kKey * 5000 + 3,
                                                     kAge * 3001 + 1}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(AccountSetTest, FieldsHoldTheBytesAtTheirOffsets) {
  // Room for the header and two accounts. The second account stays all zero, which gives the case
  // of an account with bucket record number 0.
  Bytes key(kKey * 3, 0);
  putText(key, 0, "  7 junk \xff\x01 ");
  // Integers are stored low byte first: 0x02, 0x80 is 0x8002, which is 32770 unsigned and 32770 -
  // 65536 = -32766 signed.
  put(key, 12, {0x02, 0x80});  // -32766
  put(key, 14, oddBytes(43, 0xe0));
  put(key, 57, {'A', 'C', 'C', '-', '0', '0', '0', '1', 0x8e, 0x99, 0x00, 0x7f});
  put(key, 57 + 12, {0xff, 0xff});
  // The number's value is zero, but its seven other bytes must survive reading, because the set is
  // written back byte for byte.
  put(key, 57 + 14, {1, 2, 3, 4, 5, 6, 7, 0});  // exponent 0: zero, whatever the rest
  putText(key, 57 + 22, std::string(32, '\xe9'));
  put(key, 57 + 54, {0x03, 0x01});  // 259
  put(key, 57 + 56, {0xfe});
  Bytes age(kAge * 2, 0);
  putText(age, 0, "2       ");
  put(age, 8, oddBytes(8, 1));
  putText(age, 16, " 4      ");
  putText(age, 24, "Unot I  ");
  put(age, 32, oddBytes(64, 9));
  // The slots count from 0 here and from 1 in amount(), so the amount written with seed 0 is
  // expected back from slot 1.
  for (int slot = 0; slot < 12; ++slot) {
    put(age, 96 + 8 * static_cast<std::size_t>(slot), oddBytes(8, static_cast<std::uint8_t>(slot)));
  }
  putSet(key, age);

  const AccountSet set = readAccountSet(host, kPaths);
  EXPECT_EQ(set.key.header.numberText.text(), std::string_view("  7 junk \xff\x01 "));
  EXPECT_EQ(set.key.header.indexRecordCount, -32766);
  EXPECT_EQ(Bytes(set.key.header.otherBytes.bytes.begin(), set.key.header.otherBytes.bytes.end()),
            oddBytes(43, 0xe0));
  ASSERT_EQ(set.key.records.size(), 2U);
  const AccountRecord& account = set.key.records[0];
  // The length 12 is given because the text holds a zero byte. Without it the view would end after
  // ten characters.
  EXPECT_EQ(account.keyText.text(), std::string_view("ACC-0001\x8e\x99\x00\x7f", 12));
  EXPECT_EQ(account.indexCount, -1);
  EXPECT_EQ(account.periodTotal.bytes, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 0}));
  EXPECT_EQ(account.accountText.text(), std::string(32, '\xe9'));
  EXPECT_EQ(account.bucketRecordNumber, 259);
  EXPECT_EQ(account.lastByte, 0xfe);
  // An account with bucket record number 259 takes part even though this AGE file ends at record
  // 2. The answer comes from the account alone, not from whether the bucket record exists.
  EXPECT_TRUE(account.takesPart());
  EXPECT_FALSE(set.key.records[1].takesPart());  // bucket record 0
  EXPECT_TRUE(set.key.tail.empty());

  EXPECT_EQ(set.age.header.bucketRecordCountText.text(), "2       ");
  EXPECT_EQ(set.age.header.currentPeriodText.text(), " 4      ");
  EXPECT_EQ(set.age.header.closeOutFlag(), 'U');
  EXPECT_EQ(Bytes(set.age.header.field2.bytes.begin(), set.age.header.field2.bytes.end()),
            oddBytes(8, 1));
  const Bytes later = oddBytes(64, 9);
  // The eight fields of 8 bytes fill offsets 32 to 95, the rest of the header record.
  for (std::size_t f = 0; f < 8; ++f) {
    const auto& field = set.age.header.fields5To12[f].bytes;
    EXPECT_EQ(Bytes(field.begin(), field.end()),
              Bytes(later.begin() + static_cast<std::ptrdiff_t>(8 * f),
                    later.begin() + static_cast<std::ptrdiff_t>(8 * f + 8)));
  }
  ASSERT_EQ(set.age.records.size(), 1U);
  for (int slot = 1; slot <= 12; ++slot) {
    const auto expected = oddBytes(8, static_cast<std::uint8_t>(slot - 1));
    EXPECT_EQ(Bytes(set.age.records[0].amount(slot).bytes.begin(),
                    set.age.records[0].amount(slot).bytes.end()),
              expected)
        << "slot " << slot;
  }

  // Each record's bytes are its part of the file.
  auto part = [](const Bytes& file, std::size_t at, std::size_t length) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                 file.begin() + static_cast<std::ptrdiff_t>(at + length));
  };
  auto bytes = [](const auto& record) { return Bytes(record.begin(), record.end()); };
  EXPECT_EQ(bytes(recordBytes(set.key.header)), part(key, 0, 57));
  EXPECT_EQ(bytes(recordBytes(set.key.records[0])), part(key, 57, 57));
  EXPECT_EQ(bytes(recordBytes(set.key.records[1])), part(key, 114, 57));
  EXPECT_EQ(bytes(recordBytes(set.age.header)), part(age, 0, 96));
  EXPECT_EQ(bytes(recordBytes(set.age.records[0])), part(age, 96, 96));

  // And each record's bytes give back its value, as read from the file.
  auto image = [&part](const Bytes& file, std::size_t at, auto record) {
    // The record parameter is passed by value only for its type and size. Its zero bytes are
    // overwritten by the file's part at the given offset, and the filled copy is returned.
    const Bytes held = part(file, at, record.size());
    std::copy(held.begin(), held.end(), record.begin());
    return record;
  };
  EXPECT_EQ(keyHeaderOf(image(key, 0, KeyRecordBytes{})), set.key.header);
  EXPECT_EQ(accountRecordOf(image(key, 57, KeyRecordBytes{})), set.key.records[0]);
  EXPECT_EQ(accountRecordOf(image(key, 114, KeyRecordBytes{})), set.key.records[1]);
  EXPECT_EQ(ageHeaderOf(image(age, 0, AgeRecordBytes{})), set.age.header);
  EXPECT_EQ(bucketRecordOf(image(age, 96, AgeRecordBytes{})), set.age.records[0]);

  // Records are found by their numbers, the header's and those beyond the file not.
  EXPECT_EQ(set.key.record(1), nullptr);
  // Numbers count from 1 with the header as record 1, so record n is element n - 2. Three records
  // of 57 bytes end at number 3, and number 4 gives null, as does a negative number.
  EXPECT_EQ(set.key.record(2), &set.key.records[0]);
  EXPECT_EQ(set.key.record(3), &set.key.records[1]);
  EXPECT_EQ(set.key.record(4), nullptr);
  EXPECT_EQ(set.age.record(2), &set.age.records[0]);
  EXPECT_EQ(set.age.record(-32768), nullptr);
  EXPECT_EQ(set.key.fileLength(), 3U * 57U);
}

// The header numbers as the run reads them: the text read as a number and
// rounded half away from zero to 16 bits; overflow where the run stops with 6.
struct HeaderCase {
  // The text stands at the start of its field and blanks fill the rest, so the empty case is a
  // field of blanks and reads as 0.
  const char* text;
  std::optional<std::int16_t> value;  // nullopt: overflow
};

// The case by its text, quoted (one is empty, one starts with a blank).
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class HeaderNumberTest : public AccountSetTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderNumberTest, ReadsAsTheRunReadsIt) {
  const HeaderCase c = GetParam();
  Bytes key(57, ' ');
  // The cut at 8 characters keeps a longer text from spilling out of the AGE header's 8-byte
  // fields into the next field. The KEY header's number field has 12 bytes, and its last four stay
  // blank here.
  putText(key, 0, std::string(c.text).substr(0, 8));
  Bytes age(96, ' ');
  putText(age, 0, std::string(c.text).substr(0, 8));
  putText(age, 16, std::string(c.text).substr(0, 8));
  putSet(key, age);
  const AccountSet set = readAccountSet(host, kPaths);
  for (NumberResult<std::int16_t> read :
       {set.key.header.headerNumber(), set.age.header.bucketRecordCount(),
        set.age.header.currentPeriod()}) {
    // The value is compared only when there is no overflow, so these cases leave open what value
    // an overflowing read carries.
    EXPECT_EQ(read.overflow, !c.value.has_value());
    if (c.value) {
      EXPECT_EQ(read.value, *c.value);
    }
  }
}

// The pairs sit on the edges of the rule: 2.5 gives 3 and -2.5 gives -3, while 2.49 gives 2.
// -32768 still fits in 16 bits but 32768 does not. Text that does not start as a number, such as
// X1, reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, HeaderNumberTest,
    ::testing::Values(HeaderCase{" 2", 2}, HeaderCase{"10", 10}, HeaderCase{"2.5", 3},
                      HeaderCase{"-2.5", -3}, HeaderCase{"2.49", 2}, HeaderCase{"", 0},
                      HeaderCase{"X1", 0}, HeaderCase{"32767", 32767}, HeaderCase{"-32768", -32768},
                      HeaderCase{"32768", std::nullopt}, HeaderCase{"1E30", std::nullopt}));

struct FlagCase {
  char first;
  bool due;
};

TEST_F(AccountSetTest, OnlyAnUpperCaseUIsACloseOutDue) {
  for (FlagCase c : {FlagCase{'U', true}, FlagCase{'u', false}, FlagCase{'I', false},
                     FlagCase{' ', false}, FlagCase{'\0', false}}) {
    Bytes age(96, ' ');
    // Offset 24 is the first byte of the header's flag field. The remaining seven bytes stay
    // blank, so only the first character varies between the cases.
    age[24] = static_cast<std::uint8_t>(c.first);
    putSet(Bytes(57, 0), age);
    EXPECT_EQ(readAccountSet(host, kPaths).age.header.closeOutDue(), c.due) << int{c.first};
  }
}

TEST_F(AccountSetTest, AFileEndingMidRecordKeepsThePartInItsTail) {
  // keyFileOf gives a header and two accounts, 171 bytes, and 20 marked bytes follow. The AGE file
  // has 197 bytes: a header, one bucket record and 5 bytes over.
  Bytes key = keyFileOf(3, 0x40);
  key.resize(kKey * 3 + 20);
  std::fill(key.begin() + static_cast<std::ptrdiff_t>(kKey * 3), key.end(), 0xab);
  Bytes age = oddBytes(kAge * 2 + 5, 3);
  putSet(key, age);

  const AccountSet set = readAccountSet(host, kPaths);
  EXPECT_EQ(set.key.records.size(), 2U);
  EXPECT_EQ(set.key.tail, Bytes(20, 0xab));
  EXPECT_EQ(set.key.length, 57U * 3 + 20);
  EXPECT_EQ(set.age.records.size(), 1U);
  EXPECT_EQ(set.age.tail, Bytes(age.end() - 5, age.end()));
  EXPECT_EQ(keyFileBytes(set.key), key);
  EXPECT_EQ(ageFileBytes(set.age), age);
}

TEST_F(AccountSetTest, AFileShorterThanItsHeaderReadsAsTheRunReadsIt) {
  // Bytes missing from the header read as zeros. The set still remembers lengths of 2 and 0, and
  // these cut the header when the file's bytes are made again, so a short file is not padded to a
  // whole record. Nothing goes to the tail, because the bytes present belong to the header.
  putSet(Bytes{'1', '2'}, Bytes{});
  const AccountSet set = readAccountSet(host, kPaths);
  EXPECT_EQ(set.key.header.numberText.text(), std::string_view("12\0\0\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(set.key.header.indexRecordCount, 0);
  EXPECT_EQ(set.key.length, 2U);
  EXPECT_TRUE(set.key.records.empty());
  EXPECT_TRUE(set.key.tail.empty());
  EXPECT_EQ(set.age.header.closeOutFlag(), 0);
  EXPECT_EQ(set.age.length, 0U);
  EXPECT_EQ(keyFileBytes(set.key), (Bytes{'1', '2'}));
  EXPECT_EQ(ageFileBytes(set.age), Bytes{});
}

TEST_F(AccountSetTest, RecordsBeyondTheLastRecordNumberStayInTheTail) {
  // Record numbers are signed 16-bit values, so the last is 32767. With the header as number 1,
  // that leaves 32766 accounts. The file holds two whole records and 3 bytes more, and these 117
  // bytes must come back from the tail.
  const std::size_t records = 32767 + 2;
  Bytes key(kKey * records + 3);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i % 251);
  putSet(key, Bytes(96, 0));
  const AccountSet set = readAccountSet(host, kPaths);
  EXPECT_EQ(set.key.records.size(), 32766U);
  EXPECT_EQ(set.key.tail.size(), 57U * 2 + 3);
  EXPECT_EQ(keyFileBytes(set.key), key);
}

TEST_F(AccountSetTest, AMadeSetEndsAtAWholeBlockFilledWithZeroBytes) {
  AccountSet set;
  set.key.header.numberText = FieldBytes<12>::leftJustified("0");
  set.key.header.indexRecordCount = 2;
  AccountRecord account;
  account.bucketRecordNumber = 3;
  account.accountText = FieldBytes<32>::leftJustified("CASH");
  set.key.records.push_back(account);
  set.age.header.bucketRecordCountText = FieldBytes<8>::leftJustified("3");
  set.age.records.resize(2);
  // Blocks are 128 bytes. The KEY file's two records take 114 bytes and go up to 128. The AGE
  // file's three take 288 and go up to 384.
  endAtWholeBlocks(set);
  EXPECT_EQ(set.key.length, 128U);
  EXPECT_EQ(set.age.length, 384U);

  writeAccountSet(host, kPaths, set);
  Bytes key(128, 0);
  putText(key, 0, "0           ");
  put(key, 12, {2, 0});
  put(key, 57 + 0, Bytes(12, 0));
  putText(key, 57 + 22, "CASH" + std::string(28, ' '));
  put(key, 57 + 54, {3, 0});
  EXPECT_EQ(testing::contentsOf(host, kPaths.key), key);
  Bytes age(384, 0);
  putText(age, 0, "3       ");
  EXPECT_EQ(testing::contentsOf(host, kPaths.age), age);
  // Read back, the zero bytes after the records are the tail, or whole records
  // where they make one (the AGE file's last 96 bytes).
  AccountSet back = readAccountSet(host, kPaths);
  // The KEY file's 14 bytes of fill are less than a record and become the tail. The AGE file's 96
  // bytes make exactly one record, so a third, all-zero bucket record appears that the made set
  // did not have.
  EXPECT_EQ(back.key.tail, Bytes(128 - 2 * kKey, 0));
  EXPECT_TRUE(back.age.tail.empty());
  ASSERT_EQ(back.age.records.size(), 3U);
  EXPECT_EQ(back.age.records[2], BucketRecord{});
  // With the fill taken out, the rest must match, the lengths included: endAtWholeBlocks had
  // already set them to 128 and 384, as the files read back.
  back.key.tail.clear();
  back.age.records.pop_back();
  EXPECT_EQ(back, set);
}

TEST_F(AccountSetTest, LeftJustifiedTextIsBlankFilledOrCut) {
  EXPECT_EQ(FieldBytes<8>::leftJustified("I").text(), "I       ");
  EXPECT_EQ(FieldBytes<8>::leftJustified("12345678").text(), "12345678");
  // The ninth character is dropped without an error, so a caller must check the length itself
  // where a cut would matter.
  EXPECT_EQ(FieldBytes<8>::leftJustified("123456789").text(), "12345678");
}

TEST_F(AccountSetTest, AMissingFileIsError53OnItsPath) {
  // Only the KEY file exists, so the error's cause has to name the AGE file, not merely the first
  // path of the pair.
  host.put(kPaths.key, Bytes(57, 0));
  try {
    readAccountSet(host, kPaths);
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), error::kFileNotFound);
    ASSERT_TRUE(e.cause().has_value());
    EXPECT_EQ(e.cause()->path, kPaths.age);
    EXPECT_EQ(e.cause()->errorCode, ENOENT);
  }
}

struct HostFaultCase {
  const char* name;
  // errorCode is what the host reports and number is the run error expected from it. reading
  // chooses whether the set is read or written through the faulty host.
  HostOperation operation;
  int errorCode;
  std::uint8_t number;
  bool reading;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const HostFaultCase& c, std::ostream* out) { *out << c.name; }

class AccountSetFaultTest : public AccountSetTest,
                            public ::testing::WithParamInterface<HostFaultCase> {};

TEST_P(AccountSetFaultTest, IsRaisedAsTheRecordFileLayerRaisesIt) {
  const HostFaultCase c = GetParam();
  putSet(keyFileOf(4, 1), oddBytes(kAge * 3, 2));
  // The set is read through the plain host first. The faulty one then serves only the operation
  // under test, so a read fault cannot upset the preparation of a write case.
  const AccountSet set = readAccountSet(host, kPaths);
  FaultyFileSystem faulty(host, Fault{c.operation, 1, c.errorCode, true});
  expectRunError(c.number, [&] {
    if (c.reading) {
      (void)readAccountSet(faulty, kPaths);
    } else {
      writeAccountSet(faulty, kPaths, set);
    }
  });
}

// The error number follows from the host's code: a full disk gives 61 whether the write or the
// flush reports it, and EROFS and EACCES both give 70.
INSTANTIATE_TEST_SUITE_P(
    Faults, AccountSetFaultTest,
    ::testing::Values(HostFaultCase{"ReadMedia", HostOperation::Read, EIO, 72, true},
                      HostFaultCase{"LengthMedia", HostOperation::Length, EIO, 72, true},
                      HostFaultCase{"WriteNoSpace", HostOperation::Write, ENOSPC, 61, false},
                      HostFaultCase{"WriteRefused", HostOperation::Write, EROFS, 70, false},
                      HostFaultCase{"FlushNoSpace", HostOperation::Flush, ENOSPC, 61, false},
                      HostFaultCase{"CreateRefused", HostOperation::Create, EACCES, 70, false}),
    [](const auto& test) { return std::string(test.param.name); });

// Every read of a file opened through it: how many, and the most bytes asked for.
class ReadCounter : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, FileAccess access) override {
    HostResult<std::unique_ptr<HostFile>> file = FileSystemWrapper::open(path, access);
    // A failed open, or one that gives no file, goes back unchanged, since there is nothing to
    // wrap.
    if (!file.ok() || !file.value()) return file;
    return std::unique_ptr<HostFile>(std::make_unique<Counted>(std::move(file.value()), *this));
  }
  std::size_t reads = 0;
  std::size_t largestRead = 0;

 private:
  class Counted : public HostFileWrapper {
   public:
    // The file keeps a reference to the counter, so the ReadCounter must outlive every file opened
    // through it.
    Counted(std::unique_ptr<HostFile> file, ReadCounter& counter)
        : HostFileWrapper(std::move(file)), counter_(counter) {}
    HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
      // Counting comes before the read and takes the size asked for, so short and failed reads
      // count in full.
      ++counter_.reads;
      counter_.largestRead = std::max(counter_.largestRead, into.size());
      return HostFileWrapper::readAt(offset, into);
    }

   private:
    ReadCounter& counter_;
  };
};

TEST_F(AccountSetTest, TheLargestFilesAreReadInAFewReadsOfAtMost64KiB) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  for (const std::size_t recordLength : {kKey, kAge}) {
    // Both files get the same image, but only the file whose record length is being tried is
    // compared. For the KEY length the image has 1867847 bytes, 28 whole pieces, so both files
    // together may take 2 * (28 + 16) = 88 reads. The 16 leaves room for short extra reads, while
    // a read for each record would go far beyond the limit.
    const std::size_t length = 32767 * recordLength + 128;
    Bytes file = oddBytes(length, 0x21);
    putSet(file, file);
    ReadCounter counter(host);
    const AccountSet set = readAccountSet(counter, kPaths);
    EXPECT_LE(counter.reads, 2 * (length / kPiece + 16)) << recordLength;
    EXPECT_LE(counter.largestRead, kPiece) << recordLength;
    EXPECT_EQ(recordLength == kKey ? keyFileBytes(set.key) : ageFileBytes(set.age), file);
  }
}

TEST(AccountSetPathsTest, NamesTheFilesAsTheRunOpensThem) {
  testing::FileFixture fixture;
  const std::optional<AccountSetPaths> paths =
      accountSetPaths(fixture.drives(), fixture.host(), "B", "ACME");
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(std::filesystem::path(paths->key), fixture.driveB() / "ACME.KEY");
  EXPECT_EQ(std::filesystem::path(paths->age), fixture.driveB() / "ACME.AGE");
  // The name is put together as given, with the case of the drive and the set name kept. Finding
  // the directory is left to accountSetPaths.
  EXPECT_EQ(accountFileName("b", "Acme", kKeyExtension), "b:Acme.KEY");

  // There are two kinds of refusal: a drive that is not there gives no paths, while an empty drive
  // or a name of nine letters raises an error. Callers have to handle both.
  EXPECT_FALSE(accountSetPaths(fixture.drives(), fixture.host(), "Q", "ACME").has_value());
  expectRunError(error::kBadFileNumber,
                 [&] { (void)accountSetPaths(fixture.drives(), fixture.host(), "", "ACME"); });
  expectRunError(error::kBadFileNumber, [&] {
    (void)accountSetPaths(fixture.drives(), fixture.host(), "B", "TOOLONGNM");
  });
}

// Every bucket record as the run reads it from AGE files that end anywhere: the
// bytes the file holds at the record's place, zero bytes past its end.
TEST_P(AccountSetShapeTest, BucketRecordsReadAsTheRunReadsThem) {
  const Bytes age = oddBytes(GetParam().ageLength, 0x5c);
  putSet(oddBytes(GetParam().keyLength, 0x11), age);
  const AccountSet set = readAccountSet(host, kPaths);
  for (std::int64_t number = 2; number <= 8; ++number) {
    const auto start = static_cast<std::size_t>(number - 1) * kAge;
    Bytes expected(kAge, 0);
    // In the MidRecord shape the AGE file has 383 bytes, so bucket record 4 starts at 288, holds
    // 95 bytes and ends in one zero byte.
    for (std::size_t i = 0; i < kAge && start + i < age.size(); ++i) expected[i] = age[start + i];
    // The comparison comes before the subtraction because both sizes are unsigned: a record
    // starting past the end would otherwise give a huge count instead of 0.
    const std::size_t held = age.size() > start ? std::min(age.size() - start, kAge) : 0;
    const AgeRecordBytes read = recordBytes(bucketRecordAsRead(set.age, number));
    EXPECT_EQ(Bytes(read.begin(), read.end()), expected) << "bucket record " << number;
    EXPECT_EQ(bucketRecordBytesHeld(set.age, number), held) << "bucket record " << number;
  }
  // The header is no bucket record.
  EXPECT_EQ(bucketRecordBytesHeld(set.age, 1), 0u);
}

// A length set beyond the bytes held, as a description may give it: the zero fill
// is part of the record the file ends in.
TEST(BucketRecordAsRead, ALengthBeyondTheTailIsZeroBytes) {
  AgeFileContents age;
  age.records.resize(1);
  age.records[0].amount(1) = MbfDouble{{1, 2, 3, 4, 5, 6, 7, 0x81}};
  age.tail = {9, 9, 9};
  // The length is 202 and record 3 starts at 192, so 10 of its bytes count as held: the 3 in the
  // tail and 7 of zero fill. Record 4 starts past the end and holds none.
  age.length = 2 * kAge + 10;
  EXPECT_EQ(bucketRecordBytesHeld(age, 2), kAge);
  EXPECT_EQ(bucketRecordBytesHeld(age, 3), 10u);
  EXPECT_EQ(bucketRecordBytesHeld(age, 4), 0u);
  const AgeRecordBytes third = recordBytes(bucketRecordAsRead(age, 3));
  AgeRecordBytes expected{};
  expected[0] = expected[1] = expected[2] = 9;
  EXPECT_EQ(third, expected);
  EXPECT_EQ(recordBytes(bucketRecordAsRead(age, 2)), recordBytes(age.records[0]));
}

TEST(AccountSetRealFilesTest, ARealSetComesBackByteForByte) {
  testing::FileFixture fixture;
  Bytes key = keyFileOf(5, 0x70);
  // The 11 bytes after the last whole record make a KEY file of 296 bytes, so the round trip on
  // disk covers a tail as well.
  key.resize(kKey * 5 + 11, 0x1a);
  Bytes age = oddBytes(kAge * 4 + 32, 0x80);
  testing::writeBytes(fixture.driveB() / "ACME.KEY", key);
  testing::writeBytes(fixture.driveB() / "ACME.AGE", age);
  const AccountSetPaths paths = *accountSetPaths(fixture.drives(), fixture.host(), "B", "ACME");
  const AccountSet set = readAccountSet(fixture.host(), paths);
  const AccountSetPaths copy = *accountSetPaths(fixture.drives(), fixture.host(), "B", "COPY");
  writeAccountSet(fixture.host(), copy, set);
  EXPECT_EQ(testing::readBytes(copy.key), key);
  EXPECT_EQ(testing::readBytes(copy.age), age);

  // Written over a longer file, the new one is exactly as long as the set says.
  writeAccountSet(fixture.host(), paths, readAccountSet(fixture.host(), copy));
  // The shorter set goes over a file of 296 bytes and must leave 114, the header and one account.
  // Any old bytes left at the end would show in the comparison.
  AccountSet shorter = set;
  shorter.key.records.resize(1);
  shorter.key.tail.clear();
  // With no length set, the file ends where its records and tail end. The old length of 296 would
  // otherwise still apply to the shortened set.
  shorter.key.length.reset();
  writeAccountSet(fixture.host(), paths, shorter);
  EXPECT_EQ(testing::readBytes(paths.key),
            Bytes(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(2 * kKey)));
}

}  // namespace
}  // namespace closeout
