// acctset make over arbitrary description bytes, on the in-memory host, with the
// host failing one call the input chooses: the description is taken or refused
// (InputError), no file is written outside the set's directory, and the set
// there is either the old one or the new one, both files alike, with no other
// file left beside it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "books/account_set.h"
#include "description/description.h"
#include "fuzz_support.h"
#include "host/faulty_file_system.h"
#include "host/memory_file_system.h"
#include "set_files.h"

namespace {

using closeout::MemoryFileSystem;

constexpr const char* kOldKey = "books/S.KEY";
constexpr const char* kOldAge = "books/S.AGE";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using closeout::fuzzing::require;
  // The first byte picks the failing call (0: none) and whether --force is given.
  const std::uint8_t choice = size > 0 ? data[0] : 0;
  const std::string_view json(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                              size > 0 ? size - 1 : 0);
  const bool replace = (choice & 0x80U) != 0;
  const int failingCall = static_cast<int>(choice & 0x1fU);

  MemoryFileSystem memory;
  memory.addDirectory("books");
  // Where a replacement keeps its record: the command makes it when it takes
  // the set's lock, before it saves.
  memory.addDirectory("books/.closeout");
  memory.addDirectory("books/.closeout/S");
  const MemoryFileSystem::Bytes oldKey(100, 'k');
  const MemoryFileSystem::Bytes oldAge(200, 'a');
  memory.put(kOldKey, oldKey);
  memory.put(kOldAge, oldAge);
  closeout::FaultyFileSystem host(memory, closeout::Fault{std::nullopt, failingCall, 5, false});

  std::optional<closeout::AccountSet> made;
  std::vector<std::string> leftOver;
  try {
    made = closeout::acctset::setFromDescription(json, "d.json");
    leftOver =
        closeout::acctset::saveSet(host, closeout::acctset::setName("books/S"), *made, replace);
  } catch (const closeout::acctset::InputError&) {
    // Refused, or the host failed: the message is the command's.
  }

  for (const auto& [path, bytes] : memory.files()) {
    require(path.rfind("books/", 0) == 0, "no file outside the set's directory");
  }
  const std::optional<MemoryFileSystem::Bytes> key = memory.contents(kOldKey);
  const std::optional<MemoryFileSystem::Bytes> age = memory.contents(kOldAge);
  require(key && age, "both files of the set are there");
  const bool old = *key == oldKey && *age == oldAge;
  const bool isNew = made && *key == closeout::keyFileBytes(made->key) &&
                     *age == closeout::ageFileBytes(made->age);
  // With one failing call not sticky, only an undo that also fails could mix
  // them: it needs two failing calls.
  require(old || isNew, "the set is the old one or the new one, both files alike");
  // An old file whose deletion failed once the new pair was in place is left
  // beside it, and said so.
  require(memory.files().size() == 2 || (isNew && memory.files().size() <= 2 + leftOver.size()),
          "no file is left beside the set but one the warnings name");
  return 0;
}
