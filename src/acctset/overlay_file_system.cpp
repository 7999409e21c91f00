/*
 * Keeps file changes in memory over the file system that target() gives, which is only queried and
 * opened for reading. A path is held in files_, marked in deleted_, or in neither, in which case
 * what lies below shows through. An open file keeps no bytes of its own: it looks its path up
 * again on each read or write, so handles on one path see each other's changes. The first write to
 * a file from below copies the whole of it into files_.
 */
#include "overlay_file_system.h"

#include <algorithm>

namespace closeout::acctset {
namespace {

// The device number of files that exist only in the overlay.
constexpr std::uint64_t kOverlayDevice = ~std::uint64_t{0};

HostResult<std::size_t> readBytes(const OverlayFileSystem::Bytes& bytes, std::uint64_t offset,
                                  std::span<std::uint8_t> into) {
  // Reading at or past the end gives 0 bytes, not a failure, and the test keeps the subtraction
  // below from wrapping. With 10 bytes held, 8 asked for at offset 6 give 4.
  if (offset >= bytes.size()) return std::size_t{0};
  const std::size_t count = std::min<std::size_t>(into.size(), bytes.size() - offset);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
  return count;
}

// Grows the file when the write ends past it and fills a gap with zeros: 2 bytes at offset 6 of a
// 3-byte file make it 8 long, with bytes 3 to 5 zero.
void writeBytes(OverlayFileSystem::Bytes& bytes, std::uint64_t offset,
                std::span<const std::uint8_t> from) {
  if (offset + from.size() > bytes.size()) bytes.resize(offset + from.size(), 0);
  std::copy(from.begin(), from.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A file as the overlay shows it: the file below (when there is one) until the
// overlay holds the path, the overlay's bytes after.
class OverlayFile final : public HostFile {
 public:
  OverlayFile(OverlayFileSystem& overlay, std::string path, std::unique_ptr<HostFile> below)
      : overlay_(overlay), path_(std::move(path)), below_(std::move(below)) {}

  const std::string& path() const override { return path_; }

  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    // Asked on every call and not once at opening, since another handle may have copied the file
    // up in the meantime.
    if (auto bytes = overlay_.held(path_)) return readBytes(*bytes, offset, into);
    if (!below_) return std::size_t{0};
    return below_->readAt(offset, into);
  }
  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> from) override {
    HostResult<std::shared_ptr<OverlayFileSystem::Bytes>> bytes = contents();
    if (!bytes.ok()) return bytes.failure();
    writeBytes(*bytes.value(), offset, from);
    return {};
  }
  HostResult<std::uint64_t> length() override {
    if (auto bytes = overlay_.held(path_)) return std::uint64_t{bytes->size()};
    if (!below_) return std::uint64_t{0};
    return below_->length();
  }
  HostStatus flush() override { return {}; }
  HostResult<FileIdentity> identity() override {
    if (below_) return below_->identity();
    return overlay_.overlayIdentity(path_);
  }
  HostStatus close() override { return {}; }

 private:
  // Gives the very buffer that files_ holds, not a copy, so that what writeAt puts there shows in
  // later reads.
  HostResult<std::shared_ptr<OverlayFileSystem::Bytes>> contents() {
    if (auto bytes = overlay_.held(path_)) return bytes;
    if (below_) return overlay_.copyUp(path_, *below_);
    overlay_.put(path_, {});
    return overlay_.held(path_);
  }

  // A reference, so the overlay must outlive the files it hands out.
  OverlayFileSystem& overlay_;
  std::string path_;
  std::unique_ptr<HostFile> below_;
};

}  // namespace

// Stores a new buffer and leaves the old one alone, so a holder of the earlier pointer keeps the
// earlier bytes. Clearing the mark matters because exists and open test deleted_ first and would
// take the path as gone.
void OverlayFileSystem::put(const std::string& path, const Bytes& bytes) {
  files_[path] = std::make_shared<Bytes>(bytes);
  deleted_.erase(path);
}

std::shared_ptr<OverlayFileSystem::Bytes> OverlayFileSystem::held(const std::string& path) const {
  auto found = files_.find(path);
  return found == files_.end() ? nullptr : found->second;
}

// The path is put in the overlay only after both the length and the read have succeeded; a failure
// leaves it showing the file below.
HostResult<std::shared_ptr<OverlayFileSystem::Bytes>> OverlayFileSystem::copyUp(
    const std::string& path, HostFile& below) {
  HostResult<std::uint64_t> size = below.length();
  if (!size.ok()) return size.failure();
  Bytes bytes(size.value());
  HostResult<std::size_t> read = below.readAt(0, bytes);
  if (!read.ok()) return read.failure();
  // The read may bring fewer bytes than the length told; without the cut the copy would end in
  // zeros that were not read from the file.
  bytes.resize(read.value());
  put(path, bytes);
  return held(path);
}

// Numbers paths from 1 in the order they are first asked for. try_emplace leaves an existing entry
// alone, so a path keeps its number. The next number comes from the map's size, so erasing entries
// could give two paths the same one.
FileIdentity OverlayFileSystem::overlayIdentity(const std::string& path) {
  auto [entry, added] = identities_.try_emplace(path, identities_.size() + 1);
  return FileIdentity{kOverlayDevice, entry->second};
}

HostResult<std::optional<FileIdentity>> OverlayFileSystem::identityOf(const std::string& path) {
  if (deleted(path)) return std::optional<FileIdentity>();
  HostResult<std::optional<FileIdentity>> below = target().identityOf(path);
  // A file copied up from below is still that file; one made in the overlay has an
  // identity of its own.
  if (held(path) && below.ok() && !below.value()) {
    return std::optional<FileIdentity>(overlayIdentity(path));
  }
  return below;
}

HostResult<bool> OverlayFileSystem::exists(const std::string& path) {
  if (deleted(path)) return false;
  if (held(path)) return true;
  return target().exists(path);
}

// A missing file is a successful result holding a null pointer, so callers must test the pointer
// as well as ok().
HostResult<std::unique_ptr<HostFile>> OverlayFileSystem::open(const std::string& path,
                                                              FileAccess access) {
  (void)access;  // every write stays in the overlay
  if (deleted(path)) return std::unique_ptr<HostFile>();
  if (held(path))
    return std::unique_ptr<HostFile>(std::make_unique<OverlayFile>(*this, path, nullptr));
  HostResult<std::unique_ptr<HostFile>> below = target().open(path, FileAccess::ReadOnly);
  if (!below.ok() || !below.value()) return below;
  return std::unique_ptr<HostFile>(
      std::make_unique<OverlayFile>(*this, path, std::move(below.value())));
}

// An existing file is no error: its contents, held or below, give way to an empty file.
HostResult<std::unique_ptr<HostFile>> OverlayFileSystem::create(const std::string& path) {
  put(path, {});
  return std::unique_ptr<HostFile>(std::make_unique<OverlayFile>(*this, path, nullptr));
}

// Existence is asked first, since the mark set below would turn the answer to false. The mark is
// what hides a file below, which itself stays.
HostResult<bool> OverlayFileSystem::remove(const std::string& path) {
  HostResult<bool> existed = exists(path);
  if (!existed.ok()) return existed;
  files_.erase(path);
  deleted_.insert(path);
  return existed.value();
}

// Moves by copying: the source is read whole through open, from the overlay or from below, and
// replaces whatever `to` showed. The steps that report failure come before put, so a failure they
// return leaves both paths as they were.
HostStatus OverlayFileSystem::rename(const std::string& from, const std::string& to) {
  HostResult<std::unique_ptr<HostFile>> source = open(from, FileAccess::ReadOnly);
  if (!source.ok()) return source.failure();
  if (!source.value()) return HostFailure{HostOperation::Rename, HostFailureKind::NotFound, from};
  HostResult<std::uint64_t> size = source.value()->length();
  if (!size.ok()) return size.failure();
  Bytes bytes(size.value());
  HostResult<std::size_t> read = source.value()->readAt(0, bytes);
  if (!read.ok()) return read.failure();
  bytes.resize(read.value());
  put(to, bytes);
  files_.erase(from);
  deleted_.insert(from);
  return {};
}

}  // namespace closeout::acctset
