// acctset's whole-or-nothing output file when someone else plants files at the
// names of its temporary files.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/forwarding_file_system.h"
#include "host/memory_file_system.h"
#include "output_file.h"
#include "set_files.h"
#include "support/file_bytes.h"

namespace closeout::testing {
namespace {

// A file system where every new file's name has just been taken: a file is
// planted under it before the exclusive creation comes.
class PlantedNames : public FileSystemWrapper {
 public:
  explicit PlantedNames(MemoryFileSystem& below) : FileSystemWrapper(below), below_(below) {}
  HostResult<std::unique_ptr<HostFile>> createNew(const std::string& path) override {
    planted.push_back(path);
    below_.put(path, bytesOf("planted"));
    return std::unique_ptr<HostFile>();
  }
  std::vector<std::string> planted;

 private:
  MemoryFileSystem& below_;
};

TEST(ReplaceFileTest, NamesPlantedEveryTimeLeaveTheOldFileAndThePlantedOnes) {
  MemoryFileSystem memory;
  memory.addDirectory("/out");
  memory.put("/out/page.html", bytesOf("old page"));
  PlantedNames host(memory);
  try {
    acctset::replaceFile(host, "/out/page.html", "new page");
    ADD_FAILURE() << "no failure";
  } catch (const acctset::InputError& failure) {
    // The file it stands for, and that nothing could be created beside it.
    EXPECT_EQ(std::string(failure.what()).rfind("/out/page.html: cannot create", 0), 0u)
        << failure.what();
  }
  EXPECT_EQ(memory.contents("/out/page.html"), bytesOf("old page"));
  // Each try is a new name beside the file; the planted files stay as they are.
  ASSERT_GT(host.planted.size(), 1u);
  EXPECT_EQ(std::set<std::string>(host.planted.begin(), host.planted.end()).size(),
            host.planted.size());
  for (const std::string& name : host.planted) {
    EXPECT_EQ(name.rfind("/out/page.html.", 0), 0u) << name;
    EXPECT_EQ(memory.contents(name), bytesOf("planted")) << name;
  }
  EXPECT_EQ(memory.files().size(), host.planted.size() + 1);
}

}  // namespace
}  // namespace closeout::testing
