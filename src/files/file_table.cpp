/*
 * Manages the numbered slots through which the program uses its files. A name passes through
 * DiskFileName::parse and the drive map to a host path, open builds a TextFile or a RecordFile on
 * it by mode, and the slot owns that object until it is closed. Access to a slot goes through
 * entry, which first frees one whose file reports a full disk, so a slot can become free between
 * two calls. Host failures mostly surface as exceptions through take and raiseHostFailure;
 * closeAll and a refused deletion return theirs instead.
 */
#include "files/file_table.h"

#include <utility>

#include "files/host_errors.h"
#include "files/run_error.h"

namespace closeout {
namespace {

bool isSlotNumber(std::int16_t slot) {
  return slot >= FileTable::kFirstSlot && slot <= FileTable::kLastSlot;
}

// A deletion refused on the file's own account leaves the file in place, and the
// refusal is returned; every other failure is the run's error.
std::optional<HostFailure> removeUnlessRefused(HostFileSystem& host, const std::string& path) {
  HostResult<bool> removed = host.remove(path);
  if (removed.ok()) return std::nullopt;
  // raiseHostFailure throws, so the return below is reached only for a refusal that leaves the
  // file in place.
  if (!leavesFileInPlace(removed.failure())) raiseHostFailure(removed.failure());
  return removed.failure();
}

}  // namespace

// Only the first character counts, in either case: "output" selects the same mode as "O".
OpenMode openModeOfLetter(std::string_view modeText) {
  if (modeText.empty()) throw RunError(error::kBadFileMode);
  switch (modeText[0]) {
    case 'I':
    case 'i':
      return OpenMode::Input;
    case 'O':
    case 'o':
      return OpenMode::Output;
    case 'R':
    case 'r':
      return OpenMode::Random;
    case 'A':
    case 'a':
      return OpenMode::Append;
    default:
      throw RunError(error::kBadFileMode);
  }
}

FileTable::~FileTable() = default;

// The slot indexes the array directly, so callers check isSlotNumber first or loop from kFirstSlot
// to kLastSlot.
std::unique_ptr<OpenFile>& FileTable::entry(std::int16_t slot) {
  std::unique_ptr<OpenFile>& file = slots_[static_cast<std::size_t>(slot)];
  // A file whose block write failed for lack of space gave up its slot there and then.
  if (file && file->diskFull()) file.reset();
  return file;
}

OpenFile* FileTable::find(std::int16_t slot) {
  if (!isSlotNumber(slot)) return nullptr;
  return entry(slot).get();
}

// Drives are resolved first, so a name without a drive equals the same name with the current
// drive's letter. The name bytes are compared as they are, so a difference in case makes two names
// differ here.
bool FileTable::sameFile(const DiskFileName& a, const DiskFileName& b) const {
  return drives_.resolve(a.drive) == drives_.resolve(b.drive) && a.device == b.device &&
         a.name == b.name && a.extension == b.extension;
}

// Compares names first and then host identities, which finds one file reached under two different
// names.
bool FileTable::isOpen(const DiskFileName& name, const std::optional<std::string>& path) {
  std::optional<FileIdentity> identity;
  bool identityTaken = false;
  for (std::int16_t slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    OpenFile* file = find(slot);
    if (!file) continue;
    if (sameFile(file->name(), name)) return true;
    // The host is asked for the path's identity at most once, and not before an open file with
    // another name makes it necessary.
    if (!identityTaken && path) {
      identity = take(host_.identityOf(*path));
      identityTaken = true;
    }
    if (!identity) continue;
    // An open file whose identity cannot be read counts as no match, and the search goes on.
    HostResult<FileIdentity> open = file->host().identity();
    if (open.ok() && open.value() == *identity) return true;
  }
  return false;
}

void FileTable::open(OpenMode mode, std::int16_t slot, std::string_view nameText,
                     std::uint16_t recordLength) {
  DiskFileName name = DiskFileName::parse(nameText, DiskFileName::Purpose::Open);
  if (!isSlotNumber(slot)) throw RunError(error::kBadFileNumber);
  if (entry(slot)) throw RunError(error::kFileAlreadyOpen);
  // This host has no devices to open.
  if (name.device) throw RunError(error::kBadFileNumber);
  std::optional<std::string> found = drives_.hostPath(name, host_);
  // Only Output and Append refuse a file that is open in another slot; Input and Random may share
  // it.
  if ((mode == OpenMode::Output || mode == OpenMode::Append) && isOpen(name, found)) {
    throw RunError(error::kFileAlreadyOpen);
  }
  // No path means that the drive does not exist, not that the file is missing; a missing file
  // shows up later as a null result of the host's open.
  if (!found) {
    throw RunError(mode == OpenMode::Input ? error::kFileNotFound : error::kTooManyFiles);
  }
  const std::string& path = *found;

  // Every file is a regular file, or it is refused before a byte is read.
  auto regular = [](std::unique_ptr<HostFile> opened) {
    // Null passes through unchecked, so that each mode can decide what a missing file means: an
    // error for Input, a new file for Random and Append.
    if (opened) checkRegularFile(*opened);
    return opened;
  };
  std::unique_ptr<OpenFile> file;
  if (mode == OpenMode::Input) {
    std::unique_ptr<HostFile> existing = regular(take(host_.open(path, FileAccess::ReadOnly)));
    if (!existing) throw RunError(error::kFileNotFound);
    file = std::make_unique<TextFile>(OpenMode::Input, name, std::move(existing), writes_);
  } else if (mode == OpenMode::Output) {
    // A file that cannot be deleted is then refused by the creation.
    (void)removeUnlessRefused(host_, path);
    file = std::make_unique<TextFile>(OpenMode::Output, name, regular(take(host_.create(path))),
                                      writes_);
  } else if (mode == OpenMode::Random) {
    std::unique_ptr<HostFile> existing = regular(take(host_.open(path, FileAccess::ReadWrite)));
    const bool created = !existing;
    if (created) existing = regular(take(host_.create(path)));
    // A record length of 0 stands for the default length.
    std::uint16_t length = recordLength == 0 ? kDefaultRecordLength : recordLength;
    file = std::make_unique<RecordFile>(name, std::move(existing), length, writes_);
    if (created) file->setCreated();
  } else {  // Append
    std::unique_ptr<HostFile> existing = regular(take(host_.open(path, FileAccess::ReadWrite)));
    if (!existing) existing = regular(take(host_.create(path)));
    file = std::make_unique<TextFile>(OpenMode::Append, name, std::move(existing), writes_);
  }
  // The slot is filled last, so an exception in any step above leaves it free.
  entry(slot) = std::move(file);
}

void FileTable::close(std::int16_t slot) {
  // A number outside the slot range is ignored without an error.
  if (!isSlotNumber(slot)) return;
  // The slot is free from here on, whether or not the close succeeds.
  std::unique_ptr<OpenFile> file = std::move(entry(slot));
  if (file) file->close();
}

// Goes on after a failure, so each slot is emptied, and returns the first failure met. It calls
// release, whose status can be kept, where close on a single slot calls the file's close.
HostStatus FileTable::closeAll() {
  HostStatus first;
  for (std::int16_t slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    std::unique_ptr<OpenFile> file = std::move(entry(slot));
    if (!file) continue;
    HostStatus closed = file->release();
    if (first.ok() && !closed.ok()) first = closed;
  }
  return first;
}

std::optional<HostFailure> FileTable::deleteFile(std::string_view nameText) {
  DiskFileName name = DiskFileName::parse(nameText, DiskFileName::Purpose::Deletion);
  std::optional<std::string> path = drives_.hostPath(name, host_);
  // Existence is tested before isOpen, so a name with no file on the host gives kFileNotFound even
  // if a slot holds that name.
  if (!path || !take(host_.exists(*path))) throw RunError(error::kFileNotFound);
  if (isOpen(name, path)) throw RunError(error::kFileAlreadyOpen);
  return removeUnlessRefused(host_, *path);
}

// The caller picks the error for a free slot, which also covers a number out of range because find
// returns null for both. The mode check must stay ahead of the cast: open makes a RecordFile for
// Random and a TextFile for the other modes.
RecordFile& FileTable::recordFile(std::int16_t slot, std::uint8_t errorWhenFree) {
  OpenFile* file = find(slot);
  if (!file) throw RunError(errorWhenFree);
  if (file->mode() != OpenMode::Random) throw RunError(error::kBadFileMode);
  return static_cast<RecordFile&>(*file);
}

TextFile& FileTable::inputFile(std::int16_t slot) {
  OpenFile* file = find(slot);
  if (!file) throw RunError(error::kBadFileNumber);
  // Reading from an Output file is reported as reading past the end; the other wrong modes give
  // kBadFileMode.
  if (file->mode() == OpenMode::Output) throw RunError(error::kInputPastEnd);
  if (file->mode() != OpenMode::Input) throw RunError(error::kBadFileMode);
  return static_cast<TextFile&>(*file);
}

TextFile& FileTable::outputFile(std::int16_t slot) {
  OpenFile* file = find(slot);
  if (!file) throw RunError(error::kBadFileNumber);
  // As in recordFile, this check is what makes the cast to TextFile valid.
  if (file->mode() != OpenMode::Output) throw RunError(error::kBadFileMode);
  return static_cast<TextFile&>(*file);
}

}  // namespace closeout
