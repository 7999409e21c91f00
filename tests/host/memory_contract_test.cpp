// The in-memory host file system held to the contract of the real one: each case
// lays out a few files and directories, makes its calls, and must give the
// outcomes and leave the tree the table names, both on a temporary directory
// through the POSIX file system and in a MemoryFileSystem. The table is written
// from what the host does; a memory file system that answers otherwise would let
// a preview, a fuzz target or a test pass where the real run fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/host_file_system.h"
#include "host/memory_file_system.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

namespace fs = std::filesystem;

// Where a case runs: a file system and the directory its names are in.
class Site {
 public:
  virtual ~Site() = default;
  // The reference stays owned by the site, so the file system lives only as long as the site that
  // gave it.
  virtual HostFileSystem& files() = 0;
  // Puts a layout in place: "D/" a directory, "F=ab" a file with its bytes.
  virtual void lay(const std::string& entry) = 0;
  // The tree under the root as a layout, sorted.
  virtual std::vector<std::string> tree() const = 0;
  // An absolute path without a closing slash: at() and relative() both put the slash in
  // themselves.
  virtual const std::string& root() const = 0;

  // An empty name stands for the root itself, which is how the list case asks for the top
  // directory: with the root "/m", "" gives "/m" and "D/x" gives "/m/D/x".
  std::string at(const std::string& name) const {
    return name.empty() ? root() : root() + "/" + name;
  }
  // The way back from at(), so that outcomes read the same wherever the root is: "/m" gives "."
  // and "/m/D/x" gives "D/x". The slash is part of the comparison, so "/mx" is not taken for a
  // name under "/m"; a path outside the root comes back whole.
  std::string relative(const std::string& path) const {
    if (path == root()) return ".";
    return path.compare(0, root().size() + 1, root() + "/") == 0 ? path.substr(root().size() + 1)
                                                                 : path;
  }
};

class DiskSite final : public Site {
 public:
  // The root is made canonical because resolve() gives paths with links followed: were the
  // temporary directory itself reached through a link, relative() would not find the root at the
  // front of such a path. The POSIX file system gets no root, so names have to come through at().
  DiskSite() : root_(fs::canonical(dir_.path()).string()), files_(makePosixFileSystem()) {}
  HostFileSystem& files() override { return *files_; }
  const std::string& root() const override { return root_; }
  // Written with the standard library and not with the host under test, so a fault in the host
  // cannot spoil the starting tree. A parent has to be laid before what is in it, since neither
  // branch makes missing directories. The entry must not be empty.
  void lay(const std::string& entry) override {
    if (entry.back() == '/') {
      fs::create_directory(at(entry.substr(0, entry.size() - 1)));
      return;
    }
    const std::size_t equals = entry.find('=');
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before any call of the case looks at it. Only the first "=" splits the entry; later ones
    // belong to the bytes.
    std::ofstream(at(entry.substr(0, equals)), std::ios::binary) << entry.substr(equals + 1);
  }
  std::vector<std::string> tree() const override {
    std::vector<std::string> entries;
    // The iterator goes down into subdirectories but does not give the root itself, so the root
    // has no entry in the layout.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
      const std::string name = relative(entry.path().string());
      if (entry.is_directory()) {
        entries.push_back(name + "/");
      } else {
        const testing::Bytes bytes = testing::readBytes(entry.path());
        entries.push_back(name + "=" + std::string(bytes.begin(), bytes.end()));
      }
    }
    // Directory iteration has no set order, and the tree is compared with the table element by
    // element.
    std::sort(entries.begin(), entries.end());
    return entries;
  }

 private:
  // Declared first because root_ is worked out from it, and so destroyed last, after the file
  // system that was used in it.
  testing::TempDir dir_;
  std::string root_;
  std::unique_ptr<HostFileSystem> files_;
};

