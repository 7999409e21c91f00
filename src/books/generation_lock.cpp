#include "books/generations.h"
#include "generation_layout.h"
#include "host/host_path.h"

#include <string>
#include <string_view>

namespace closeout {

using namespace generation_layout;  // NOLINT(google-build-using-namespace)

namespace {

struct HolderWords {
  LockHolder holder;
  std::string_view line;   // what the holder leaves in the lock file
  std::string_view shown;  // how a process that finds it held names it
};

constexpr HolderWords kHolderWords[] = {
    {LockHolder::CloseOut, "closeout", "a close-out"},
    {LockHolder::AcctsetRestore, "acctset restore", "acctset restore"},
    {LockHolder::AcctsetMake, "acctset make", "acctset make"},
    {LockHolder::Acctset, "acctset", "acctset"},
};

std::string_view lineWords(LockHolder holder) {
  for (const HolderWords& words : kHolderWords) {
    if (words.holder == holder) return words.line;
  }
  return {};
}

// The holder as the line in the lock file names it, when that line is one of
// ours and was left by the process that holds the lock now (not by one before
// it that ended between taking the lock and writing its line).
std::string holderName(std::int64_t holder, std::string_view line) {
  if (holder <= 0) return "another process";
  std::string number = "process " + std::to_string(holder);
  const std::string tail = " " + std::to_string(holder) + "\n";
  if (line.size() > tail.size() && line.substr(line.size() - tail.size()) == tail) {
    const std::string_view what = line.substr(0, line.size() - tail.size());
    for (const HolderWords& words : kHolderWords) {
      if (words.line == what) return std::string(words.shown) + " (" + number + ")";
    }
  }
  return number;
}

}  // namespace

HostResult<PathFacts> SetGenerations::booksFacts() {
  const std::string key = set_.bookPath(set_.fileNames.front());
  HostResult<PathFacts> facts = host_.inspect(key);
  if (!facts.ok() || facts.value().kind != PathKind::SymbolicLink) return facts;
  HostResult<std::string> target = host_.resolve(key);
  if (!target.ok()) return target.failure();
  return host_.inspect(target.value());
}

GenerationStatus SetGenerations::giveToBooksOwner(const std::string& path,
                                                  const Problems& problems) {
  HostResult<bool> given = host_.giveOwnerOf(set_.bookPath(set_.fileNames.front()), path);
  if (!given.ok() && given.failure().kind != HostFailureKind::Permission) {
    return problems.host(given.failure());
  }
  return {};
}

GenerationStatus SetGenerations::judgeDirectory(const std::string& path, PathFacts facts,
                                                const Problems& problems) {
  switch (facts.kind) {
    case PathKind::Directory:
      break;
    case PathKind::SymbolicLink: {
      HostResult<std::string> target = host_.resolve(path);
      if (!target.ok()) return problems.host(target.failure());
      HostResult<std::string> books = host_.resolve(set_.dataDirectory);
      if (!books.ok()) return problems.host(books.failure());
      // The books' directory with its trailing '/', the start of every path in it.
      const std::string inside = joinPath(books.value(), "");
      if (target.value().compare(0, inside.size(), inside) != 0) {
        return problems.reason("it is a symbolic link out of the books' directory");
      }
      HostResult<PathFacts> led = host_.inspect(target.value());
      if (!led.ok()) return problems.host(led.failure());
      if (led.value().kind != PathKind::Directory) return problems.reason("it is not a directory");
      facts = led.value();
      break;
    }
    case PathKind::None:
    case PathKind::File:
    case PathKind::Other:
      return problems.reason("it is not a directory");
  }
  // A directory another user may change is no safe place for the books' copies:
  // it must be the running user's or the books' owner's, and writable by its
  // owner alone.
  if (!facts.ownedByUser) {
    HostResult<PathFacts> books = booksFacts();
    if (!books.ok()) return problems.host(books.failure());
    if (books.value().kind == PathKind::None || books.value().owner != facts.owner) {
      return problems.reason("it is a directory of another user");
    }
  }
  if (facts.othersMayWrite) return problems.reason("users other than its owner may write to it");
  return {};
}

GenerationResult<bool> SetGenerations::checkDirectory(const std::string& path, Making making) {
  const Problems problems("keeping generations in " + path);
  HostResult<PathFacts> facts = host_.inspect(path);
  if (!facts.ok()) return problems.host(facts.failure());
  if (facts.value().kind == PathKind::None) {
    if (making == Making::None) return false;
    HostResult<bool> made = host_.makeDirectory(path);
    if (!made.ok()) return problems.host(made.failure());
    if (made.value()) {
      if (GenerationStatus given = giveToBooksOwner(path, problems); !given.ok()) {
        return given.failure();
      }
      return true;
    }
    // Made meanwhile by another program: look again.
    facts = host_.inspect(path);
    if (!facts.ok()) return problems.host(facts.failure());
  }
  if (GenerationStatus judged = judgeDirectory(path, facts.value(), problems); !judged.ok()) {
    return judged.failure();
  }
  return true;
}

GenerationStatus SetGenerations::checkGenerationDirectories() {
  HostResult<std::vector<std::string>> names = host_.list(set_.setDirectory());
  if (!names.ok())
    return hostProblem("keeping generations in " + set_.setDirectory(), names.failure());
  for (const std::string& name : names.value()) {
    if (!generationNumberOf(name)) continue;
    const std::string path = joinPath(set_.setDirectory(), name);
    const Problems problems("keeping generations in " + path);
    HostResult<PathFacts> facts = host_.inspect(path);
    if (!facts.ok()) return problems.host(facts.failure());
    // What is no directory at all (or is gone) is a damaged generation, as the
    // listing tells it; a directory must be safe to read the books back from.
    const PathKind kind = facts.value().kind;
    if (kind == PathKind::None || kind == PathKind::File || kind == PathKind::Other) continue;
    if (GenerationStatus judged = judgeDirectory(path, facts.value(), problems); !judged.ok()) {
      return judged;
    }
  }
  return {};
}

GenerationStatus SetGenerations::checkPlace(Making making) {
  for (const std::string& directory :
       {joinPath(set_.dataDirectory, kGenerationsDirectory), set_.setDirectory()}) {
    GenerationResult<bool> there = checkDirectory(directory, making);
    if (!there.ok()) return there.failure();
    // Nothing kept there, nothing to read.
    if (!there.value()) return {};
  }
  return checkGenerationDirectories();
}

GenerationStatus SetGenerations::prepare() { return checkPlace(Making::Missing); }

GenerationStatus SetGenerations::lookAtPlace() { return checkPlace(Making::None); }

GenerationResult<SetLockAttempt> SetGenerations::tryLock(LockHolder holder) {
  HostResult<LockAttempt> attempt = host_.tryLock(set_.lockPath());
  if (!attempt.ok()) return hostProblem("locking " + set_.lockPath(), attempt.failure());
  LockAttempt& tried = attempt.value();
  if (!tried.lock) {
    return SetLockAttempt{nullptr, tried.holder, holderName(tried.holder, tried.holderLine)};
  }
  const Problems problems("locking " + set_.lockPath());
  if (GenerationStatus given = giveToBooksOwner(set_.lockPath(), problems); !given.ok()) {
    return given.failure();
  }
  tried.lock->nameHolder(lineWords(holder));
  return SetLockAttempt{std::move(tried.lock), 0, {}};
}

GenerationResult<std::unique_ptr<HostLock>> SetGenerations::waitForLock(LockHolder holder) {
  HostResult<std::unique_ptr<HostLock>> lock = host_.waitForLock(set_.lockPath());
  if (!lock.ok()) return hostProblem("locking " + set_.lockPath(), lock.failure());
  const Problems problems("locking " + set_.lockPath());
  if (GenerationStatus given = giveToBooksOwner(set_.lockPath(), problems); !given.ok()) {
    return given.failure();
  }
  lock.value()->nameHolder(lineWords(holder));
  return std::move(lock.value());
}

}  // namespace closeout
