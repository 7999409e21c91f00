/*
 * Keeps files as byte vectors in memory and, in a second layer, makes chosen calls fail.
 * MemoryFileSystem maps paths to shared bytes and keeps directories and held locks as sets of
 * paths; the handles it gives out share the bytes with the map. FaultyFileSystem stands in front
 * of another file system: its calls, and those on the handles it wraps, first go through
 * nextCall(), which counts them and decides whether to refuse. A refused call does not reach the
 * target, except that a refused close still closes the file.
 */
#include "support/memory_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace closeout::testing {
namespace {

// Shares its bytes with the file table and with other handles on the same file, so a write through
// one is seen by all. A handle keeps working after its file is renamed or replaced, though path()
// still gives the old name.
class MemoryFile : public HostFile {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Bytes> bytes, std::string path)
      : bytes_(std::move(bytes)), path_(std::move(path)) {}

  const std::string& path() const override { return path_; }
  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    // Reading at or past the end gives 0 bytes, not a failure, and keeps the subtraction below
    // from wrapping. Near the end the read is short: 4 bytes asked at offset 8 of 10 give 2.
    if (offset >= bytes_->size()) return std::size_t{0};
    std::size_t n = std::min<std::size_t>(into.size(), bytes_->size() - offset);
    std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(offset), n, into.begin());
    return n;
  }
  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // A write past the end fills the gap with zeros: 3 bytes at offset 6 of a 4-byte file make 9,
    // with bytes 4 and 5 zero. A write inside the file never shortens it.
    if (bytes_->size() < offset + bytes.size()) bytes_->resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), bytes_->begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
  }
  HostResult<std::uint64_t> length() override { return std::uint64_t{bytes_->size()}; }
  HostStatus flush() override { return {}; }
  HostResult<FileIdentity> identity() override {
    // The address of the shared bytes serves as the identity: equal for all handles on one file
    // and unchanged by a rename, but different for a copy. identityOf() must build it the same
    // way.
    return FileIdentity{1, reinterpret_cast<std::uintptr_t>(bytes_.get())};
  }
  HostStatus close() override { return {}; }

 private:
  std::shared_ptr<MemoryFileSystem::Bytes> bytes_;
  std::string path_;
};

// Asks the owner before each operation, so a refused write leaves the target's bytes untouched. It
// holds the owner by reference, and the file system must therefore outlive its files.
class FaultyFile : public HostFileWrapper {
 public:
  FaultyFile(FaultyFileSystem& owner, std::unique_ptr<HostFile> target)
      : HostFileWrapper(std::move(target)), owner_(owner) {}

  HostResult<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (auto failure = owner_.nextCall(HostOperation::Read, path())) return *failure;
    return HostFileWrapper::readAt(offset, into);
  }
  HostStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (auto failure = owner_.nextCall(HostOperation::Write, path())) return *failure;
    return HostFileWrapper::writeAt(offset, bytes);
  }
  HostResult<std::uint64_t> length() override {
    if (auto failure = owner_.nextCall(HostOperation::Length, path())) return *failure;
    return HostFileWrapper::length();
  }
  HostStatus flush() override {
    if (auto failure = owner_.nextCall(HostOperation::Flush, path())) return *failure;
    return HostFileWrapper::flush();
  }
  HostStatus close() override {
    // The target is closed even when the close is to fail, so that it is not left open; the caller
    // sees just the injected failure.
    if (auto failure = owner_.nextCall(HostOperation::Close, path())) {
      (void)HostFileWrapper::close();
      return *failure;
    }
    return HostFileWrapper::close();
  }

 private:
  FaultyFileSystem& owner_;
};

// "a/b" gives "a", "/a" gives "/" and a bare "a" gives ".". A check for the parent of a bare name
// thus needs "." among the directories.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// True at any depth below the directory, but not for the directory itself. The slash check keeps
// "/ab/c" from counting as under "/a".
bool isUnder(const std::string& path, const std::string& directory) {
  return path.size() > directory.size() + 1 && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

// The lock is the path's presence in the shared set, from construction to destruction. The set
// does not count holders, so tryLock() must check first: with two locks on one path, the first to
// go would release both. Sharing the set lets a lock outlive the file system.
class MemoryLock : public HostLock {
 public:
  MemoryLock(std::shared_ptr<std::set<std::string>> locks, std::string path)
      : locks_(std::move(locks)), path_(std::move(path)) {
    locks_->insert(path_);
  }
  ~MemoryLock() override { locks_->erase(path_); }
  MemoryLock(const MemoryLock&) = delete;
  MemoryLock& operator=(const MemoryLock&) = delete;

 private:
  std::shared_ptr<std::set<std::string>> locks_;
  std::string path_;
};

}  // namespace