class MemorySite final : public Site {
 public:
  // The names of a case are laid below this directory, so it is made before any of them. Both
  // members are already set when the body runs.
  MemorySite() { memory_.addDirectory(root_); }
  HostFileSystem& files() override { return memory_; }
  // For what is asked of the memory file system by its own type, such as contents().
  MemoryFileSystem& memory() { return memory_; }
  const std::string& root() const override { return root_; }
  // Takes the same notation as the disk site but goes through addDirectory() and put(), the set-up
  // calls, leaving makeDirectory() and create() to be tested by the cases.
  void lay(const std::string& entry) override {
    if (entry.back() == '/') {
      memory_.addDirectory(at(entry.substr(0, entry.size() - 1)));
      return;
    }
    const std::size_t equals = entry.find('=');
    const std::string bytes = entry.substr(equals + 1);
    memory_.put(at(entry.substr(0, equals)), MemoryFileSystem::Bytes(bytes.begin(), bytes.end()));
  }
  // Directories and files are kept in separate lists here, so the tree is joined from both and
  // sorted into the one order the disk site gives.
  std::vector<std::string> tree() const override {
    std::vector<std::string> entries;
    for (const std::string& directory : memory_.directories()) {
      // The slash in the comparison leaves out "/m" itself, as the disk walk leaves out its root,
      // and also directories elsewhere, such as the working directory that is there from the
      // start.
      if (directory.compare(0, root_.size() + 1, root_ + "/") == 0)
        entries.push_back(relative(directory) + "/");
    }
    // Files are not filtered by the root: one that a call put elsewhere by mistake shows up under
    // its full path and fails the comparison.
    for (const auto& [path, bytes] : memory_.files()) {
      entries.push_back(relative(path) + "=" + std::string(bytes->begin(), bytes->end()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

 private:
  const std::string root_ = "/m";
  MemoryFileSystem memory_;
};

// What a call gave, as one line: its value, or what failed on which path and the
// host's text for it.
class Outcome {
 public:
  // Only a reference is kept, so the site must outlive the outcome.
  explicit Outcome(const Site& site) : site_(site) {}

  // Gives lines such as "look up F/x: Not a directory". The operation, the path blamed and the
  // text are all in the line, so a memory file system that fails for the right reason but blames
  // the other path of a pair is still caught.
  std::string of(const HostFailure& failure) const {
    return std::string(hostOperationName(failure.operation)) + " " + site_.relative(failure.path) +
           ": " + hostFailureText(failure);
  }
  std::string of(const HostStatus& status) const {
    return status.ok() ? "ok" : of(status.failure());
  }
  // Results are taken by value because some of them own a file or a lock and can only be moved;
  // what they own is let go when the line has been made.
  std::string of(HostResult<bool> result) const {
    if (!result.ok()) return of(result.failure());
    return result.value() ? "true" : "false";
  }
  // A file handed out: its bytes.
  std::string of(HostResult<std::unique_ptr<HostFile>> result) const {
    if (!result.ok()) return of(result.failure());
    // Success without a file is an answer of its own, not a failure: open() gives it for a missing
    // name and createNew() for a taken one.
    if (!result.value()) return "none";
    // Sixteen bytes are more than any file in the table holds, so one read shows the whole file;
    // the line for a longer file would be cut there.
    std::vector<std::uint8_t> bytes(16);
    HostResult<std::size_t> count = result.value()->readAt(0, bytes);
    if (!count.ok()) return of(count.failure());
    return "\"" +
           std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count.value())) +
           "\"";
  }
  std::string of(HostResult<std::vector<std::string>> result) const {
    if (!result.ok()) return of(result.failure());
    std::vector<std::string> names = result.value();
    // The order of the names in a listing is not part of the contract, so they are sorted before
    // they are compared.
    std::sort(names.begin(), names.end());
    std::string text = "[";
    // The text starts as "[", one character long, so the comma is left out before the first name
    // only: s and x give "[s,x]".
    for (const std::string& name : names) text += (text.size() > 1 ? "," : "") + name;
    return text + "]";
  }
  std::string of(HostResult<PathFacts> result) const {
    if (!result.ok()) return of(result.failure());
    const PathFacts facts = result.value();
    // Indexed by the value of PathKind, so the order here must follow the enumeration; a kind
    // added there needs its word here.
    static const char* const kKinds[] = {"nothing", "file", "directory", "link", "other"};
    std::string kind = kKinds[static_cast<int>(facts.kind)];
    // The count of names is told for files only. On many disk file systems a directory's link
    // count grows with its subdirectories, which would make the two sites differ for no useful
    // reason.
    if (facts.kind == PathKind::File && facts.names > 1)
      kind += " of " + std::to_string(facts.names) + " names";
    // Nothing at a path has no owner, so the remark about another user is left off there.
    return facts.kind == PathKind::None || facts.ownedByUser ? kind : kind + " of another user";
  }
  std::string of(HostResult<std::optional<FileIdentity>> result) const {
    if (!result.ok()) return of(result.failure());
    // Only whether there is an identity is told, since its value differs from file to file and
    // from run to run and could not stand in the table.
    return result.value() ? "an identity" : "none";
  }
  std::string of(HostResult<std::string> result) const {
    if (!result.ok()) return of(result.failure());
    // The path is made relative to the root, which lets one expected line serve both sites.
    return site_.relative(result.value());
  }
  std::string of(HostResult<std::optional<std::string>> result) const {
    if (!result.ok()) return of(result.failure());
    return result.value() ? "-> " + *result.value() : "none";
  }
  std::string of(HostResult<LockAttempt> result) const {
    if (!result.ok()) return of(result.failure());
    // An attempt without a lock is a success that met another holder. A lock that was got is
    // released as this returns, so it does not stand in the way of the next name in the case.
    return result.value().lock ? "locked" : "held by another";
  }
  std::string of(HostResult<std::unique_ptr<HostLock>> result) const {
    if (!result.ok()) return of(result.failure());
    return result.value() ? "locked" : "no lock";
  }

 private:
  const Site& site_;
};

// One call by the names it takes, and what it gave.
using Call =
    std::function<std::string(Site&, const Outcome&, const std::string&, const std::string&)>;

// The calls of a case run in order on one site, so a later name meets what the earlier ones left:
// removing F twice gives "true" and then "false". The name becomes part of the test's name, so it
// must be unique and made of letters, digits and underscores.
struct Case {
  const char* name;
  std::vector<std::string> layout;
  Call call;
  // The names each call is made with: "A" for one name, "A B" for two.
  std::vector<std::string> names;
  // What the calls gave, one line each: "A: outcome".
  std::vector<std::string> outcomes;
  // The tree after every call; empty when it is the layout unchanged.
  std::vector<std::string> after = {};
};

// Calls with one name, then those with two.
Call one(std::function<std::string(HostFileSystem&, const Outcome&, const std::string&)> call) {
  // The second name is dropped. The callable is moved into the closure because the closure
  // outlives this function.
  return [call = std::move(call)](Site& site, const Outcome& outcome, const std::string& a,
                                  const std::string&) {
    return call(site.files(), outcome, site.at(a));
  };
}
Call two(std::function<std::string(HostFileSystem&, const Outcome&, const std::string&,
                                   const std::string&)>
             call) {
  // Both names are made into paths here, so a row given only one name would pass the root itself
  // as the second.
  return [call = std::move(call)](Site& site, const Outcome& outcome, const std::string& a,
                                  const std::string& b) {
    return call(site.files(), outcome, site.at(a), site.at(b));
  };
}

// A character pointer, so rows that join it to a literal start with std::string: two pointers
// cannot be added.
const char* const kNoSuch = "No such file or directory";

const Case kCases[] = {
    {"IsDirectoryOnlyForADirectory",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.isDirectory(p));
     }),
     {"D", "F", "N", "F/x"},
     {"D: true", "F: false", "N: false", "F/x: false"}},
    {"ExistsForFilesAndDirectories",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.exists(p));
     }),
     {"D", "F", "N", "F/x"},
     {"D: true", "F: true", "N: false", "F/x: false"}},
    {"IdentityOfAFileOnly",
     {"F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.identityOf(p));
     }),
     {"F", "N", "F/x"},
     {"F: an identity", "N: none", "F/x: none"}},
    {"InspectTellsWhatIsAtThePath",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       // Unlike exists(), this tells a missing name from a path that runs through a file: N/x is
       // nothing, while F/x is a failure.
       return o.of(h.inspect(p));
     }),
     {"D", "F", "N", "N/x", "F/x"},
     {"D: directory", "F: file", "N: nothing", "N/x: nothing",
      "F/x: look up F/x: Not a directory"}},
    {"ResolveNamesWhatIsThere",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.resolve(p));
     }),
     {"D", "F", "N", "F/x"},
     {"D: D", "F: F", std::string("N: look up N: ") + kNoSuch,
      "F/x: look up F/x: Not a directory"}},
    {"NoLinkHasATarget",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.linkTarget(p));
     }),
     {"D", "F", "N", "F/x"},
     {"D: none", "F: none", "N: none", "F/x: none"}},
    {"OpenGivesTheFileOrNone",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.open(p, FileAccess::ReadWrite));
     }),
     {"F", "N", "D", "F/x"},
     {"F: \"ab\"", "N: none", "D: open D: a directory, not a regular file",
      "F/x: open F/x: Not a directory"}},
    {"CreateEmptiesAFileAndRefusesADirectory",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.create(p));
     }),
     {"F", "G", "D", "F/x", "N/x"},
     {"F: \"\"", "G: \"\"", "D: create D: a directory, not a regular file",
      "F/x: create F/x: Not a directory", std::string("N/x: create N/x: ") + kNoSuch},
     {"D/", "F=", "G="}},
    {"CreateNewOnlyWhereTheNameIsFree",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       // A taken name gives no file and no failure, whether a file or a directory has it, and the
       // bytes of F stay as they were.
       return o.of(h.createNew(p));
     }),
     {"G", "F", "D", "F/x", "N/x"},
     {"G: \"\"", "F: none", "D: none", "F/x: create F/x: Not a directory",
      std::string("N/x: create N/x: ") + kNoSuch},
     {"D/", "F=ab", "G="}},
    {"RemoveDeletesAFileOnly",
     {"D/", "F=ab", "G=c"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.remove(p));
     }),
     {"D", "N", "G/x", "F", "F"},
     {"D: delete D: Is a directory", "N: false", "G/x: delete G/x: Not a directory", "F: true",
      "F: false"},
     {"D/", "G=c"}},
    {"RenameReplacesAFile",
     {"F=ab", "G=c"},
     two([](HostFileSystem& h, const Outcome& o, const std::string& a, const std::string& b) {
       return o.of(h.rename(a, b));
     }),
     {"F G"},
     {"F G: ok"},
     {"G=ab"}},
    {"RenameMovesADirectoryWithEverythingInIt",
     {"D/", "D/s/", "D/s/y=2", "D/x=1", "E/", "F=ab"},
     two([](HostFileSystem& h, const Outcome& o, const std::string& a, const std::string& b) {
       // E is empty, so D may take its place; the second call then moves the result on, and D/s/y
       // is found at G/s/y, two levels down, with its bytes.
       return o.of(h.rename(a, b));
     }),
     {"D E", "E G"},
     {"D E: ok", "E G: ok"},
     {"F=ab", "G/", "G/s/", "G/s/y=2", "G/x=1"}},
    {"RenameRefusesWhatTheHostRefuses",
     {"D/", "D/x=1", "E/", "E/y=2", "F=ab"},
     two([](HostFileSystem& h, const Outcome& o, const std::string& a, const std::string& b) {
       // None of these pairs may change the tree, the last two because a name moved onto itself
       // succeeds and does nothing. D/x onto D tells of a directory that is not empty, not of a
       // file meeting a directory.
       return o.of(h.rename(a, b));
     }),
     {"N G", "F/x G", "F D", "D F", "D E", "D D/s", "D/x D", "F F/x", "F N/x", "D N/x", "F F",
      "D D"},
     {std::string("N G: rename N: ") + kNoSuch, "F/x G: rename F/x: Not a directory",
      "F D: rename F: Is a directory", "D F: rename D: Not a directory",
      "D E: rename D: Directory not empty", "D D/s: rename D: Invalid argument",
      "D/x D: rename D/x: Directory not empty", "F F/x: rename F: Not a directory",
      std::string("F N/x: rename F: ") + kNoSuch, std::string("D N/x: rename D: ") + kNoSuch,
      "F F: ok", "D D: ok"}},
    {"RenameNewOnlyToAFreeName",
     {"D/", "F=ab", "G=c"},
     two([](HostFileSystem& h, const Outcome& o, const std::string& a, const std::string& b) {
       // The missing source is told before the taken target, as "N G" shows. The pair that
       // succeeds comes last because it takes F away.
       return o.of(h.renameNew(a, b));
     }),
     {"F G", "F D", "N G", "N H", "F H"},
     {"F G: rename F: File exists", "F D: rename F: File exists",
      std::string("N G: rename N: ") + kNoSuch, std::string("N H: rename N: ") + kNoSuch,
      "F H: ok"},
     {"D/", "G=c", "H=ab"}},
    {"LinkNewGivesAFileASecondNameOnlyWhereTheNameIsFree",
     {"D/", "F=ab", "G=c"},
     two([](HostFileSystem& h, const Outcome& o, const std::string& a, const std::string& b) {
       // Kept in a variable so that the link is surely made before the look at its source; inside
       // one expression the two calls could run in either order. The look shows the count of names
       // going from one to two.
       const std::string linked = o.of(h.linkNew(a, b));
       return linked + ", " + o.of(h.inspect(a));
     }),
     {"F G", "F D", "N H", "D H", "F N/x", "F G/x", "F H"},
     {"F G: create G: File exists, file", "F D: create D: File exists, file",
      std::string("N H: create H: ") + kNoSuch + ", nothing",
      "D H: create H: Operation not permitted, directory",
      std::string("F N/x: create N/x: ") + kNoSuch + ", file",
      "F G/x: create G/x: Not a directory, file", "F H: ok, file of 2 names"},
     {"D/", "F=ab", "G=c", "H=ab"}},
    {"ExchangeSwapsFilesAndDirectories",
     {"D/", "D/x=1", "F=ab", "G=c"},
     two([](HostFileSystem& h, const Outcome& o, const std::string& a, const std::string& b) {
       // Each swap starts from the one before: F and G trade bytes, so F holds "c"; then F and D
       // trade places, which leaves D a file with "c" and F the directory with x in it.
       return o.of(h.exchange(a, b));
     }),
     {"F G", "F D", "G G"},
     {"F G: ok", "F D: ok", "G G: ok"},
     {"D=c", "F/", "F/x=1", "G=ab"}},
    {"ExchangeSwapsADirectoryWithAFile",
     {"D/", "D/x=1", "F=ab"},
     two([](HostFileSystem& h, const Outcome& o, const std::string& a, const std::string& b) {
       return o.of(h.exchange(a, b));
     }),
     {"D F"},
     {"D F: ok"},
     {"D=ab", "F/", "F/x=1"}},
    {"ExchangeNeedsBothNames",
     {"D/", "D/x=1", "F=ab"},
     two([](HostFileSystem& h, const Outcome& o, const std::string& a, const std::string& b) {
       // The failure carries the first name even when the second is the one missing, as in "F N".
       return o.of(h.exchange(a, b));
     }),
     {"F N", "N F", "F/x F", "D D/x"},
     {std::string("F N: rename F: ") + kNoSuch, std::string("N F: rename N: ") + kNoSuch,
      "F/x F: rename F/x: Not a directory", "D D/x: rename D: Invalid argument"}},
    {"CheckReplaceableRefusesADirectory",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       // A free name counts as replaceable. A path through a file fails while it is looked up, so
       // its operation is not the rename that D is refused under.
       return o.of(h.checkReplaceable(p));
     }),
     {"D", "F", "N", "F/x"},
     {"D: rename D: Is a directory", "F: ok", "N: ok", "F/x: look up F/x: Not a directory"}},
    {"MakeDirectoryWhereTheNameIsFree",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.makeDirectory(p));
     }),
     {"E", "D", "F", "N/x", "F/x"},
     {"E: true", "D: false", "F: false", std::string("N/x: make directory N/x: ") + kNoSuch,
      "F/x: make directory F/x: Not a directory"},
     {"D/", "E/", "F=ab"}},
    {"RemoveDirectoryOnlyWhenEmpty",
     {"D/", "D/x=1", "E/", "F=ab", "G/", "G/s/"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.removeDirectory(p));
     }),
     {"E", "N", "D", "G", "F", "F/x"},
     {"E: true", "N: false", "D: delete D: Directory not empty", "G: delete G: Directory not empty",
      "F: delete F: Not a directory", "F/x: delete F/x: Not a directory"},
     {"D/", "D/x=1", "F=ab", "G/", "G/s/"}},
    {"ListNamesWhatIsInADirectory",
     {"D/", "D/s/", "D/s/y=2", "D/x=1", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) { return o.of(h.list(p)); }),
     {"", "D", "D/s", "N", "F", "F/x"},
     {": [D,F]", "D: [s,x]", "D/s: [y]", std::string("N: list N: ") + kNoSuch,
      "F: list F: Not a directory", "F/x: list F/x: Not a directory"}},
    {"FlushDirectoryOfADirectoryOnly",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.flushDirectory(p));
     }),
     {"D", "N", "F"},
     {"D: ok", std::string("N: flush N: ") + kNoSuch, "F: flush F: Not a directory"}},
    {"CopyMakesANewFile",
     {"D/", "F=ab"},
     two([](HostFileSystem& h, const Outcome& o, const std::string& a, const std::string& b) {
       return o.of(h.copy(a, b));
     }),
     {"F G", "F D/c"},
     {"F G: \"ab\"", "F D/c: \"ab\""},
     {"D/", "D/c=ab", "F=ab", "G=ab"}},
    {"CopyRefusesWhatTheHostRefuses",
     {"D/", "F=ab", "G=c"},
     two([](HostFileSystem& h, const Outcome& o, const std::string& a, const std::string& b) {
       // The path tells which side failed: the source under open, the target under create. The
       // unchanged tree shows that no half-made H is left behind when the source cannot be opened.
       return o.of(h.copy(a, b));
     }),
     {"N H", "G/x H", "D H", "F G", "F D", "F N/x", "F G/x"},
     {std::string("N H: open N: ") + kNoSuch, "G/x H: open G/x: Not a directory",
      "D H: open D: a directory, not a regular file", "F G: create G: File exists",
      "F D: create D: File exists", std::string("F N/x: create N/x: ") + kNoSuch,
      "F G/x: create G/x: Not a directory"}},
    {"TryLockMakesTheLockFile",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       // Locking an existing file leaves its bytes alone, and a lock file that was made stays in
       // the tree after its lock is released.
       return o.of(h.tryLock(p));
     }),
     {"L", "F", "N/x", "D", "F/x"},
     {"L: locked", "F: locked", std::string("N/x: lock N/x: ") + kNoSuch,
      "D: lock D: Is a directory", "F/x: lock F/x: Not a directory"},
     {"D/", "F=ab", "L="}},
    {"WaitForLockMakesTheLockFile",
     {"D/", "F=ab"},
     one([](HostFileSystem& h, const Outcome& o, const std::string& p) {
       return o.of(h.waitForLock(p));
     }),
     {"L", "N/x", "D", "F/x"},
     {"L: locked", std::string("N/x: lock N/x: ") + kNoSuch, "D: lock D: Is a directory",
      "F/x: lock F/x: Not a directory"},
     {"D/", "F=ab", "L="}},
};

