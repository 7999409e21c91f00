#include "host/overlay_file_system.h"

namespace closeout {
namespace {

// The device number of files that exist only in the overlay.
constexpr std::uint64_t kOverlayDevice = ~std::uint64_t{0};

// A file as the overlay shows it: the file below (when there is one) until the
// overlay holds the path, the overlay's file after.
class OverlayFile final : public HostFile {
 public:
  // The overlay is kept by reference and must outlive the file. below is null for a file that the
  // overlay already held when it was opened.
  OverlayFile(OverlayFileSystem& overlay, std::string path, std::unique_ptr<HostFile> below)
      : overlay_(overlay), path_(std::move(path)), below_(std::move(below)) {}

  const std::string& path() const override { return path_; }

  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    // Looked up again on each call, so a file opened before the copy sees what another open file
    // on the same path has written since.
    if (std::unique_ptr<HostFile> held = overlay_.heldFile(path_)) {
      return held->readAt(offset, into);
    }
    if (!below_) return std::size_t{0};
    return below_->readAt(offset, into);
  }
  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> from) override {
    std::unique_ptr<HostFile> held = overlay_.heldFile(path_);
    if (!held) {
      if (below_) {
        // The whole file is copied before even a one-byte write, because held_ hides the file
        // below completely. A failed copy is returned before anything is stored.
        HostStatus copied = overlay_.copyUp(path_, *below_);
        if (!copied.ok()) return copied;
      } else {
        overlay_.put(path_, {});
      }
      held = overlay_.heldFile(path_);
    }
    return held->writeAt(offset, from);
  }
  HostResult<std::uint64_t> length() override {
    if (std::unique_ptr<HostFile> held = overlay_.heldFile(path_)) return held->length();
    if (!below_) return std::uint64_t{0};
    return below_->length();
  }
  // Writes stay in memory, so there is nothing to flush.
  HostStatus flush() override { return {}; }
  HostResult<FileIdentity> identity() override {
    if (below_) return below_->identity();
    return overlay_.overlayIdentity(path_);
  }
  FileType type() const override { return below_ ? below_->type() : FileType::Regular; }
  HostStatus close() override { return {}; }

 private:
  OverlayFileSystem& overlay_;
  std::string path_;
  std::unique_ptr<HostFile> below_;
};

// The whole contents of a file.
HostResult<OverlayFileSystem::Bytes> readWhole(HostFile& file) {
  HostResult<std::uint64_t> size = file.length();
  if (!size.ok()) return size.failure();
  OverlayFileSystem::Bytes bytes(size.value());
  HostResult<std::size_t> read = file.readAt(0, bytes);
  if (!read.ok()) return read.failure();
  // The read may give fewer bytes than length() announced; the buffer is cut to what arrived, so
  // no zeros are left at the end.
  bytes.resize(read.value());
  return bytes;
}

}  // namespace

// Both steps belong together: with the deletion mark left in place, lookups would go on reporting
// the new file as missing.
void OverlayFileSystem::put(const std::string& path, const Bytes& bytes) {
  held_.put(path, bytes);
  deleted_.erase(path);
}

std::shared_ptr<OverlayFileSystem::Bytes> OverlayFileSystem::held(const std::string& path) const {
  auto found = held_.files().find(path);
  return found == held_.files().end() ? nullptr : found->second;
}

std::unique_ptr<HostFile> OverlayFileSystem::heldFile(const std::string& path) {
  // An in-memory open does not fail; it gives nullptr for a file it does not hold.
  return std::move(held_.open(path, FileAccess::ReadWrite).value());
}

HostStatus OverlayFileSystem::copyUp(const std::string& path, HostFile& below) {
  HostResult<Bytes> bytes = readWhole(below);
  if (!bytes.ok()) return bytes.failure();
  put(path, bytes.value());
  return {};
}

FileIdentity OverlayFileSystem::overlayIdentity(const std::string& path) {
  // Numbers start at 1 in the order paths are first asked for. try_emplace leaves an existing
  // entry alone, so a path asked for again gets the same number.
  auto [entry, added] = identities_.try_emplace(path, identities_.size() + 1);
  return FileIdentity{kOverlayDevice, entry->second};
}

HostResult<std::optional<FileIdentity>> OverlayFileSystem::identityOf(const std::string& path) {
  // Checked before the target is asked, which would still report the file hidden by the mark.
  if (deleted(path)) return std::optional<FileIdentity>();
  HostResult<std::optional<FileIdentity>> below = target().identityOf(path);
  // A file copied up from below is still that file; one made in the overlay has an
  // identity of its own.
  if (held_.has(path) && below.ok() && !below.value()) {
    return std::optional<FileIdentity>(overlayIdentity(path));
  }
  return below;
}

HostResult<bool> OverlayFileSystem::exists(const std::string& path) {
  if (deleted(path)) return false;
  if (held_.has(path)) return true;
  return target().exists(path);
}

HostResult<std::unique_ptr<HostFile>> OverlayFileSystem::open(const std::string& path,
                                                              FileAccess access) {
  // Every write stays in the overlay.
  if (deleted(path)) return std::unique_ptr<HostFile>();
  if (held_.has(path)) {
    return std::unique_ptr<HostFile>(std::make_unique<OverlayFile>(*this, path, nullptr));
  }
  HostResult<std::unique_ptr<HostFile>> below = target().open(path, FileAccess::ReadOnly);
  if (!below.ok() || !below.value()) return below;
  // A file opened to be written is copied up at once, in one read, so that the
  // record reads before its first write are no calls of the host each.
  if (access == FileAccess::ReadWrite && below.value()->type() == FileType::Regular) {
    if (HostStatus copied = copyUp(path, *below.value()); !copied.ok()) return copied.failure();
  }
  return std::unique_ptr<HostFile>(
      std::make_unique<OverlayFile>(*this, path, std::move(below.value())));
}

HostResult<std::unique_ptr<HostFile>> OverlayFileSystem::create(const std::string& path) {
  // The empty file hides one of the same name below, whose contents are neither read nor changed.
  put(path, {});
  return std::unique_ptr<HostFile>(std::make_unique<OverlayFile>(*this, path, nullptr));
}

HostResult<bool> OverlayFileSystem::remove(const std::string& path) {
  HostResult<bool> existed = exists(path);
  if (!existed.ok()) return existed;
  (void)held_.remove(path);
  // The mark is needed even when held_ had the file, since the target may have one under the same
  // name that would show again.
  deleted_.insert(path);
  return existed.value();
}

HostStatus OverlayFileSystem::rename(const std::string& from, const std::string& to) {
  HostResult<std::unique_ptr<HostFile>> source = open(from, FileAccess::ReadOnly);
  if (!source.ok()) return source.failure();
  if (!source.value()) return HostFailure{HostOperation::Rename, HostFailureKind::NotFound, from};
  // Renaming is done by content: the source is read whole, from held_ or from below, before either
  // name changes, so a failed read leaves both as they were.
  HostResult<Bytes> bytes = readWhole(*source.value());
  if (!bytes.ok()) return bytes.failure();
  put(to, bytes.value());
  (void)held_.remove(from);
  deleted_.insert(from);
  return {};
}

}  // namespace closeout
