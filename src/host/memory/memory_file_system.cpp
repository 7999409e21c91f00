/*
 * Keeps a directory tree in memory as flat tables: files_ maps full path strings to shared byte
 * buffers, and directories_ holds the directories' paths. Structure comes from comparing path
 * text, so moving a directory rewrites the names beneath it, and operations that add a name, put
 * aside, first check that its parent is a directory. Open files share ownership of the buffer
 * rather than looking up the name again, which lets them go on working after a rename or a
 * removal. Failures are chosen to tell a missing name from a file standing where a directory is
 * needed.
 */
#include "host/memory_file_system.h"

#include <algorithm>
#include <cerrno>

#include "host/host_path.h"

namespace closeout {
namespace {

// The device number of the in-memory files; a file's bytes give its inode number.
constexpr std::uint64_t kMemoryDevice = 1;

// The buffer's address stands for the file, so names linked to one buffer have one identity and a
// rename keeps it. It identifies a file only while that buffer lives, since a freed address may be
// used again.
FileIdentity identityOfBytes(const MemoryFileSystem::Bytes& bytes) {
  return FileIdentity{kMemoryDevice, reinterpret_cast<std::uintptr_t>(&bytes)};
}

// Holds a share of the buffer, so it stays readable and writable after its name is removed. path_
// is the name it was opened by and does not follow a rename.
class MemoryFile final : public HostFile {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Bytes> bytes, std::string path)
      : bytes_(std::move(bytes)), path_(std::move(path)) {}

  const std::string& path() const override { return path_; }
  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    // Also keeps the subtraction below from wrapping round when the offset lies past the end. With
    // 10 bytes, a read of 4 at offset 8 gives 2, and one at offset 10 gives 0.
    if (offset >= bytes_->size()) return std::size_t{0};
    const std::size_t count = std::min<std::size_t>(into.size(), bytes_->size() - offset);
    std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
    return count;
  }
  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // Grows the file when needed and does not shrink it; a gap is filled with zeros. Writing 2
    // bytes at offset 6 of a 4-byte file makes it 8 long, with bytes 4 and 5 zero.
    if (bytes_->size() < offset + bytes.size()) bytes_->resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), bytes_->begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
  }
  HostResult<std::uint64_t> length() override { return std::uint64_t{bytes_->size()}; }
  HostStatus flush() override { return {}; }
  HostResult<FileIdentity> identity() override { return identityOfBytes(*bytes_); }
  HostStatus close() override { return {}; }

 private:
  std::shared_ptr<MemoryFileSystem::Bytes> bytes_;
  std::string path_;
};

// True at any depth, but not for the directory itself. The slash test keeps siblings with a common
// prefix apart: "/a/b" is under "/a", "/abc" is not.
bool isUnder(const std::string& path, const std::string& directory) {
  return path.size() > directory.size() + 1 && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

// The lock is the presence of its path in the shared set: made on construction, gone on
// destruction. Sharing the set lets a lock outlive the file system that gave it.
class MemoryLock final : public HostLock {
 public:
  MemoryLock(std::shared_ptr<std::set<std::string>> locks, std::string path)
      : locks_(std::move(locks)), path_(std::move(path)) {
    // Uses the member, because the parameter has been moved from by now.
    locks_->insert(path_);
  }
  ~MemoryLock() override { locks_->erase(path_); }
  // A copy would erase the path when destroyed and so release a lock the other object still stands
  // for.
  MemoryLock(const MemoryLock&) = delete;
  MemoryLock& operator=(const MemoryLock&) = delete;

 private:
  std::shared_ptr<std::set<std::string>> locks_;
  std::string path_;
};

}  // namespace

// Gives the name a new buffer instead of refilling the old one, so files already open on it and
// other names linked to it keep the former bytes. The parent directory is not checked.
void MemoryFileSystem::put(const std::string& path, Bytes bytes) {
  files_[path] = std::make_shared<Bytes>(std::move(bytes));
}

