#include "output_file.h"

#include <memory>
#include <random>
#include <span>

#include "set_files.h"

namespace closeout::acctset {
namespace {

// Names tried before giving up: each is taken only when someone planted it.
constexpr int kNameAttempts = 16;
constexpr int kNameDigits = 12;

std::string temporaryName(const std::string& path, std::random_device& random) {
  static constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = path + ".tmp-";
  std::uniform_int_distribution<std::size_t> pick(0, kDigits.size() - 1);
  for (int i = 0; i < kNameDigits; ++i) name += kDigits[pick(random)];
  return name;
}

// The failure as that of the file the temporary one stands in for.
[[noreturn]] void fail(const std::string& path, const HostFailure& failure) {
  HostFailure ofFile = failure;
  ofFile.path = path;
  throw InputError(describeHostFailure(ofFile, path));
}

}  // namespace

void replaceFile(HostFileSystem& host, const std::string& path, std::string_view bytes) {
  if (isDirectory(host, path)) throw InputError(path + ": is a directory");
  // A FIFO, a device or a socket at the name (or where a link there leads) is
  // refused and left as it is, not replaced by the page.
  HostResult<std::unique_ptr<HostFile>> existing = host.open(path, FileAccess::ReadOnly);
  if (existing.ok() && existing.value() && existing.value()->type() != FileType::Regular) {
    fail(path, HostFailure(HostOperation::Create, existing.value()->type(), path));
  }
  existing = HostResult<std::unique_ptr<HostFile>>(std::unique_ptr<HostFile>());
  std::random_device random;
  std::string temporary;
  std::unique_ptr<HostFile> file;
  for (int attempt = 0; attempt < kNameAttempts && !file; ++attempt) {
    temporary = temporaryName(path, random);
    HostResult<std::unique_ptr<HostFile>> created = host.createNew(temporary);
    if (!created.ok()) fail(path, created.failure());
    file = std::move(created.value());
  }
  if (!file) throw InputError(path + ": cannot create a temporary file beside it");

  const auto content = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  HostStatus status = file->writeAt(0, content);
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
