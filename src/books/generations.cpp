/*
 * Lists a set's numbered generations and checks them, and the live books, against saved lengths
 * and digests. A directory listing gives the generation numbers. A generation's record is then
 * parsed and matched to the set's file names before its entries are used to check files, and a
 * commit mark is read through the same bounded reader. Results keep two outcomes apart: a failure
 * means the question could not be answered, while a value, often an optional text or list, carries
 * the answer. Files are opened read-only and digested in pieces, so their size does not decide the
 * memory used.
 */
#include "books/generations.h"

#include <algorithm>
#include <array>

#include "books/close_out_writes.h"
#include "generation_layout.h"

namespace closeout {
namespace {

using namespace generation_layout;  // NOLINT(google-build-using-namespace)

// Below the size the C library maps afresh for each allocation (and, once one is
// given back, keeps in the heap for good): read after read, digest after digest
// takes no more memory than the first.
constexpr std::size_t kDigestChunk = std::size_t{64} * 1024;

// Whether the record's files are the set's, each once.
bool namesEachFile(const std::vector<GenerationFile>& files,
                   const std::vector<std::string>& names) {
  // Equal sizes plus one match per name rule out extras and repeats: for a set of A and B, a
  // record listing A twice fails because A counts 2.
  if (files.size() != names.size()) return false;
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    return std::count_if(files.begin(), files.end(),
                         [&](const GenerationFile& file) { return file.name == name; }) == 1;
  });
}

// What a generation's record or commit mark holds, read whole; nullopt for a
// file longer than a record may be.
GenerationResult<std::optional<std::string>> recordText(HostFileSystem& host,
                                                        const std::string& path,
                                                        const Problems& problems) {
  HostResult<std::unique_ptr<HostFile>> file = host.open(path, FileAccess::ReadOnly);
  if (!file.ok()) return problems.host(file.failure());
  // A successful open with a null file means the file does not exist. This problem carries no host
  // cause, which damage() relies on to tell it from a host failure.
  if (!file.value()) return problems.reason("there is no such file");
  // One byte more than a record holds tells a longer file from one that fits.
  std::array<std::uint8_t, kLongestRecord + 1> bytes{};
  HostResult<std::size_t> got = file.value()->readAt(0, bytes);
  if (!got.ok()) return problems.host(got.failure());
  if (got.value() > kLongestRecord) return std::optional<std::string>();
  // Built from pointer and length, so zero bytes inside the file stay in the text and the unused
  // rest of the buffer does not.
  return std::optional<std::string>(std::in_place, reinterpret_cast<const char*>(bytes.data()),
                                    got.value());
}

}  // namespace

std::string GenerationProblem::text() const {
  // Without a host cause the problem lies in what was found, and the reason alone explains it.
  if (!cause) return doing + ": " + reason;
  return doing + ": (" + cause->path + "): " + hostOperationName(cause->operation) + ": " +
         hostFailureText(*cause);
}

// Gives the generations with the highest number first. Only the commit mark's existence is tested
// here; its contents are left to committedLeft(). One failed test fails the whole listing, so no
// generation is shown uncommitted merely because the host could not answer.
GenerationResult<std::vector<KeptGeneration>> SetGenerations::kept() {
  const Problems problems("listing the generations in " + set_.setDirectory());
  HostResult<std::vector<std::string>> names = host_.list(set_.setDirectory());
  if (!names.ok()) return problems.host(names.failure());
  std::vector<KeptGeneration> generations;
  for (const std::string& name : names.value()) {
    // Names that give no generation number are passed over, so other entries may lie in the
    // directory.
    if (std::optional<int> number = generationNumberOf(name))
      generations.push_back({*number, false});
  }
  std::sort(generations.begin(), generations.end(),
            [](const KeptGeneration& a, const KeptGeneration& b) { return a.number > b.number; });
  for (KeptGeneration& generation : generations) {
    HostResult<bool> mark =
        host_.exists(joinPath(set_.generationDirectory(generation.number), kCommittedFile));
    if (!mark.ok()) return problems.host(mark.failure());
    generation.committed = mark.value();
  }
  return generations;
}

