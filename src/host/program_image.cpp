/*
 * Tells a script from an ELF program built for this machine by the file's first bytes, then walks
 * the program headers to measure the address range the loadable segments span. A failed read is
 * returned as a failure, while a file too short for its own headers still yields an image, marked
 * incomplete.
 */
#include "host/program_image.h"

#include <elf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace closeout {
namespace {

constexpr std::uint64_t kPageSize = 4096;

#if defined(__x86_64__)
constexpr std::uint16_t kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kThisMachine = EM_AARCH64;
#else
#error "no ELF machine number for this host"
#endif

// The mask works because the page size is a power of two: 0x401234 becomes 0x401000.
std::uint64_t pageDown(std::uint64_t address) { return address & ~(kPageSize - 1); }

}  // namespace

HostResult<ProgramImage> inspectProgramImage(HostFile& file) {
  ProgramImage image;
  std::array<std::uint8_t, sizeof(Elf64_Ehdr)> header{};
  HostResult<std::size_t> read = file.readAt(0, header);
  if (!read.ok()) return read.failure();
  const std::size_t got = read.value();
  if (got >= 2 && header[0] == '#' && header[1] == '!') {
    image.kind = ProgramImage::Kind::Script;
    return image;
  }
  Elf64_Ehdr elf;
  std::memcpy(&elf, header.data(), sizeof elf);
  if (got < sizeof elf || std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
      elf.e_ident[EI_CLASS] != ELFCLASS64 || elf.e_ident[EI_DATA] != ELFDATA2LSB ||
      elf.e_machine != kThisMachine) {
    return image;
  }
  image.kind = ProgramImage::Kind::Elf;

  HostResult<std::uint64_t> fileLength = file.length();
  if (!fileLength.ok()) return fileLength.failure();
  const std::uint64_t length = fileLength.value();
  const std::uint64_t tableSize = std::uint64_t{elf.e_phnum} * sizeof(Elf64_Phdr);
  // Subtracting from the length cannot wrap, since e_phoff is checked first. With length 1000 and
  // e_phoff 900, two 56-byte entries need 112 bytes and only 100 remain.
  if (elf.e_phentsize != sizeof(Elf64_Phdr) || elf.e_phoff > length ||
      tableSize > length - elf.e_phoff) {
    image.complete = false;
    return image;
  }
  std::vector<Elf64_Phdr> segments(elf.e_phnum);
  HostResult<std::size_t> table =
      file.readAt(elf.e_phoff, std::span(reinterpret_cast<std::uint8_t*>(segments.data()),
                                         static_cast<std::size_t>(tableSize)));
  if (!table.ok()) return table.failure();

  std::uint64_t low = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t high = 0;
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type != PT_LOAD) continue;
    // The loop goes on after a truncated segment, so memoryNeeded still covers them all.
    if (segment.p_offset > length || segment.p_filesz > length - segment.p_offset) {
      image.complete = false;
    }
    std::uint64_t end = segment.p_vaddr + segment.p_memsz;
    // A wrapped sum would make the range look small; the maximum keeps it huge.
    if (end < segment.p_vaddr) end = std::numeric_limits<std::uint64_t>::max();
    low = std::min(low, pageDown(segment.p_vaddr));
    high = std::max(high, end);
  }
  // Without a PT_LOAD segment low stays above high, and memoryNeeded is left untouched.
  if (high > low) image.memoryNeeded = high - low;
  return image;
}

}  // namespace closeout
