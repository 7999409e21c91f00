#include <algorithm>
#include <new>
#include <optional>

#include "books/account_files.h"
#include "books/account_set.h"
#include "books/generations.h"
#include "generation_layout.h"

namespace closeout {

using namespace generation_layout;  // NOLINT(google-build-using-namespace)

GenerationStatus SetGenerations::removeTree(const std::string& path, const std::string& doing) {
  // Anything but a directory of its own (a link put in its place) is removed
  // itself; nothing is removed through it.
  HostResult<PathFacts> facts = host_.inspect(path);
  if (!facts.ok()) return hostProblem(doing, facts.failure());
  if (facts.value().kind == PathKind::None) return {};
  if (facts.value().kind != PathKind::Directory) {
    HostResult<bool> removed = host_.remove(path);
    if (!removed.ok()) return hostProblem(doing, removed.failure());
    return {};
  }
  HostResult<std::vector<std::string>> names = host_.list(path);
  if (!names.ok()) return hostProblem(doing, names.failure());
  for (const std::string& name : names.value()) {
    HostResult<bool> removed = host_.remove(joinPath(path, name));
    if (!removed.ok()) return hostProblem(doing, removed.failure());
  }
  HostResult<bool> removed = host_.removeDirectory(path);
  if (!removed.ok()) return hostProblem(doing, removed.failure());
  return {};
}

namespace {

// The longest a book file of the set may be: the KEY file's records are shorter
// than the AGE file's; one file that is both may be as long as the longer.
std::uint64_t longestBookFile(std::size_t index, std::size_t files) {
  if (index == 0 && files == 2) return largestFileLength(kKeyRecordLength);
  return largestFileLength(kAgeRecordLength);
}

// Bytes as whole KiB, rounded up or down.
std::uint64_t kibAbove(std::uint64_t bytes) { return (bytes + 1023) / 1024; }
std::uint64_t kibBelow(std::uint64_t bytes) { return bytes / 1024; }

// The small files a save and the close-out after it make, one block each at
// most: the generation's directory, its record and its commit mark, and the
// run's marker file.
constexpr std::uint64_t kSmallFileBlocks = 4;

// Memory held while a save copies and let go when memory runs out, so that the
// removal of what it made (a directory listing takes a buffer of its own) finds
// what it needs; taken through operator new itself, which no optimiser leaves out.
class RemovalReserve {
 public:
  RemovalReserve() : held_(::operator new(kSize)) {}
  ~RemovalReserve() { release(); }
  RemovalReserve(const RemovalReserve&) = delete;
  RemovalReserve& operator=(const RemovalReserve&) = delete;
  void release() noexcept {
    ::operator delete(held_);
    held_ = nullptr;
  }