GenerationResult<GenerationRecord> SetGenerations::record(int number) {
  const std::string path = joinPath(set_.generationDirectory(number), kRecordFile);
  const Problems problems("reading " + path);
  GenerationResult<std::optional<std::string>> text = recordText(host_, path, problems);
  if (!text.ok()) return text.failure();
  if (!text.value()) {
    return problems.reason("it is longer than a generation's record (" +
                           std::to_string(kLongestRecord) + " bytes)");
  }
  std::optional<GenerationRecord> record = parseGenerationRecord(*text.value());
  // The number inside must agree with the directory it was read from: a record saying 5 in
  // generation 7's directory is refused.
  if (!record || record->number != number)
    return problems.reason("it is not a generation's record");
  if (!namesEachFile(record->files, set_.fileNames)) {
    return problems.reason("it does not name each of the set's files with its length and digest");
  }
  return *record;
}

// Digests at most the first length bytes, reading from offset 0 whatever was read before. A length
// of 150000 takes pieces of 65536, 65536 and 18928 bytes when each read is filled; a length of 0
// gives the digest of no bytes.
GenerationResult<Digest> SetGenerations::digestOf(HostFile& file, std::uint64_t length,
                                                  const std::string& doing) {
  std::vector<std::uint8_t> chunk(kDigestChunk);
  Sha256 digest;
  for (std::uint64_t at = 0; at < length;) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - at));
    HostResult<std::size_t> got = file.readAt(at, std::span(chunk).first(wanted));
    if (!got.ok()) return hostProblem(doing, got.failure());
    // The file ended before the length asked for. Without this stop the offset would no longer
    // advance and the loop would not end.
    if (got.value() == 0) break;
    digest.add(std::span(chunk).first(got.value()));
    // Advances by the bytes received, not those wanted, so a short read is continued where it
    // stopped.
    at += got.value();
  }
  return digest.finish();
}

// Three outcomes: a failure when the host could not answer, a text saying what differs, or an
// empty optional when length and digest both agree. A missing file counts as a difference, not a
// failure.
GenerationResult<std::optional<std::string>> SetGenerations::mismatch(const std::string& path,
                                                                      const GenerationFile& entry) {
  const std::string doing = "checking " + path;
  HostResult<std::unique_ptr<HostFile>> file = host_.open(path, FileAccess::ReadOnly);
  if (!file.ok()) return hostProblem(doing, file.failure());
  if (!file.value()) return std::optional<std::string>(path + ": there is no such file");
  HostResult<std::uint64_t> length = file.value()->length();
  if (!length.ok()) return hostProblem(doing, length.failure());
  // Compared before the digest, so a file of the wrong length is settled without reading its
  // contents.
  if (length.value() != entry.length) {
    return std::optional<std::string>(path + ": " + std::to_string(length.value()) +
                                      " bytes where its record gives " +
                                      std::to_string(entry.length));
  }
  GenerationResult<Digest> digest = digestOf(*file.value(), entry.length, doing);
  if (!digest.ok()) return digest.failure();
  if (digest.value() != entry.digest) {
    return std::optional<std::string>(path + ": its digest is not the one its record gives");
  }
  return std::optional<std::string>();
}

GenerationResult<std::optional<std::string>> SetGenerations::damage(int number) {
  GenerationResult<GenerationRecord> saved = record(number);
  if (!saved.ok()) {
    // A host cause means the record could not be read, which says nothing about the generation.
    // Without one, the record itself is missing, too long or malformed, and that is reported as
    // damage.
    if (saved.failure().cause) return saved.failure();
    return std::optional<std::string>(saved.failure().text());
  }
  for (const GenerationFile& entry : saved.value().files) {
    GenerationResult<std::optional<std::string>> wrong =
        mismatch(joinPath(set_.generationDirectory(number), entry.name), entry);
    // Stops at the first file that fails or differs, so the text describes one problem even if
    // several files are wrong.
    if (!wrong.ok() || wrong.value()) return wrong;
  }
  return std::optional<std::string>();
}