// Found by GoogleTest when it prints a parameter; without it a failing case would be shown as raw
// bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The case run on a site: the outcome lines and the tree after.
struct Seen {
  std::vector<std::string> outcomes;
  std::vector<std::string> after = {};
};

// The site must be fresh, since nothing is cleared first. The tree is read once, after the last
// call, so a change that a later call undoes is not seen.
Seen run(Site& site, const Case& c) {
  for (const std::string& entry : c.layout) site.lay(entry);
  const Outcome outcome(site);
  Seen seen;
  for (const std::string& names : c.names) {
    const std::size_t space = names.find(' ');
    // Without a space the position is npos, and substr then gives the whole text, so a single name
    // needs no branch of its own.
    const std::string a = names.substr(0, space);
    const std::string b = space == std::string::npos ? "" : names.substr(space + 1);
    seen.outcomes.push_back(names + ": " + c.call(site, outcome, a, b));
  }
  seen.after = site.tree();
  return seen;
}

class MemoryKeepsTheHostContract : public ::testing::TestWithParam<Case> {};

// Both sites are held to the table and not to each other, so a failure tells which side strayed:
// "on disk" means the table no longer says what the host does, "in memory" that the imitation is
// wrong.
TEST_P(MemoryKeepsTheHostContract, OnDiskAndInMemory) {
  const Case& c = GetParam();
  // An empty list stands for "unchanged", so a case that ends with an empty tree cannot be written
  // this way.
  const std::vector<std::string>& after = c.after.empty() ? c.layout : c.after;
  std::vector<std::string> layout = c.layout;
  std::sort(layout.begin(), layout.end());
  // An unchanged layout is compared directly with a sorted tree, so it must be in order already.
  // That order also puts "D/" before "D/x=1", which laying the entries relies on.
  ASSERT_EQ(layout, c.layout) << "the table lists a layout in order";

  DiskSite disk;
  const Seen onDisk = run(disk, c);
  EXPECT_EQ(onDisk.outcomes, c.outcomes) << "on disk";
  EXPECT_EQ(onDisk.after, after) << "on disk";

  MemorySite memory;
  const Seen inMemory = run(memory, c);
  EXPECT_EQ(inMemory.outcomes, c.outcomes) << "in memory";
  EXPECT_EQ(inMemory.after, after) << "in memory";
}

