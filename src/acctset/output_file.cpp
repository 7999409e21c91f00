#include "output_file.h"

#include <memory>
#include <span>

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

}  // namespace

void replaceFile(HostFileSystem& host, const std::string& path, std::string_view bytes) {
  replaceFile(host, path, [&](TextSink& sink) { sink.write(bytes); });
}

void replaceFile(HostFileSystem& host, const std::string& path,
                 const std::function<void(TextSink&)>& produce) {
  if (isDirectory(host, path)) throw InputError(path + ": is a directory");
  // A FIFO, a device or a socket at the name (or where a link there leads) is
  // refused and left as it is, not replaced by the page.
  HostResult<std::unique_ptr<HostFile>> existing = host.open(path, FileAccess::ReadOnly);
  if (existing.ok() && existing.value() && existing.value()->type() != FileType::Regular) {
    fail(path, HostFailure(HostOperation::Create, existing.value()->type(), path));
  }
  existing = HostResult<std::unique_ptr<HostFile>>(std::unique_ptr<HostFile>());
  HostResult<std::unique_ptr<HostFile>> created = createFileBeside(host, path);
  if (!created.ok()) fail(path, created.failure());
  std::unique_ptr<HostFile> file = std::move(created.value());
  const std::string temporary = file->path();

  HostStatus status;
  try {
    FileText text(*file);
    TextPieces pieces(text);
    produce(pieces);
    pieces.flush();
    status = text.status();
  } catch (...) {
    file.reset();
    (void)host.remove(temporary);
    throw;
  }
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
