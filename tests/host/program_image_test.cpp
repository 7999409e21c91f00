// The program-file check over headers laid out byte by byte as the ELF format
// defines them: which files are programs of this machine, how much address space
// their loadable segments take, and whether the file holds all it declares.
#include "host/program_image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "support/file_bytes.h"
#include "support/memory_files.h"

namespace closeout {
namespace {

using testing::Bytes;
using Kind = ProgramImage::Kind;

// Builds small ELF files in memory from a few adjustable header fields and compares what
// inspectProgramImage reports with values worked out by hand. A test describes a file as an
// ElfFile holding Segment entries, bytes() lays it out through put, and inspect stores the bytes
// and opens them through a file system the caller picks. That choice lets one test use a plain
// in-memory system and another put a failing one over the same storage. The last test skips the
// builder and reads a real executable from disk.
constexpr std::uint32_t kLoad = 1;
constexpr std::uint32_t kNote = 4;
constexpr std::uint16_t kX86_64 = 62;

// Writes the low `size` bytes of `value` lowest byte first, whatever the host's byte order: 62 in
// two bytes becomes 0x3e, 0x00. The buffer grows with zeros when the field ends past it, so fields
// that are skipped read as zero.
void put(Bytes& bytes, std::size_t offset, std::uint64_t value, int size) {
  if (bytes.size() < offset + std::size_t(size)) bytes.resize(offset + std::size_t(size), 0);
  for (int i = 0; i < size; ++i) {
    bytes[offset + std::size_t(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// The tests fill this by position, so the order of the fields matters: {kLoad, 0x100, 0x600010,
// 0x10, 0x2000} takes 0x10 bytes from the file but 0x2000 in memory.
struct Segment {
  std::uint32_t type = kLoad;
  std::uint64_t offset = 0;
  std::uint64_t vaddr = 0;
  std::uint64_t filesz = 0;
  std::uint64_t memsz = 0;
};

// A 64-byte ELF header, its program header table right after it (offset 64,
// 56 bytes an entry) and the file padded to `length` bytes.
struct ElfFile {
  std::vector<Segment> segments;
  std::size_t length = 0;
  std::uint8_t elfClass = 2;  // 64-bit
  std::uint8_t data = 1;      // little-endian
  std::uint16_t machine = kX86_64;
  std::uint64_t phoff = 64;
  std::uint16_t phentsize = 56;
  char magic = 'F';

  // Entries go at 64 + 56 * i even when phoff or phentsize say otherwise, so a test can make the
  // header disagree with the real layout. An entry's last 8 bytes are not written; for the final
  // entry they come from padding, so a file with segments needs a length.
  Bytes bytes() const {
    Bytes b = {0x7f, 'E', 'L', static_cast<std::uint8_t>(magic), elfClass, data, 1};
    b.resize(64, 0);
    put(b, 16, 2, 2);  // executable
    put(b, 18, machine, 2);
    put(b, 20, 1, 4);
    put(b, 32, phoff, 8);
    put(b, 52, 64, 2);
    put(b, 54, phentsize, 2);
    put(b, 56, segments.size(), 2);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const std::size_t at = 64 + 56 * i;
      put(b, at, segments[i].type, 4);
      put(b, at + 8, segments[i].offset, 8);
      put(b, at + 16, segments[i].vaddr, 8);
      put(b, at + 24, segments[i].vaddr, 8);
      put(b, at + 32, segments[i].filesz, 8);
      put(b, at + 40, segments[i].memsz, 8);
    }
    if (b.size() < length) b.resize(length, 0);
    // Cutting is how a test gets a truncated file: three entries need 232 bytes, so a length of
    // 150 ends inside the second. A length of 0 leaves the size as built.
    if (length != 0 && b.size() > length) b.resize(length);
    return b;
  }
};

// The file is stored through `memory` directly and only opened through `host`, so faults set on
// `host` cannot disturb the setup. `host` must read from the same `memory`.
HostResult<ProgramImage> inspect(MemoryFileSystem& memory, HostFileSystem& host,
                                 const Bytes& bytes) {
  memory.put("./KORVAN.EXE", bytes);
  HostResult<std::unique_ptr<HostFile>> file = host.open("./KORVAN.EXE", FileAccess::ReadOnly);
  EXPECT_TRUE(file.ok() && file.value());
  return inspectProgramImage(*file.value());
}

TEST(ProgramImageTest, HeadersGiveTheKindTheMemoryAndWhetherTheFileIsWhole) {
  const Segment text{kLoad, 0, 0x400000, 0x100, 0x1000};
  // Ends at 0x110 in the file and at 0x602010 in memory, so lengths of 0x110 and 0x100 fall on
  // either side of whole.
  const Segment data{kLoad, 0x100, 0x600010, 0x10, 0x2000};
  // If this were counted, its low address and large size would change both ends of the range and
  // the expected memory.
  const Segment note{kNote, 0, 0x10, 0, 0x10000000};
  ElfFile wrongClass{{text}, 256};
  wrongClass.elfClass = 1;
  ElfFile bigEndian{{text}, 256};
  bigEndian.data = 2;
  ElfFile otherMachine{{text}, 256};
  otherMachine.machine = 3;
  ElfFile badMagic{{text}, 256};
  badMagic.magic = 'G';
  ElfFile shortEntries{{text}, 256};
  // Still an ELF file of this machine, so the kind stays Elf, but no memory is counted and it is
  // not complete.
  shortEntries.phentsize = 32;
  ElfFile tableFarAway{{}, 256};
  tableFarAway.phoff = 1u << 20;
  Bytes shortHeader = ElfFile{{}, 0}.bytes();
  shortHeader.resize(63);
  struct Case {
    std::string name;
    Bytes bytes;
    Kind kind;
    std::uint64_t memory;
    bool complete;
  } cases[] = {
      {"script", testing::bytesOf("#!/bin/sh\necho\n"), Kind::Script, 0, true},
      {"two bytes #!", testing::bytesOf("#!"), Kind::Script, 0, true},
      {"one byte #", testing::bytesOf("#"), Kind::Unknown, 0, true},
      {"# without !", testing::bytesOf("# comment\n"), Kind::Unknown, 0, true},
      {"empty", {}, Kind::Unknown, 0, true},
      {"text", testing::bytesOf("KORVAN\r\n"), Kind::Unknown, 0, true},
      {"short header", shortHeader, Kind::Unknown, 0, true},
      {"32-bit", wrongClass.bytes(), Kind::Unknown, 0, true},
      {"big-endian", bigEndian.bytes(), Kind::Unknown, 0, true},
      {"other machine", otherMachine.bytes(), Kind::Unknown, 0, true},
      {"bad magic", badMagic.bytes(), Kind::Unknown, 0, true},
      // From the lowest segment's page to the end of the highest; other kinds of
      // segment take no memory.
      {"two segments", ElfFile{{text, data, note}, 0x110}.bytes(), Kind::Elf,
       0x600010 + 0x2000 - 0x400000, true},
      {"no loadable segment", ElfFile{{note}, 256}.bytes(), Kind::Elf, 0, true},
      {"unaligned start", ElfFile{{{kLoad, 0, 0x400123, 0, 0x10}}, 256}.bytes(), Kind::Elf, 0x133,
       true},
      {"segment past the end of the file", ElfFile{{text, data}, 0x100}.bytes(), Kind::Elf,
       0x600010 + 0x2000 - 0x400000, false},
      {"table cut short", ElfFile{{text, data, note}, 150}.bytes(), Kind::Elf, 0, false},
      {"table beyond the file", tableFarAway.bytes(), Kind::Elf, 0, false},
      {"entries of another size", shortEntries.bytes(), Kind::Elf, 0, false},
      {"end past the address space",
       ElfFile{{{kLoad, 0, 0xFFFFFFFFFFFFF000u, 0, 0x2000}}, 256}.bytes(), Kind::Elf, 0xFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    HostResult<ProgramImage> image = inspect(memory, memory, c.bytes);
    // An unrecognised file is still a successful result, with kind Unknown; failure is kept for
    // host errors.
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.value().kind, c.kind);
    EXPECT_EQ(image.value().memoryNeeded, c.memory);
    EXPECT_EQ(image.value().complete, c.complete);
  }
}

TEST(ProgramImageTest, AFailedReadOfTheFileIsReturned) {
  const Bytes elf = ElfFile{{{kLoad, 0, 0x400000, 0x100, 0x1000}}, 256}.bytes();
  struct Case {
    HostOperation operation;
    // The last case passes only if the check reads at least twice and also reports a failure of
    // the second read.
    int call;
  } cases[] = {{HostOperation::Read, 1}, {HostOperation::Length, 1}, {HostOperation::Read, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(hostOperationName(c.operation)) + " " + std::to_string(c.call));
    MemoryFileSystem memory;
    FaultyFileSystem faulty(memory, Fault{c.operation, c.call, EIO});
    HostResult<ProgramImage> image = inspect(memory, faulty, elf);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.failure().operation, c.operation);
    EXPECT_EQ(image.failure().errorCode, EIO);
  }
}

// The run's own executable, as the host's loader sees it.
TEST(ProgramImageTest, TheBuiltProgramIsAWholeElfImage) {
  std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  HostResult<std::unique_ptr<HostFile>> file = host->open(CLOSEOUT_BINARY, FileAccess::ReadOnly);
  ASSERT_TRUE(file.ok() && file.value());
  HostResult<ProgramImage> image = inspectProgramImage(*file.value());
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(image.value().kind, Kind::Elf);
  EXPECT_TRUE(image.value().complete);
  // The exact size changes with the build, so only a lower bound is checked.
  EXPECT_GT(image.value().memoryNeeded, 4096u);
}

}  // namespace
}  // namespace closeout