// The case's name replaces the running number that GoogleTest would give, so a single case can be
// picked by name.
INSTANTIATE_TEST_SUITE_P(Calls, MemoryKeepsTheHostContract, ::testing::ValuesIn(kCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

// Where the memory file system is simpler than the host, and its locks: every
// lock it hands out is one process's, so that a second attempt meets a holder and
// waiting for it would wait for itself.
TEST(MemoryFileSystemOwnTest, LocksAndSimplifications) {
  MemorySite site;
  for (const char* entry : {"D/", "F=ab"}) site.lay(entry);
  HostFileSystem& files = site.files();
  const Outcome o(site);
  // Kept in a variable so that the lock is still held for the next two attempts.
  HostResult<LockAttempt> held = files.tryLock(site.at("L"));
  ASSERT_TRUE(held.ok() && held.value().lock);
  EXPECT_EQ(o.of(files.tryLock(site.at("L"))), "held by another");
  // Waiting has to fail at once here: with the holder in the same thread, a real wait would never
  // end.
  EXPECT_EQ(o.of(files.waitForLock(site.at("L"))), "lock L: Resource deadlock avoided");
  // Releasing the lock frees the name again, which the next line shows by waiting without a
  // failure.
  held.value().lock.reset();
  EXPECT_EQ(o.of(files.waitForLock(site.at("L"))), "locked");

  // The host opens a directory for reading as a file of its own type.
  EXPECT_EQ(o.of(files.open(site.at("D"), FileAccess::ReadOnly)),
            "open D: a directory, not a regular file");
  EXPECT_EQ(o.of(files.identityOf(site.at("D"))), "none");
  EXPECT_EQ(site.memory().contents(site.at("N")), std::nullopt);
  // The kernel refuses to exchange a directory with a name inside it (EINVAL).
  site.lay("D/x=1");
  // The table asks for this swap with the outer directory first; here the inner name comes first,
  // and the failure carries that one.
  EXPECT_EQ(o.of(files.exchange(site.at("D/x"), site.at("D"))), "rename D/x: Invalid argument");
}

// Names relative to the working directory, which is there from the start, and
// names in the root directory, once it is made.
TEST(MemoryFileSystemOwnTest, WorkingAndRootDirectories) {
  MemoryFileSystem memory;
  ASSERT_TRUE(memory.makeDirectory("D").value());
  memory.put("F", {});
  memory.put("D/x", {});
  // Uses EXPECT and not ASSERT because an ASSERT returns without a value, which a lambda that
  // gives back the names cannot do.
  auto names = [&](const std::string& path) {
    HostResult<std::vector<std::string>> listed = memory.list(path);
    EXPECT_TRUE(listed.ok()) << path;
    std::sort(listed.value().begin(), listed.value().end());
    return listed.value();
  };
  // D/x is not in this list: only what is directly in a directory is named.
  EXPECT_EQ(names("."), (std::vector<std::string>{"D", "F"}));
  EXPECT_EQ(names("D"), std::vector<std::string>{"x"});

  // The working directory is there from the start but "/" is not, so a name in it has no parent
  // yet.
  EXPECT_EQ(memory.makeDirectory("/top").failure().kind, HostFailureKind::NotFound);
  memory.addDirectory("/");
  ASSERT_TRUE(memory.makeDirectory("/top").value());
  // The lock is released at the end of this statement, but the file made for it stays, which is
  // why "lock" is in the listing below.
  ASSERT_TRUE(memory.tryLock("/lock").value().lock);
  EXPECT_EQ(names("/"), (std::vector<std::string>{"lock", "top"}));
}

}  // namespace
}  // namespace closeout
