#include "files/file_table.h"

#include <utility>

#include "files/run_error.h"

namespace closeout {
namespace {

OpenMode modeOfLetter(std::string_view modeText) {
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

bool isSlotNumber(std::int16_t slot) {
  return slot >= FileTable::kFirstSlot && slot <= FileTable::kLastSlot;
}

}  // namespace

FileTable::~FileTable() = default;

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

bool FileTable::sameFile(const DiskFileName& a, const DiskFileName& b) const {
  return drives_.resolve(a.drive) == drives_.resolve(b.drive) && a.device == b.device &&
         a.name == b.name && a.extension == b.extension;
}

bool FileTable::isOpen(const DiskFileName& name) {
  for (std::int16_t slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    if (OpenFile* file = find(slot); file && sameFile(file->name(), name)) return true;
  }
  return false;
}

std::string FileTable::hostPath(const DiskFileName& name) {
  std::optional<std::string> directory = drives_.directory(name.drive);
  if (!directory || !host_.isDirectory(*directory)) return {};
  return *directory + "/" + hostFileName(name);
}

void FileTable::open(std::string_view modeText, std::int16_t slot, std::string_view nameText,
                     std::uint16_t recordLength) {
  OpenMode mode = modeOfLetter(modeText);
  DiskFileName name = DiskFileName::parse(nameText, DiskFileName::Purpose::Open);
  if (!isSlotNumber(slot)) throw RunError(error::kBadFileNumber);
  if (entry(slot)) throw RunError(error::kFileAlreadyOpen);
  if ((mode == OpenMode::Output || mode == OpenMode::Append) && isOpen(name)) {
    throw RunError(error::kFileAlreadyOpen);
  }
  // This host has no devices to open.
  if (name.device) throw RunError(error::kBadFileNumber);

  std::string path = hostPath(name);
  if (path.empty()) {
    throw RunError(mode == OpenMode::Input ? error::kFileNotFound : error::kTooManyFiles);
  }

  std::unique_ptr<OpenFile> file;
  switch (mode) {
    case OpenMode::Input: {
      std::unique_ptr<HostFile> existing = host_.open(path);
      if (!existing) throw RunError(error::kFileNotFound);
      file = std::make_unique<TextFile>(OpenMode::Input, name, std::move(existing));
      break;
    }
    case OpenMode::Output:
      host_.remove(path);
      file = std::make_unique<TextFile>(OpenMode::Output, name, host_.create(path));
      break;
    case OpenMode::Random: {
      std::unique_ptr<HostFile> existing = host_.open(path);
      if (!existing) existing = host_.create(path);
      std::uint16_t length = recordLength == 0 ? kDefaultRecordLength : recordLength;
      file = std::make_unique<RecordFile>(name, std::move(existing), length);
      break;
    }
    case OpenMode::Append: {
      std::unique_ptr<HostFile> existing = host_.open(path);
      if (!existing) existing = host_.create(path);
      file = std::make_unique<TextFile>(OpenMode::Append, name, std::move(existing));
      break;
    }
  }
  entry(slot) = std::move(file);
}

void FileTable::close(std::int16_t slot) {
  if (!isSlotNumber(slot)) return;
  // The slot is free from here on, whether or not the close succeeds.
  std::unique_ptr<OpenFile> file = std::move(entry(slot));
  if (file) file->close();
}

void FileTable::closeAll() {
  std::array<std::unique_ptr<OpenFile>, kLastSlot + 1> closing;
  for (std::int16_t slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    closing[static_cast<std::size_t>(slot)] = std::move(entry(slot));
  }
  for (std::unique_ptr<OpenFile>& file : closing) {
    if (file) std::exchange(file, nullptr)->close();
  }
}

void FileTable::deleteFile(std::string_view nameText) {
  DiskFileName name = DiskFileName::parse(nameText, DiskFileName::Purpose::Deletion);
  std::string path = hostPath(name);
  if (path.empty() || !host_.exists(path)) throw RunError(error::kFileNotFound);
  if (isOpen(name)) throw RunError(error::kFileAlreadyOpen);
  // A deletion that the host refuses leaves the file in place without a word.
  host_.remove(path);
}

RecordFile& FileTable::recordFile(std::int16_t slot, std::uint8_t errorWhenFree) {
  OpenFile* file = find(slot);
  if (!file) throw RunError(errorWhenFree);
  if (file->mode() != OpenMode::Random) throw RunError(error::kBadFileMode);
  return static_cast<RecordFile&>(*file);
}

TextFile& FileTable::inputFile(std::int16_t slot) {
  OpenFile* file = find(slot);
  if (!file) throw RunError(error::kBadFileNumber);
  if (file->mode() == OpenMode::Output) throw RunError(error::kInputPastEnd);
  if (file->mode() != OpenMode::Input) throw RunError(error::kBadFileMode);
  return static_cast<TextFile&>(*file);
}

TextFile& FileTable::outputFile(std::int16_t slot) {
  OpenFile* file = find(slot);
  if (!file) throw RunError(error::kBadFileNumber);
  if (file->mode() != OpenMode::Output) throw RunError(error::kBadFileMode);
  return static_cast<TextFile&>(*file);
}

}  // namespace closeout
