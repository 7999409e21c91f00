/*
 * Writes an output file by way of a temporary one beside it, and checks beforehand that the output
 * is not part of the books. The text flows from the producer through TextPieces into FileText,
 * which writes it at a running offset and holds on to the first failure. Only when writing,
 * flushing and closing have all succeeded is the temporary file renamed to the wanted name.
 * checkNotTheBooks is a separate step that replaceFile does not call, so a caller has to make it
 * first.
 */
#include "output_file.h"

#include <memory>
#include <span>

#include "books/generations.h"
#include "host/host_path.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

// The failure as that of the file the temporary one stands in for.
[[noreturn]] void fail(const std::string& path, const HostFailure& failure) {
  HostFailure ofFile = failure;
  ofFile.path = path;
  throw InputError(describeHostFailure(ofFile, path));
}

// Text into a new file from its start; the first failure is kept and nothing is
// written after it.
class FileText final : public TextSink {
 public:
  explicit FileText(HostFile& file) : file_(file) {}
  void write(std::string_view text) override {
    // The sink returns nothing to the producer, so a failure waits in status_ until replaceFile
    // asks for it.
    if (!status_.ok() || text.empty()) return;
    status_ = file_.writeAt(
        offset_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    offset_ += text.size();
  }
  const HostStatus& status() const { return status_; }

 private:
  HostFile& file_;
  std::uint64_t offset_ = 0;
  HostStatus status_;
};

// A failed lookup and a file that is not there both come back as nullopt, so callers cannot tell
// them apart.
std::optional<FileIdentity> identityAt(HostFileSystem& host, const std::string& path) {
  const HostResult<std::optional<FileIdentity>> identity = host.identityOf(path);
  return identity.ok() ? identity.value() : std::nullopt;
}

// The path with the links of its directory followed; nullopt when the host
// cannot tell.
std::optional<std::string> resolvedPath(HostFileSystem& host, const std::string& path) {
  const PathParts parts = splitPath(path);
  // Only the directory is resolved, as the output file itself need not exist yet.
  const HostResult<std::string> directory = host.resolve(std::string(parts.directory));
  if (!directory.ok()) return std::nullopt;
  if (parts.name.empty() || parts.name == ".") return directory.value();
  return joinPath(directory.value(), parts.name);
}

// Compares whole path components: "/a/b/c" is within "/a/b", "/a/bc" is not. A directory that
// already ends in a slash, such as the root, needs no further one.
bool isWithin(std::string_view path, std::string_view directory) {
  return path == directory || (path.starts_with(directory) && path.size() > directory.size() &&
                               (directory.ends_with('/') || path[directory.size()] == '/'));
}

}  // namespace

void checkNotTheBooks(HostFileSystem& host, const std::string& path, const SetName& books) {
  if (const std::optional<FileIdentity> output = identityAt(host, path)) {
    for (const auto& [file, which] :
         {std::pair{&books.paths.key, "KEY"}, std::pair{&books.paths.age, "AGE"}}) {
      // `output` holds a value here, so a books file whose lookup gives nullopt never counts as a
      // match.
      if (identityAt(host, *file) == output) {
        throw InputError(path + ": is " + *file + ", the set's " + which +
                         " file; nothing was written");
      }
    }
  }
  const SetLocation set = SetLocation::of(books.paths.key, books.paths.age);
  // One level above the set's own directory, so an output anywhere under that parent is refused,
  // not only one among this set's generations.
  const std::string kept(directoryOf(set.setDirectory()));
  const std::optional<std::string> output = resolvedPath(host, path);
  const HostResult<std::string> keptThere = host.resolve(kept);
  // Both paths are resolved first because the comparison is by text. If either cannot be resolved,
  // this test is passed over.
  if (output && keptThere.ok() && isWithin(*output, keptThere.value())) {
    throw InputError(path + ": lies under " + kept +
                     ", where the set's generations are kept; nothing was written");
  }
}

void replaceFile(HostFileSystem& host, const std::string& path, std::string_view bytes) {
  replaceFile(host, path, [&](TextSink& sink) { sink.write(bytes); });
}

void replaceFile(HostFileSystem& host, const std::string& path,
                 const std::function<void(TextSink&)>& produce) {
  if (isDirectory(host, path)) throw InputError(path + ": is a directory");
  // A FIFO, a device or a socket at the name (or where a link there leads) is
  // refused and left as it is, not replaced by the page.
  HostResult<std::unique_ptr<HostFile>> existing = host.open(path, FileAccess::ReadOnly);
  // A failed open is no error here: with no file at the name yet, the code goes on to create one.
  if (existing.ok() && existing.value() && existing.value()->type() != FileType::Regular) {
    fail(path, HostFailure(HostOperation::Create, existing.value()->type(), path));
  }
  // The old file was opened only for its type; its handle is let go before the new file is renamed
  // over it.
  existing = HostResult<std::unique_ptr<HostFile>>(std::unique_ptr<HostFile>());
  HostResult<std::unique_ptr<HostFile>> created = createFileBeside(host, path);
  if (!created.ok()) fail(path, created.failure());
  std::unique_ptr<HostFile> file = std::move(created.value());
  // Copied, since the file object is gone by the time of the rename or removal.
  const std::string temporary = file->path();

  HostStatus status;
  try {
    FileText text(*file);
    TextPieces pieces(text);
    produce(pieces);
    // Pushes out what the pieces still hold; the status read before this would miss a failure in
    // the last of the text.
    pieces.flush();
    status = text.status();
  } catch (...) {
    file.reset();
    (void)host.remove(temporary);
    throw;
  }
  // Each step runs only if those before it succeeded, and the rename comes last, so the name never
  // leads to a partly written file.
  if (status.ok()) status = file->flush();
  if (status.ok()) status = file->close();
  file.reset();
  if (status.ok()) status = host.rename(temporary, path);
  if (!status.ok()) {
    (void)host.remove(temporary);
    fail(path, status.failure());
  }
}

}  // namespace closeout::acctset