bool MemoryFileSystem::holdsEntriesUnder(const std::string& path) const {
  for (const auto& [name, bytes] : files_) {
    if (isUnder(name, path)) return true;
  }
  for (const std::string& name : directories_) {
    if (isUnder(name, path)) return true;
  }
  return false;
}

// Moves a file, or a directory with everything under it. The checks come before the first change,
// so a refused rename leaves all as it was.
HostStatus MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  if (auto file = files_.find(from); file != files_.end()) {
    if (directories_.count(to) != 0) return HostFailure{HostOperation::Rename, EISDIR, from};
    // A file already at the target is replaced; handles open on it keep the old bytes.
    files_[to] = file->second;
    files_.erase(from);
    return {};
  }
  if (directories_.count(from) == 0) return HostFailure{HostOperation::Rename, ENOENT, from};
  if (files_.count(to) != 0) return HostFailure{HostOperation::Rename, ENOTDIR, from};
  // An empty directory at the target may be replaced, one with entries may not.
  if (directories_.count(to) != 0 && holdsEntriesUnder(to)) {
    return HostFailure{HostOperation::Rename, ENOTEMPTY, from};
  }
  // Swaps the leading part of the name: renaming "a" to "b" turns "a/x/y" into "b/x/y".
  auto moved = [&](const std::string& name) { return to + name.substr(from.size()); };
  std::map<std::string, std::shared_ptr<Bytes>> files;
  // Keys cannot be changed inside a map or set, so both are built anew and swapped in at the end.
  // The byte pointers are carried over, which keeps open handles attached to the moved files.
  for (auto& [name, bytes] : files_) files[isUnder(name, from) ? moved(name) : name] = bytes;
  std::set<std::string> directories;
  for (const std::string& name : directories_) {
    // isUnder() leaves out the directory itself, hence the separate comparison.
    directories.insert(name == from || isUnder(name, from) ? moved(name) : name);
  }
  files_ = std::move(files);
  directories_ = std::move(directories);
  return {};
}

HostResult<PathFacts> MemoryFileSystem::inspect(const std::string& path) {
  if (directories_.count(path) != 0) return PathFacts{PathKind::Directory, true};
  if (files_.count(path) != 0) return PathFacts{PathKind::File, true};
  // A missing path is an answer, not a failure: the caller gets default facts.
  return PathFacts{};
}

// True means newly made, false that the directory was already there. Missing parents are not
// created: "a/b" fails with ENOENT until "a" exists.
HostResult<bool> MemoryFileSystem::makeDirectory(const std::string& path) {
  if (directories_.count(path) != 0) return false;
  if (files_.count(path) != 0) return HostFailure{HostOperation::MakeDirectory, EEXIST, path};
  if (directories_.count(parentOf(path)) == 0) {
    return HostFailure{HostOperation::MakeDirectory, ENOENT, path};
  }
  directories_.insert(path);
  return true;
}

HostResult<bool> MemoryFileSystem::removeDirectory(const std::string& path) {
  // False says there was no such directory, which also holds when the path names a file.
  if (directories_.count(path) == 0) return false;
  if (holdsEntriesUnder(path)) return HostFailure{HostOperation::Delete, ENOTEMPTY, path};
  directories_.erase(path);
  return true;
}

// Gives direct children only, without the leading path: for "a", the file "a/b" appears as "b" and
// "a/b/c" not at all. Files come first, then directories, each group in name order.
HostResult<std::vector<std::string>> MemoryFileSystem::list(const std::string& path) {
  if (directories_.count(path) == 0) return HostFailure{HostOperation::List, ENOENT, path};
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files_) {
    if (parentOf(name) == path) names.push_back(name.substr(path.size() + 1));
  }
  for (const std::string& name : directories_) {
    // "/" and "." are their own parents by parentOf(), so without the first test they would list
    // themselves.
    if (name != path && parentOf(name) == path) names.push_back(name.substr(path.size() + 1));
  }
  return names;
}