GenerationResult<bool> SetGenerations::sound(int number) {
  // Reading the record first makes a missing or malformed one a failure here, where damage() alone
  // would give it back as a text. False is therefore left for files that do not match their
  // record.
  GenerationResult<GenerationRecord> saved = record(number);
  if (!saved.ok()) return saved.failure();
  GenerationResult<std::optional<std::string>> wrong = damage(number);
  if (!wrong.ok()) return wrong.failure();
  return !wrong.value().has_value();
}

GenerationResult<bool> SetGenerations::booksAre(const std::vector<GenerationFile>& files) {
  // Keeps an empty or short list from matching merely because none of its entries differs. Names
  // are not compared here, so the caller passes a list already checked against the set.
  if (files.size() != set_.fileNames.size()) return false;
  for (const GenerationFile& entry : files) {
    GenerationResult<std::optional<std::string>> wrong = mismatch(set_.bookPath(entry.name), entry);
    if (!wrong.ok()) return wrong.failure();
    if (wrong.value()) return false;
  }
  return true;
}

// Gives the files listed in a generation's commit mark, or an empty optional when the mark is too
// long, cannot be parsed, lists nothing or does not name the set's files. A mark that does not
// exist is a failure instead.
GenerationResult<std::optional<std::vector<GenerationFile>>> SetGenerations::committedLeft(
    int number) {
  using Left = std::optional<std::vector<GenerationFile>>;
  const std::string path = joinPath(set_.generationDirectory(number), kCommittedFile);
  const Problems problems("reading " + path);
  GenerationResult<std::optional<std::string>> text = recordText(host_, path, problems);
  if (!text.ok()) return text.failure();
  if (!text.value()) return Left();
  Left left = parseCommitMark(*text.value());
  if (!left || left->empty()) return Left();
  if (!namesEachFile(*left, set_.fileNames)) return Left();
  return left;
}

// Measures the books as they stand, in the order of the set's file names. A missing book is a
// failure here, unlike in mismatch(), since no entry can be made for it.
GenerationResult<std::vector<GenerationFile>> SetGenerations::booksFiles() {
  std::vector<GenerationFile> files;
  for (const std::string& name : set_.fileNames) {
    const std::string path = set_.bookPath(name);
    const std::string doing = "reading " + path;
    HostResult<std::unique_ptr<HostFile>> file = host_.open(path, FileAccess::ReadOnly);
    if (!file.ok()) return hostProblem(doing, file.failure());
    if (!file.value()) return GenerationProblem{doing, "there is no such file", std::nullopt};
    HostResult<std::uint64_t> length = file.value()->length();
    if (!length.ok()) return hostProblem(doing, length.failure());
    GenerationResult<Digest> digest = digestOf(*file.value(), length.value(), doing);
    if (!digest.ok()) return digest.failure();
    files.push_back({name, length.value(), digest.value()});
  }
  return files;
}

GenerationResult<bool> SetGenerations::booksHoldPartOfCloseOut(int number) {
  // The comparison works on pairs, so a set of any other size gets false without a file being
  // opened.
  if (set_.fileNames.size() != 2) return false;
  const std::string doing = "comparing the books with generation " + std::to_string(number);
  std::array<std::unique_ptr<HostFile>, 4> files;
  // The books' two files, then the generation's.
  std::array<std::string, 4> paths;
  for (std::size_t i = 0; i < 2; ++i) {
    paths[i] = set_.bookPath(set_.fileNames[i]);
    // The same name index is used on both sides, so paths 0 and 2 are one file's two copies, as
    // are 1 and 3.
    paths[i + 2] = joinPath(set_.generationDirectory(number), set_.fileNames[i]);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    HostResult<std::unique_ptr<HostFile>> file = host_.open(paths[i], FileAccess::ReadOnly);
    if (!file.ok()) return hostProblem(doing, file.failure());
    // With one of the four missing there is nothing to compare, which answers false rather than
    // failing.
    if (!file.value()) return false;
    files[i] = std::move(file.value());
  }
  // The array owns the four files and keeps them open until the comparison is done.
  HostResult<bool> holds = holdsPartOfCloseOut({*files[0], *files[1]}, {*files[2], *files[3]});
  if (!holds.ok()) return hostProblem(doing, holds.failure());
  return holds.value();
}

}  // namespace closeout
