// A working directory laid out as an operator's: FILENAME and DISKDRVE naming the
// account set ACME on drive B (books/), and a stand-in KORVAN.EXE that records how
// it was started.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/account_set.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace closeout::testing {

class CloseOutSite {
 public:
  CloseOutSite();

  std::filesystem::path work() const { return dir_.path(); }
  std::filesystem::path books() const { return dir_ / "books"; }
  std::filesystem::path keyPath() const { return books() / "ACME.KEY"; }
  std::filesystem::path agePath() const { return books() / "ACME.AGE"; }
  std::filesystem::path markerPath() const { return work() / "%20"; }
  // What the stand-in KORVAN wrote when it was started; empty when it was not.
  std::string korvanRecord() const;

  void writeHandOffFiles(std::string_view baseName = "ACME", std::string_view drive = "B");
  void put(const AccountSetBuilder& set) const { set.write(books(), "ACME"); }
  // KORVAN.EXE as a shell script that records its arguments, directory and open
  // descriptors; removed when `present` is false.
  void installKorvan(bool present = true);

  ProcessResult run(const std::map<std::string, std::string>& environment = {},
                    const std::vector<std::string>& arguments = {},
                    const ChildSetup& setup = {}) const;
  // The environment of run(): drive B on books(), and `environment`.
  std::map<std::string, std::string> environment(
      const std::map<std::string, std::string>& environment = {}) const;

 private:
  TempDir dir_;
};

}  // namespace closeout::testing