// There is nothing to write out; only a missing directory can fail.
HostStatus MemoryFileSystem::flushDirectory(const std::string& path) {
  if (directories_.count(path) == 0) return HostFailure{HostOperation::Flush, ENOENT, path};
  return {};
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::copy(const std::string& from,
                                                             const std::string& to) {
  auto source = files_.find(from);
  if (source == files_.end()) return HostFailure{HostOperation::Open, ENOENT, from};
  // Unlike create(), a copy refuses a target that exists instead of replacing it.
  if (files_.count(to) != 0 || directories_.count(to) != 0) {
    return HostFailure{HostOperation::Create, EEXIST, to};
  }
  if (directories_.count(parentOf(to)) == 0) return HostFailure{HostOperation::Create, ENOENT, to};
  // Copies the bytes themselves, not the pointer, so later writes to one file do not show in the
  // other.
  auto bytes = std::make_shared<Bytes>(*source->second);
  files_[to] = bytes;
  return std::unique_ptr<HostFile>(std::make_unique<MemoryFile>(bytes, to));
}

HostResult<LockAttempt> MemoryFileSystem::tryLock(const std::string& path) {
  if (directories_.count(parentOf(path)) == 0)
    return HostFailure{HostOperation::Lock, ENOENT, path};
  // The lock file is made when missing, even before the lock is known to be free, and stays after
  // the release.
  if (files_.count(path) == 0) files_[path] = std::make_shared<Bytes>();
  // An attempt without a lock means that it is held already; that is no failure here, but
  // waitForLock() turns it into one.
  if (locked(path)) return LockAttempt{};
  return LockAttempt{std::make_unique<MemoryLock>(locks_, path), 0};
}

// Does not wait: a held lock gives EDEADLK at once, where blocking could hang a test whose own
// thread holds it.
HostResult<std::unique_ptr<HostLock>> MemoryFileSystem::waitForLock(const std::string& path) {
  HostResult<LockAttempt> attempt = tryLock(path);
  if (!attempt.ok()) return attempt.failure();
  if (!attempt.value().lock) return HostFailure{HostOperation::Lock, EDEADLK, path};
  return std::move(attempt.value().lock);
}

const MemoryFileSystem::Bytes& MemoryFileSystem::contents(const std::string& path) const {
  // Static, so that the reference returned after a failed expectation stays valid and the test can
  // go on.
  static const Bytes kNone;
  auto it = files_.find(path);
  EXPECT_NE(it, files_.end()) << "no file " << path;
  return it == files_.end() ? kNone : *it->second;
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::open(const std::string& path,
                                                             FileAccess /*access*/) {
  auto it = files_.find(path);
  // A missing file is a success with a null pointer, so callers must check the pointer as well as
  // ok().
  if (it == files_.end()) return std::unique_ptr<HostFile>();
  return std::unique_ptr<HostFile>(std::make_unique<MemoryFile>(it->second, path));
}

HostResult<std::optional<FileIdentity>> MemoryFileSystem::identityOf(const std::string& path) {
  auto it = files_.find(path);
  if (it == files_.end()) return std::optional<FileIdentity>();
  return std::optional<FileIdentity>(
      FileIdentity{1, reinterpret_cast<std::uintptr_t>(it->second.get())});
}

HostResult<std::unique_ptr<HostFile>> MemoryFileSystem::create(const std::string& path) {
  auto bytes = std::make_shared<Bytes>();
  // Puts fresh bytes in the table rather than clearing the old ones, so a handle opened earlier on
  // this path keeps its content and its identity.
  files_[path] = bytes;
  return std::unique_ptr<HostFile>(std::make_unique<MemoryFile>(bytes, path));
}

int FaultyFileSystem::callsOf(HostOperation operation) const {
  // An operation that has not been called has no entry and counts as 0.
  auto it = callsByOperation_.find(operation);
  return it == callsByOperation_.end() ? 0 : it->second;
}

// Counts the call, then decides. With failingCall 2 and the operation Write, the second write
// fails however many other calls came between; with no operation set, the second call of any kind
// fails. Sticky makes the later ones fail too.
std::optional<HostFailure> FaultyFileSystem::nextCall(HostOperation operation,
                                                      const std::string& path) {
  // Both counters advance before the fault is looked at, so a run without a fault gives the number
  // of calls a sweep can go through.
  const int call = ++calls_;
  const int ofOperation = ++callsByOperation_[operation];
  if (fault_.failingCall <= 0) return std::nullopt;
  if (fault_.operation && *fault_.operation != operation) return std::nullopt;
  const int counted = fault_.operation ? ofOperation : call;
  if (counted == fault_.failingCall || (fault_.sticky && counted > fault_.failingCall)) {
    return HostFailure{operation, fault_.errorCode, path};
  }
  return std::nullopt;
}

HostResult<std::unique_ptr<HostFile>> FaultyFileSystem::wrap(
    HostResult<std::unique_ptr<HostFile>> file) {
  // Failures and the null pointer for a missing file pass through unchanged. A real file is
  // wrapped, so calls on it count in the same sequence as calls on the file system.
  if (!file.ok() || !file.value()) return file;
  return std::unique_ptr<HostFile>(std::make_unique<FaultyFile>(*this, std::move(file.value())));
}

HostResult<bool> FaultyFileSystem::exists(const std::string& path) {
  // Lookup is shared by exists(), identityOf(), inspect() and resolve(), so a fault on it counts
  // all four together.
  if (auto failure = nextCall(HostOperation::Lookup, path)) return *failure;
  return FileSystemWrapper::exists(path);
}

HostResult<std::unique_ptr<HostFile>> FaultyFileSystem::open(const std::string& path,
                                                             FileAccess access) {
  if (auto failure = nextCall(HostOperation::Open, path)) return *failure;
  return wrap(FileSystemWrapper::open(path, access));
}

HostResult<std::unique_ptr<HostFile>> FaultyFileSystem::create(const std::string& path) {
  if (auto failure = nextCall(HostOperation::Create, path)) return *failure;
  return wrap(FileSystemWrapper::create(path));
}

HostResult<bool> FaultyFileSystem::remove(const std::string& path) {
  if (auto failure = nextCall(HostOperation::Delete, path)) return *failure;
  return FileSystemWrapper::remove(path);
}

HostResult<std::optional<FileIdentity>> FaultyFileSystem::identityOf(const std::string& path) {
  if (auto failure = nextCall(HostOperation::Lookup, path)) return *failure;
  return FileSystemWrapper::identityOf(path);
}

HostStatus FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  if (auto failure = nextCall(HostOperation::Rename, from)) return *failure;
  return FileSystemWrapper::rename(from, to);
}

HostResult<PathFacts> FaultyFileSystem::inspect(const std::string& path) {
  if (auto failure = nextCall(HostOperation::Lookup, path)) return *failure;
  return FileSystemWrapper::inspect(path);
}

HostResult<std::string> FaultyFileSystem::resolve(const std::string& path) {
  if (auto failure = nextCall(HostOperation::Lookup, path)) return *failure;
  return FileSystemWrapper::resolve(path);
}

HostResult<bool> FaultyFileSystem::makeDirectory(const std::string& path) {
  if (auto failure = nextCall(HostOperation::MakeDirectory, path)) return *failure;
  return FileSystemWrapper::makeDirectory(path);
}

HostResult<bool> FaultyFileSystem::removeDirectory(const std::string& path) {
  // Counts as Delete, together with remove().
  if (auto failure = nextCall(HostOperation::Delete, path)) return *failure;
  return FileSystemWrapper::removeDirectory(path);
}

HostResult<std::vector<std::string>> FaultyFileSystem::list(const std::string& path) {
  if (auto failure = nextCall(HostOperation::List, path)) return *failure;
  return FileSystemWrapper::list(path);
}

HostStatus FaultyFileSystem::flushDirectory(const std::string& path) {
  // Counts as Flush, like the flush of a file, so a fault on the second flush may hit either kind.
  if (auto failure = nextCall(HostOperation::Flush, path)) return *failure;
  return FileSystemWrapper::flushDirectory(path);
}

HostResult<std::unique_ptr<HostFile>> FaultyFileSystem::copy(const std::string& from,
                                                             const std::string& to) {
  // The whole copy is one call, reported under the target's path; calls on the returned file are
  // then counted separately.
  if (auto failure = nextCall(HostOperation::Copy, to)) return *failure;
  return wrap(FileSystemWrapper::copy(from, to));
}

HostResult<LockAttempt> FaultyFileSystem::tryLock(const std::string& path) {
  if (auto failure = nextCall(HostOperation::Lock, path)) return *failure;
  return FileSystemWrapper::tryLock(path);
}

HostResult<std::unique_ptr<HostLock>> FaultyFileSystem::waitForLock(const std::string& path) {
  // Shares the Lock count with tryLock().
  if (auto failure = nextCall(HostOperation::Lock, path)) return *failure;
  return FileSystemWrapper::waitForLock(path);
}

}  // namespace closeout::testing