 private:
  static constexpr std::size_t kSize = std::size_t{64} * 1024;
  void* held_;
};

}  // namespace

// The room needed is a bound, in whole blocks of the file system that holds the
// set's directory: each copy as long as its file, holes counted as data; every
// block the writes after the save may reach, counted as one they may need anew
// (a hole in the books, a block past their end, or a file system that puts each
// changed block in a new place); and the small files beside them. A figure
// above the room there is means no copy: the writes keep the room they need.
GenerationStatus SetGenerations::checkRoom(const Problems& problems,
                                           const std::vector<FileReach>& writesAfter) {
  if (writesAfter.empty()) return {};
  HostResult<std::optional<FileSystemRoom>> room = host_.room(set_.setDirectory());
  if (!room.ok() || !room.value() || room.value()->blockSize == 0) return {};
  const std::uint64_t block = room.value()->blockSize;
  const auto blocks = [block](std::uint64_t bytes) { return (bytes + block - 1) / block; };
  std::uint64_t copies = 0;
  std::uint64_t needed = kSmallFileBlocks;
  for (const FileReach& file : writesAfter) {
    copies += blocks(file.length);
    needed += blocks(file.length) + blocks(std::max(file.length, file.reach));
  }
  if (needed <= room.value()->free / block) return {};
  return problems.reason("the file system holding " + std::string(kGenerationsDirectory) + " has " +
                         std::to_string(kibBelow(room.value()->free)) +
                         " KiB free, the copy needs " + std::to_string(kibAbove(copies * block)) +
                         " KiB and the close-out's writes after it " +
                         std::to_string(kibAbove((needed - copies) * block)) + " KiB");
}

// The steps of a save, each into `fresh` (.new), which is removed again when one
// fails: the copies of the books, their lengths and digests in the record, the
// record, every file flushed and closed, the directory flushed, renamed to N.
GenerationStatus SetGenerations::copyBooks(const std::string& fresh, const Problems& problems,
                                           std::vector<std::unique_ptr<HostFile>>& copies) {
  HostResult<bool> made = host_.makeDirectory(fresh);
  if (!made.ok()) return problems.host(made.failure());
  for (std::size_t i = 0; i < set_.fileNames.size(); ++i) {
    const std::string& name = set_.fileNames[i];
    HostResult<std::unique_ptr<HostFile>> copy =
        host_.copy(set_.bookPath(name), joinPath(fresh, name));
    if (!copy.ok()) return problems.host(copy.failure());
    copies.push_back(std::move(copy.value()));
    // A book file longer than a set can be is no set to put back.
    HostResult<std::uint64_t> length = copies.back()->length();
    if (!length.ok()) return problems.host(length.failure());
    if (length.value() > longestBookFile(i, set_.fileNames.size())) {
      return problems.reason(set_.bookPath(name) + " is " + std::to_string(length.value()) +
                             " bytes, more than an account file holds");
    }
    copies.back()->startWriteBack();
  }
  return {};
}

GenerationStatus SetGenerations::recordCopies(const Problems& problems,
                                              const std::vector<std::unique_ptr<HostFile>>& copies,
                                              GenerationRecord& record) {
  // The digests are read from the copies while the host writes them out.
  record.files.clear();
  for (std::size_t i = 0; i < copies.size(); ++i) {
    HostResult<std::uint64_t> length = copies[i]->length();
    if (!length.ok()) return problems.host(length.failure());
    GenerationResult<Digest> digest = digestOf(*copies[i], length.value(), problems.doing());
    if (!digest.ok()) return digest.failure();
    record.files.push_back({set_.fileNames[i], length.value(), digest.value()});
  }
  return {};
}

GenerationStatus SetGenerations::writeRecord(const std::string& fresh, const Problems& problems,
                                             const GenerationRecord& record,
                                             std::vector<std::unique_ptr<HostFile>>& files) {
  const std::string text = generationRecordText(record);
  HostResult<std::unique_ptr<HostFile>> recordFile = host_.createNew(joinPath(fresh, kRecordFile));
  if (!recordFile.ok()) return problems.host(recordFile.failure());
  if (!recordFile.value()) {
    return problems.reason("its record was made meanwhile by another program");
  }
  files.push_back(std::move(recordFile.value()));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (HostStatus written = files.back()->writeAt(0, std::span(bytes, text.size())); !written.ok()) {
    return problems.host(written.failure());
  }
  return {};
}

GenerationStatus SetGenerations::flushAndName(const std::string& fresh, const Problems& problems,
                                              int number,
                                              std::vector<std::unique_ptr<HostFile>>& files) {
  for (std::unique_ptr<HostFile>& file : files) {
    if (HostStatus flushed = file->flush(); !flushed.ok()) return problems.host(flushed.failure());
    if (HostStatus closed = file->close(); !closed.ok()) return problems.host(closed.failure());
  }
  std::vector<std::string> made = set_.fileNames;
  made.emplace_back(kRecordFile);
  for (const std::string& name : made) {
    if (GenerationStatus given = giveToBooksOwner(joinPath(fresh, name), problems); !given.ok()) {
      return given;
    }
  }
  if (GenerationStatus given = giveToBooksOwner(fresh, problems); !given.ok()) return given;
  if (HostStatus flushed = host_.flushDirectory(fresh); !flushed.ok()) {
    return problems.host(flushed.failure());
  }
  if (HostStatus renamed = host_.rename(fresh, set_.generationDirectory(number)); !renamed.ok()) {
    return problems.host(renamed.failure());
  }
  return {};
}

GenerationResult<GenerationRecord> SetGenerations::save(GenerationRecord record,
                                                        const std::vector<FileReach>& writesAfter) {
  const std::string directory = set_.setDirectory();
  const std::string fresh = joinPath(directory, kNewGeneration);
  if (record.number == 0) {
    GenerationResult<std::vector<KeptGeneration>> generations = kept();
    if (!generations.ok()) return generations.failure();
    record.number = generations.value().empty() ? 1 : generations.value().front().number + 1;
  }
  const Problems problems("saving generation " + std::to_string(record.number) + " in " +
                          directory);
  if (record.number > kHighestGeneration) return problems.reason("there are too many generations");

  // What a run stopped while saving left behind.
  if (GenerationStatus removed = removeTree(fresh, problems.doing()); !removed.ok()) {
    return removed.failure();
  }
  if (GenerationStatus room = checkRoom(problems, writesAfter); !room.ok()) return room.failure();

  GenerationStatus saved;
  RemovalReserve reserve;
  try {
    std::vector<std::unique_ptr<HostFile>> files;
    files.reserve(set_.fileNames.size() + 1);
    saved = copyBooks(fresh, problems, files);
    if (saved.ok()) saved = recordCopies(problems, files, record);
    if (saved.ok()) saved = writeRecord(fresh, problems, record, files);
    if (saved.ok()) saved = flushAndName(fresh, problems, record.number, files);
  } catch (const std::bad_alloc&) {
    // Memory (or address space) that ran out leaves no part of a generation
    // either; the caller says what it means.
    reserve.release();
    (void)removeTree(fresh, problems.doing());
    throw;
  }
  if (!saved.ok()) {
    (void)removeTree(fresh, problems.doing());
    return saved.failure();
  }
  // Until the directory is on stable storage the generation may vanish in a power
  // cut; the books are not touched before it is.
  if (HostStatus flushed = host_.flushDirectory(directory); !flushed.ok()) {
    const std::string gone =
        joinPath(directory, std::string(kGonePrefix) + std::to_string(record.number));
    if (host_.rename(set_.generationDirectory(record.number), gone).ok()) {
      (void)removeTree(gone, problems.doing());
    }
    return problems.host(flushed.failure());
  }
  return record;
}

GenerationStatus SetGenerations::markCommitted(int number,
                                               const std::vector<GenerationFile>& left) {
  const std::string directory = set_.generationDirectory(number);
  const std::string pending = joinPath(directory, kPendingMark);
  const Problems problems("marking generation " + std::to_string(number) + " as committed");
  // Written whole under another name first, so that a mark is never there in
  // part; made new, so that nothing planted in its place is written through.
  if (HostResult<bool> removed = host_.remove(pending); !removed.ok()) {
    return problems.host(removed.failure());
  }
  HostResult<std::unique_ptr<HostFile>> mark = host_.createNew(pending);
  if (!mark.ok()) return problems.host(mark.failure());
  if (!mark.value()) return problems.reason(pending + " was made meanwhile by another program");
  const std::string text = commitMarkText(left);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (HostStatus written = mark.value()->writeAt(0, std::span(bytes, text.size())); !written.ok()) {
    return problems.host(written.failure());
  }
  if (HostStatus closed = mark.value()->close(); !closed.ok())
    return problems.host(closed.failure());
  if (GenerationStatus given = giveToBooksOwner(pending, problems); !given.ok()) return given;
  if (HostStatus renamed = host_.rename(pending, joinPath(directory, kCommittedFile));
      !renamed.ok()) {
    return problems.host(renamed.failure());
  }
  return {};
}

GenerationStatus SetGenerations::prune(int keep, const std::vector<int>& spared) {
  const std::string directory = set_.setDirectory();
  const std::string doing = "removing old generations in " + directory;
  HostResult<std::vector<std::string>> names = host_.list(directory);
  if (!names.ok()) return hostProblem(doing, names.failure());
  // An entry that cannot be removed is passed over, so that it never keeps the
  // others; the first such problem is the one returned.
  std::optional<GenerationProblem> first;
  auto note = [&](const GenerationStatus& result) {
    if (!result.ok() && !first) first = result.failure();
  };
  // Removals a run stopped part way.
  for (const std::string& name : names.value()) {
    if (name.compare(0, kGonePrefix.size(), kGonePrefix) == 0) {
      note(removeTree(joinPath(directory, name), doing));
    }
  }
  GenerationResult<std::vector<KeptGeneration>> generations = kept();
  if (!generations.ok()) return first ? *first : generations.failure();
  int counted = 0;
  for (const KeptGeneration& generation : generations.value()) {
    const bool spare = std::find(spared.begin(), spared.end(), generation.number) != spared.end();
    if (++counted <= keep || spare) continue;
    // Renamed first, so that a generation removed in part is never taken for one.
    const std::string gone =
        joinPath(directory, std::string(kGonePrefix) + std::to_string(generation.number));
    if (HostStatus renamed = host_.rename(set_.generationDirectory(generation.number), gone);
        !renamed.ok()) {
      note(hostProblem(doing, renamed.failure()));
      continue;
    }
    note(removeTree(gone, doing));
  }
  if (first) return *first;
  return {};
}

}  // namespace closeout
