#include "staged_files.h"

#include "files/host_errors.h"

namespace closeout::acctset {
namespace {

constexpr std::size_t kFilesOfASet = 2;

}  // namespace

// The room to keep each file is there before the file is made: once it exists,
// nothing that can fail comes before it is kept.
StagedFiles::StagedFiles(HostFileSystem& host) : host_(host) {
  files_.reserve(kFilesOfASet);
  partial_.reserve(kFilesOfASet);
}

StagedFiles::~StagedFiles() {
  for (const std::unique_ptr<HostFile>& file : files_) (void)host_.remove(file->path());
  for (const std::string& path : partial_) (void)host_.remove(path);
}

std::string StagedFiles::finish(HostFile& file) {
  check(file.flush());
  check(file.close());
  return file.path();
}

HostFile& StagedFiles::create(const std::string& path) {
  if (files_.size() == files_.capacity()) files_.reserve(files_.size() + kFilesOfASet);
  files_.push_back(take(createFileBeside(host_, path)));
  return *files_.back();
}

std::string StagedFiles::write(const std::string& path, const KeyFileContents& key) {
  HostFile& file = create(path);
  writeFileBytes(file, key);
  return finish(file);
}

std::string StagedFiles::write(const std::string& path, const AgeFileContents& age) {
  HostFile& file = create(path);
  writeFileBytes(file, age);
  return finish(file);
}

std::string StagedFiles::copy(const std::string& source, const std::string& path) {
  if (files_.size() == files_.capacity()) files_.reserve(files_.size() + kFilesOfASet);
  if (partial_.size() == partial_.capacity()) partial_.reserve(partial_.size() + kFilesOfASet);
  std::string fresh = freshNameBeside(path);
  HostResult<std::unique_ptr<HostFile>> copied = host_.copy(source, fresh);
  if (!copied.ok()) {
    // A copy that failed part way leaves its file behind; a name that was
    // taken or a source that could not be read leaves none of ours.
    if (copied.failure().operation == HostOperation::Copy) partial_.push_back(std::move(fresh));
    raiseHostFailure(copied.failure());
  }
  files_.push_back(std::move(copied.value()));
  return finish(*files_.back());
}

std::vector<HostFailure> StagedFiles::discard() {
  std::vector<HostFailure> leftBehind;
  for (const std::unique_ptr<HostFile>& file : files_) {
    HostResult<bool> removed = host_.remove(file->path());
    if (!removed.ok()) leftBehind.push_back(removed.failure());
  }
  for (const std::string& path : partial_) {
    HostResult<bool> removed = host_.remove(path);
    if (!removed.ok()) leftBehind.push_back(removed.failure());
  }
  handOver();
  return leftBehind;
}

std::string StagedFiles::link(const std::string& staged, const std::string& path) {
  if (partial_.size() == partial_.capacity()) partial_.reserve(partial_.size() + kFilesOfASet);
  HostResult<std::string> linked = linkFileBeside(host_, staged, path);
  if (!linked.ok()) raiseHostFailure(linked.failure());
  partial_.push_back(std::move(linked.value()));
  return partial_.back();
}

void StagedFiles::handOver() {
  files_.clear();
  partial_.clear();
}

}  // namespace closeout::acctset
