// New files of a set, made beside the files they are to replace under fresh
// names of their own, for make and restore alike: each is whole, flushed and
// closed before it is handed to the pair replacement (books/file_pair.h), and
// every one is deleted again unless it was handed over: by discard() where the
// command gives up, which tells of a file that could not be deleted, or else
// silently when the object goes, whatever stopped the command.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "books/account_set.h"
#include "host/host_file_system.h"

namespace closeout::acctset {

class StagedFiles {
 public:
  explicit StagedFiles(HostFileSystem& host);
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // A new file beside `path` holding the file's bytes, written as they are made;
  // its name. A host failure raises the RunError the record-file layer raises for
  // it (files/host_errors.h).
  std::string write(const std::string& path, const KeyFileContents& key);
  std::string write(const std::string& path, const AgeFileContents& age);
  // A new file beside `path` holding the bytes of the file `source`, copied by
  // the host; its name. Raises as write() does.
  std::string copy(const std::string& source, const std::string& path);
  // A further name beside `path` for the file of this set under `staged` (a
  // hard link, so that two names of the books that are one file stay one); its
  // name. Raises as write() does.
  std::string link(const std::string& staged, const std::string& path);
  // The files are the replacement's to delete from here on.
  void handOver();
  // Deletes the files now, as the command gives up: the failure of each that
  // could not be deleted, which stays where it is.
  std::vector<HostFailure> discard();

 private:
  HostFile& create(const std::string& path);
  std::string finish(HostFile& file);

  HostFileSystem& host_;
  // Closed once finished; kept for their paths.
  std::vector<std::unique_ptr<HostFile>> files_;
  // What a copy that failed part way left, under the name it was to have, and
  // the further names given to the files.
  std::vector<std::string> partial_;
};

}  // namespace closeout::acctset