std::optional<MemoryFileSystem::Bytes> MemoryFileSystem::contents(const std::string& path) const {
  auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return *found->second;
}

// Tells whether a proper leading part of the path is a file. For "/a/b/c" it tries "/a" and "/a/b"
// but not the whole path; the search starts at 1 to step over the leading slash.
bool MemoryFileSystem::throughFile(const std::string& path) const {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (files_.count(path.substr(0, slash)) != 0) return true;
  }
  return false;
}

// Picks the failure for a path already known not to be a directory: NotDirectory when it, or
// something on the way to it, is a file, and NotFound otherwise.
HostFailureKind MemoryFileSystem::noDirectoryAt(const std::string& path) const {
  return has(path) || throughFile(path) ? HostFailureKind::NotDirectory : HostFailureKind::NotFound;
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::open(const std::string& path,
                                                             FileAccess /*access*/) {
  if (directories_.count(path) != 0)
    return HostFailure{HostOperation::Open, FileType::Directory, path};
  auto found = files_.find(path);
  if (found == files_.end()) {
    if (throughFile(path))
      return HostFailure{HostOperation::Open, HostFailureKind::NotDirectory, path};
    // A missing file is a success with a null pointer, not a failure; callers have to test both.
    return std::unique_ptr<HostFile>();
  }
  return std::unique_ptr<HostFile>(std::make_unique<MemoryFile>(found->second, path));
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::create(const std::string& path) {
  if (directories_.count(path) != 0) {
    return HostFailure{HostOperation::Create, FileType::Directory, path};
  }
  if (const std::string parent(directoryOf(path)); directories_.count(parent) == 0)
    return HostFailure{HostOperation::Create, noDirectoryAt(parent), path};
  // As on the host, a file of that name is emptied in place: a file open on it
  // sees it empty and keeps its identity.
  if (auto found = files_.find(path); found != files_.end()) {
    // Made before the bytes are cleared, so that running out of memory here leaves the contents
    // intact.
    auto file = std::make_unique<MemoryFile>(found->second, path);
    found->second->clear();
    return std::unique_ptr<HostFile>(std::move(file));
  }
  auto bytes = std::make_shared<Bytes>();
  auto file = std::make_unique<MemoryFile>(bytes, path);
  // The name goes in last, so an allocation that fails earlier leaves no entry behind.
  files_.emplace(path, std::move(bytes));
  return std::unique_ptr<HostFile>(std::move(file));
}

HostResult<bool> MemoryFileSystem::remove(const std::string& path) {
  // Drops the name alone; the buffer lives on while an open file or another linked name shares it.
  if (files_.erase(path) != 0) return true;
  if (directories_.count(path) != 0) {
    return HostFailure{HostOperation::Delete, HostFailureKind::IsDirectory, path};
  }
  if (throughFile(path))
    return HostFailure{HostOperation::Delete, HostFailureKind::NotDirectory, path};
  return false;
}

HostStatus MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  if (!holds(from)) return HostFailure{HostOperation::Rename, noDirectoryAt(from), from};
  if (const std::string parent(directoryOf(to)); directories_.count(parent) == 0)
    return HostFailure{HostOperation::Rename, noDirectoryAt(parent), from};
  // Has to come before move, where a file renamed to itself would find its own entry as the target
  // and then erase it.
  if (from == to) return {};
  // The directory `from` is in is never empty.
  if (isUnder(from, to)) return HostFailure{HostOperation::Rename, ENOTEMPTY, from};
  if (has(from)) {
    if (directories_.count(to) != 0)
      return HostFailure{HostOperation::Rename, HostFailureKind::IsDirectory, from};
  } else {
    // Reached when `from` is a directory: it may replace an empty directory, but not a file.
    if (has(to)) return HostFailure{HostOperation::Rename, HostFailureKind::NotDirectory, from};
    // A directory cannot become a directory inside itself.
    if (isUnder(to, from)) return HostFailure{HostOperation::Rename, EINVAL, from};
    if (holdsEntriesUnder(to)) return HostFailure{HostOperation::Rename, ENOTEMPTY, from};
  }
  move(from, to);
  return {};
}

// Makes no checks of its own; rename has already ruled out the targets that may not be replaced.
void MemoryFileSystem::move(const std::string& from, const std::string& to) {
  // A file moves alone; its new name holds no directory.
  if (auto file = files_.find(from); file != files_.end()) {
    // An existing target's entry is reused and its old buffer let go. Inserting into a map leaves
    // the iterator `file` valid, and if the insertion throws, `from` is still in place.
    auto slot = files_.try_emplace(to).first;
    slot->second = std::move(file->second);
    files_.erase(file);
    return;
  }
  // A directory moves only where no file is: onto a free name or an empty
  // directory, which the moved one takes the place of.
  renameEach([&](const std::string& name) {
    // Moving "/a" to "/b" turns "/a/x" into "/b" + "/x" and leaves "/ab" alone. If "/b" was an
    // empty directory, both names become "/b" and merge into one entry of the set.
    return name == from || isUnder(name, from) ? to + name.substr(from.size()) : name;
  });
}

// Expects two existing paths, neither inside the other, as exchange checks; otherwise a name could
// match both tests below.
void MemoryFileSystem::swap(const std::string& first, const std::string& second) {
  auto one = files_.find(first);
  auto other = files_.find(second);
  if (one != files_.end() && other != files_.end()) {
    // For two files it is enough to trade buffers; the names stay where they are.
    std::swap(one->second, other->second);
    return;
  }
  renameEach([&](const std::string& name) {
    // Each name is mapped once from its old form, so no temporary name is needed: with "/a" and
    // "/b", "/a/x" becomes "/b/x" while "/b/y" becomes "/a/y".
    if (name == first || isUnder(name, first)) return second + name.substr(first.size());
    if (name == second || isUnder(name, second)) return first + name.substr(second.size());
    return name;
  });
}

// `renamed` must not give two files the same name, or the later one would replace the earlier in
// the new map. Buffers are shared and not copied, so open files stay attached.
void MemoryFileSystem::renameEach(const std::function<std::string(const std::string&)>& renamed) {
  // Built aside and then put in place, so that running out of memory on the way
  // leaves every name as it was.
  std::map<std::string, std::shared_ptr<Bytes>> files;
  for (const auto& [name, bytes] : files_) files[renamed(name)] = bytes;
  std::set<std::string> directories;
  for (const std::string& name : directories_) directories.insert(renamed(name));
  files_ = std::move(files);
  directories_ = std::move(directories);
}

// Looks through both tables from the start, so its cost grows with the whole tree and not with the
// directory.
bool MemoryFileSystem::holdsEntriesUnder(const std::string& path) const {
  for (const auto& [name, bytes] : files_) {
    if (isUnder(name, path)) return true;
  }
  for (const std::string& name : directories_) {
    if (isUnder(name, path)) return true;
  }
  return false;
}

HostResult<PathFacts> MemoryFileSystem::inspect(const std::string& path) {
  if (directories_.count(path) != 0) return PathFacts{PathKind::Directory, true};
  if (const auto found = files_.find(path); found != files_.end()) {
    PathFacts facts{PathKind::File, true};
    // The number of names linked to this file, found by comparing buffer pointers and not
    // contents: a linked pair counts 2, while a copy with equal bytes is not counted.
    facts.names = static_cast<std::uint64_t>(
        std::count_if(files_.begin(), files_.end(),
                      [&](const auto& entry) { return entry.second == found->second; }));
    return facts;
  }
  if (throughFile(path))
    return HostFailure{HostOperation::Lookup, HostFailureKind::NotDirectory, path};
  return PathFacts{};
}

// Entries here are files and directories, with no symbolic links to follow, so a path that exists
// resolves to itself as spelled.
HostResult<std::string> MemoryFileSystem::resolve(const std::string& path) {
  if (!holds(path)) return HostFailure{HostOperation::Lookup, noDirectoryAt(path), path};
  return path;
}

HostResult<bool> MemoryFileSystem::makeDirectory(const std::string& path) {
  // As on the host, a name taken by anything is no new directory; the caller
  // looks at what is there.
  if (holds(path)) return false;
  const std::string parent(directoryOf(path));
  if (directories_.count(parent) == 0) {
    return HostFailure{HostOperation::MakeDirectory, noDirectoryAt(parent), path};
  }
  directories_.insert(path);
  return true;
}

HostResult<bool> MemoryFileSystem::removeDirectory(const std::string& path) {
  if (directories_.count(path) == 0) {
    // Nothing to remove, unless a file stands where the directory was looked for.
    const HostFailureKind none = noDirectoryAt(path);
    if (none == HostFailureKind::NotFound) return false;
    return HostFailure{HostOperation::Delete, none, path};
  }
  if (holdsEntriesUnder(path)) return HostFailure{HostOperation::Delete, ENOTEMPTY, path};
  directories_.erase(path);
  return true;
}

// Gives direct children by their last name part, files first and then directories, so the list as
// a whole is not sorted.
HostResult<std::vector<std::string>> MemoryFileSystem::list(const std::string& path) {
  if (directories_.count(path) == 0)
    return HostFailure{HostOperation::List, noDirectoryAt(path), path};
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files_) {
    // An exact text comparison: `path` must be spelled just as directoryOf gives it.
    if (directoryOf(name) == path) names.emplace_back(nameOf(name));
  }
  for (const std::string& name : directories_) {
    // "." and "/" are their own parents.
    if (name != path && directoryOf(name) == path) names.emplace_back(nameOf(name));
  }
  return names;
}

