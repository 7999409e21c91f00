// Fresh names for new files beside others.
#include <random>
#include <string_view>

#include "host/host_file_system.h"

namespace closeout {
namespace {

// Names tried before giving up: each is taken only when someone planted it.
constexpr int kNameAttempts = 16;
// Twelve picks from 36 characters allow 36^12 names, about 4.7 * 10^18.
constexpr int kNameCharacters = 12;

}  // namespace

std::string freshNameBeside(const std::string& path) {
  static constexpr std::string_view kCharacters = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  // Both bounds are inclusive, so the last index is 35, the 'z'; without the - 1 a pick could land
  // one past the end.
  std::uniform_int_distribution<std::size_t> pick(0, kCharacters.size() - 1);
  std::string name = path + ".tmp-";
  for (int i = 0; i < kNameCharacters; ++i) name += kCharacters[pick(random)];
  return name;
}

HostResult<std::unique_ptr<HostFile>> createFileBeside(HostFileSystem& host,
                                                       const std::string& path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    HostResult<std::unique_ptr<HostFile>> created = host.createNew(freshNameBeside(path));
    // A failure and a file both end the search; only success holding nullptr, a taken name, leads
    // to another try.
    if (!created.ok() || created.value()) return created;
  }
  return HostFailure{HostOperation::Create, HostFailureKind::Exists, path};
}

HostResult<std::string> linkFileBeside(HostFileSystem& host, const std::string& file,
                                       const std::string& path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = freshNameBeside(path);
    HostStatus linked = host.linkNew(file, name);
    if (linked.ok()) return name;
    // linkNew reports a taken name as a failure of the kind Exists, not as an empty value, so that
    // one kind is retried and all others go back to the caller.
    if (linked.failure().kind != HostFailureKind::Exists) return linked.failure();
  }
  return HostFailure{HostOperation::Create, HostFailureKind::Exists, path};
}

}  // namespace closeout
