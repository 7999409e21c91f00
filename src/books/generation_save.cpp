#include <algorithm>

#include "books/generations.h"
#include "generation_layout.h"

namespace closeout {

using namespace generation_layout;  // NOLINT(google-build-using-namespace)

GenerationResult<bool> SetGenerations::removeTree(const std::string& path,
                                                  const std::string& doing) {
  // Anything but a directory of its own (a link put in its place) is removed
  // itself; nothing is removed through it.
  HostResult<PathFacts> facts = host_.inspect(path);
  if (!facts.ok()) return hostProblem(doing, facts.failure());
  if (facts.value().kind == PathKind::None) return true;
  if (facts.value().kind != PathKind::Directory) {
    HostResult<bool> removed = host_.remove(path);
    if (!removed.ok()) return hostProblem(doing, removed.failure());
    return true;
  }
  HostResult<std::vector<std::string>> names = host_.list(path);
  if (!names.ok()) return hostProblem(doing, names.failure());
  for (const std::string& name : names.value()) {
    HostResult<bool> removed = host_.remove(joinPath(path, name));
    if (!removed.ok()) return hostProblem(doing, removed.failure());
  }
  HostResult<bool> removed = host_.removeDirectory(path);
  if (!removed.ok()) return hostProblem(doing, removed.failure());
  return true;
}

GenerationResult<GenerationRecord> SetGenerations::save(GenerationRecord record) {
  const std::string directory = set_.setDirectory();
  const std::string fresh = joinPath(directory, kNewGeneration);
  if (record.number == 0) {
    GenerationResult<std::vector<KeptGeneration>> generations = kept();
    if (!generations.ok()) return generations.problem();
    record.number = generations.value().empty() ? 1 : generations.value().front().number + 1;
  }
  const Problems problems("saving generation " + std::to_string(record.number) + " in " +
                          directory);
  if (record.number > kHighestGeneration) return problems.reason("there are too many generations");

  // What a run stopped while saving left behind.
  if (GenerationResult<bool> removed = removeTree(fresh, problems.doing()); !removed.ok()) {
    return removed.problem();
  }

  // Everything here is written into `fresh`, which is removed again on a failure.
  auto saveInto = [&]() -> GenerationResult<bool> {
    HostResult<bool> made = host_.makeDirectory(fresh);
    if (!made.ok()) return problems.host(made.failure());
    std::vector<std::unique_ptr<HostFile>> copies;
    record.files.clear();
    for (const std::string& name : set_.fileNames) {
      HostResult<std::unique_ptr<HostFile>> copy =
          host_.copy(set_.bookPath(name), joinPath(fresh, name));
      if (!copy.ok()) return problems.host(copy.failure());
      copy.value()->startWriteBack();
      copies.push_back(std::move(copy.value()));
    }
    // The digests are read from the copies while the host writes them out.
    for (std::size_t i = 0; i < copies.size(); ++i) {
      HostResult<std::uint64_t> length = copies[i]->length();
      if (!length.ok()) return problems.host(length.failure());
      GenerationResult<Digest> digest = digestOf(*copies[i], length.value(), problems.doing());
      if (!digest.ok()) return digest.problem();
      record.files.push_back({set_.fileNames[i], length.value(), digest.value()});
    }
    const std::string text = generationRecordText(record);
    HostResult<std::unique_ptr<HostFile>> recordFile =
        host_.createNew(joinPath(fresh, kRecordFile));
    if (!recordFile.ok()) return problems.host(recordFile.failure());
    if (!recordFile.value())
      return problems.reason("its record was made meanwhile by another program");
    copies.push_back(std::move(recordFile.value()));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (HostStatus written = copies.back()->writeAt(0, std::span(bytes, text.size()));
        !written.ok()) {
      return problems.host(written.failure());
    }
    for (std::unique_ptr<HostFile>& file : copies) {
      if (HostStatus flushed = file->flush(); !flushed.ok())
        return problems.host(flushed.failure());
      if (HostStatus closed = file->close(); !closed.ok()) return problems.host(closed.failure());
    }
    if (HostStatus flushed = host_.flushDirectory(fresh); !flushed.ok()) {
      return problems.host(flushed.failure());
    }
    if (HostStatus renamed = host_.rename(fresh, set_.generationDirectory(record.number));
        !renamed.ok()) {
      return problems.host(renamed.failure());
    }
    return true;
  };
  GenerationResult<bool> saved = saveInto();
  if (!saved.ok()) {
    (void)removeTree(fresh, problems.doing());
    return saved.problem();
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

GenerationResult<bool> SetGenerations::markCommitted(int number,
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
  if (HostStatus renamed = host_.rename(pending, joinPath(directory, kCommittedFile));
      !renamed.ok()) {
    return problems.host(renamed.failure());
  }
  return true;
}

GenerationResult<bool> SetGenerations::prune(int keep, const std::vector<int>& spared) {
  const std::string directory = set_.setDirectory();
  const std::string doing = "removing old generations in " + directory;
  HostResult<std::vector<std::string>> names = host_.list(directory);
  if (!names.ok()) return hostProblem(doing, names.failure());
  // Removals a run stopped part way.
  for (const std::string& name : names.value()) {
    if (name.compare(0, kGonePrefix.size(), kGonePrefix) == 0) {
      GenerationResult<bool> removed = removeTree(joinPath(directory, name), doing);
      if (!removed.ok()) return removed;
    }
  }
  GenerationResult<std::vector<KeptGeneration>> generations = kept();
  if (!generations.ok()) return generations.problem();
  int counted = 0;
  for (const KeptGeneration& generation : generations.value()) {
    const bool spare = std::find(spared.begin(), spared.end(), generation.number) != spared.end();
    if (++counted <= keep || spare) continue;
    // Renamed first, so that a generation removed in part is never taken for one.
    const std::string gone =
        joinPath(directory, std::string(kGonePrefix) + std::to_string(generation.number));
    if (HostStatus renamed = host_.rename(set_.generationDirectory(generation.number), gone);
        !renamed.ok()) {
      return hostProblem(doing, renamed.failure());
    }
    GenerationResult<bool> removed = removeTree(gone, doing);
    if (!removed.ok()) return removed;
  }
  return true;
}

}  // namespace closeout