HostStatus MemoryFileSystem::flushDirectory(const std::string& path) {
  if (directories_.count(path) == 0)
    return HostFailure{HostOperation::Flush, noDirectoryAt(path), path};
  return {};
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::copy(const std::string& from,
                                                             const std::string& to) {
  // Only a regular file is copied.
  if (directories_.count(from) != 0)
    return HostFailure{HostOperation::Open, FileType::Directory, from};
  auto source = files_.find(from);
  if (source == files_.end()) return HostFailure{HostOperation::Open, noDirectoryAt(from), from};
  if (holds(to)) return HostFailure{HostOperation::Create, HostFailureKind::Exists, to};
  if (const std::string parent(directoryOf(to)); directories_.count(parent) == 0)
    return HostFailure{HostOperation::Create, noDirectoryAt(parent), to};
  // A buffer of its own, so later writes to one file do not show in the other; linkNew shares the
  // buffer instead.
  auto bytes = std::make_shared<Bytes>(*source->second);
  auto file = std::make_unique<MemoryFile>(bytes, to);
  files_.emplace(to, std::move(bytes));
  return std::unique_ptr<HostFile>(std::move(file));
}

HostResult<std::optional<FileSystemRoom>> MemoryFileSystem::room(const std::string& path) {
  // The path is checked for existence, but the answer is the same for any path that passes.
  if (!holds(path)) return HostFailure{HostOperation::Measure, noDirectoryAt(path), path};
  return room_;
}

// Leaves an empty file at the path if none was there, and that file remains after the lock is
// given up. An attempt without a lock means the path is already locked; that is a success, not a
// failure.
HostResult<LockAttempt> MemoryFileSystem::tryLock(const std::string& path) {
  if (directories_.count(path) != 0) {
    return HostFailure{HostOperation::Lock, HostFailureKind::IsDirectory, path};
  }
  if (const std::string parent(directoryOf(path)); directories_.count(parent) == 0)
    return HostFailure{HostOperation::Lock, noDirectoryAt(parent), path};
  // The lock file is there, locked or not; what is made is made before it is
  // put in place.
  std::shared_ptr<Bytes> bytes = has(path) ? nullptr : std::make_shared<Bytes>();
  // Should the insertion below throw, this pointer's destructor takes the path out of the set
  // again, so no lock is left behind.
  std::unique_ptr<HostLock> lock =
      locked(path) ? nullptr : std::make_unique<MemoryLock>(locks_, path);
  if (bytes) files_.emplace(path, std::move(bytes));
  return LockAttempt{std::move(lock), 0, {}};
}

HostResult<std::unique_ptr<HostLock>> MemoryFileSystem::waitForLock(const std::string& path) {
  HostResult<LockAttempt> attempt = tryLock(path);
  if (!attempt.ok()) return attempt.failure();
  // Does not block: a lock that is already held ends the call at once with EDEADLK.
  if (!attempt.value().lock) return HostFailure{HostOperation::Lock, EDEADLK, path};
  return std::move(attempt.value().lock);
}

HostResult<std::optional<FileIdentity>> MemoryFileSystem::identityOf(const std::string& path) {
  auto found = files_.find(path);
  // A directory gets the same empty answer as a missing name, since only files have buffers to
  // identify.
  if (found == files_.end()) return std::optional<FileIdentity>();
  return std::optional<FileIdentity>(identityOfBytes(*found->second));
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::createNew(const std::string& path) {
  // A taken name, file or directory, gives a null pointer. Past this test create cannot reach the
  // branch that empties an existing file.
  if (holds(path)) return std::unique_ptr<HostFile>();
  return create(path);
}

HostStatus MemoryFileSystem::renameNew(const std::string& from, const std::string& to) {
  if (!holds(from)) return HostFailure{HostOperation::Rename, noDirectoryAt(from), from};
  // Renaming a path to itself fails here with Exists, where rename would succeed. The failure
  // names `from` although `to` is the one in the way.
  if (holds(to)) return HostFailure{HostOperation::Rename, HostFailureKind::Exists, from};
  return rename(from, to);
}

HostStatus MemoryFileSystem::exchange(const std::string& first, const std::string& second) {
  // The host names the first path whichever is missing.
  for (const std::string* path : {&first, &second}) {
    if (!holds(*path)) return HostFailure{HostOperation::Rename, noDirectoryAt(*path), first};
  }
  // Neither may become a directory inside the other.
  if (isUnder(first, second) || isUnder(second, first))
    return HostFailure{HostOperation::Rename, EINVAL, first};
  if (first != second) swap(first, second);
  return {};
}

HostStatus MemoryFileSystem::linkNew(const std::string& file, const std::string& name) {
  const auto found = files_.find(file);
  if (found == files_.end()) {
    // The host gives a directory no second name.
    if (directories_.count(file) != 0) return HostFailure{HostOperation::Create, EPERM, name};
    return HostFailure{HostOperation::Create, noDirectoryAt(file), name};
  }
  if (holds(name)) return HostFailure{HostOperation::Create, HostFailureKind::Exists, name};
  if (const std::string parent(directoryOf(name)); directories_.count(parent) == 0)
    return HostFailure{HostOperation::Create, noDirectoryAt(parent), name};
  // Both names now share one buffer: a write through either shows in both, their identities are
  // equal and inspect counts them together.
  files_.emplace(name, found->second);
  return {};
}

// A missing file passes, and so does one whose parent is missing; the refusals are a directory at
// the path and a file on the way to it.
HostStatus MemoryFileSystem::checkReplaceable(const std::string& path) {
  if (directories_.count(path) != 0) {
    return HostFailure{HostOperation::Rename, HostFailureKind::IsDirectory, path};
  }
  if (throughFile(path))
    return HostFailure{HostOperation::Lookup, HostFailureKind::NotDirectory, path};
  return {};
}

}  // namespace closeout
