// The status listing's rows where a set is not plain: a directory that is not
// there or that the host cannot look into, a lone AGE file, a set whose files
// or generations the host fails to read, and the names of the sets' pages
// where bases clash or hold odd bytes. Each row says what is wrong in the words
// its readers see, in the text and the JSON alike, and nothing of the set is
// changed by listing it.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "closed_out_books.h"
#include "commands/set_status.h"
#include "host/faulty_file_system.h"
#include "support/case_names.h"
#include "text_sink.h"

namespace closeout::testing {
namespace {

using acctset::FoundSet;
using acctset::InputError;
using acctset::SetState;
using acctset::SetStatus;

// A directory listing that cannot go on: what the refusal says.
struct DirectoryCase {
  const char* label;
  std::string directory;
  std::optional<Fault> fault;
  std::string message;
};

void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.label; }

const DirectoryCase kDirectories[] = {
    {"NotThere", "/data/gone", std::nullopt, "/data/gone: no such directory"},
    {"AFile", "/data/ACME.KEY", std::nullopt, "/data/ACME.KEY: not a directory"},
    {"LookUpFails", "/data", Fault{HostOperation::Lookup, 1, EIO, true, "/data"},
     "/data: cannot look up: Input/output error"},
    {"ListFails", "/data", Fault{HostOperation::List, 1, EACCES, true, "/data"},
     "/data: cannot list: Permission denied"},
};

class StatusDirectories : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(StatusDirectories, ThatCannotBeListedAreAnInputError) {
  ClosedOutBooks books;
  std::vector<Fault> faults;
  if (GetParam().fault) faults.push_back(*GetParam().fault);
  FaultyFileSystem host(books.memory, faults);
  const std::vector<std::string> directories{GetParam().directory};
  try {
    (void)acctset::setsIn(host, directories);
    ADD_FAILURE() << "listed";
  } catch (const InputError& failure) {
    EXPECT_EQ(std::string(failure.what()), GetParam().message);
  }
  EXPECT_TRUE(books.hold(books.keyAfter, books.ageAfter));
}

INSTANTIATE_TEST_SUITE_P(Directories, StatusDirectories, ::testing::ValuesIn(kDirectories),
                         support::ByLabel{});

// A set's row as the text and the JSON give it.
struct Listed {
  SetStatus status;
  std::string line;  // the text's line of the set
  nlohmann::json json;
};

Listed listed(HostFileSystem& host, const std::vector<std::string>& directories) {
  const std::vector<FoundSet> sets = acctset::setsIn(host, directories);
  EXPECT_EQ(sets.size(), 1u);
  if (sets.empty()) return {};
  Listed result{
      acctset::setStatus(host, sets.front(), kClosedOutAt, [](const acctset::AgingReport&) {}),
      {},
      {}};
  acctset::StatusCounts counts;
  counts.count(result.status);
  acctset::KeptText text;
  acctset::KeptText json;
  for (acctset::KeptText* sink : {&text, &json}) {
    const auto listing = sink == &text ? acctset::statusText(*sink) : acctset::statusJson(*sink);
    listing->begin(sets);
    listing->row(result.status);
    listing->end(counts);
  }
  const std::size_t start = text.kept.find('\n') + 1;
  result.line = text.kept.substr(start, text.kept.find('\n', start) - start);
  result.json = nlohmann::json::parse(json.kept).at("sets").at(0);
  return result;
}

struct RowCase {
  const char* label;
  // What becomes of the closed-out books /data/ACME before the listing.
  std::function<void(MemoryFileSystem&)> plant;
  std::vector<Fault> faults;
  SetState state;
  std::string line;       // the text's line after the set's name and its gap
  nlohmann::json fields;  // fields the JSON row holds
  // A path the host cannot say is a directory or not.
  std::string undecided = {};
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.label; }

const std::string kNewest = "1: 2026-12-25T01:30:07Z, period 2 -> 3";
const nlohmann::json kNewestJson = {{"number", 1},
                                    {"saved", "2026-12-25T01:30:07Z"},
                                    {"by", "close-out"},
                                    {"period_before", 2},
                                    {"period_after", 3}};

const std::string kKeyUnreadable = "/data/ACME.KEY: cannot open: Input/output error";

const RowCase kRows[] = {
    {"LoneAgeFileWithItsGeneration",
     [](MemoryFileSystem& memory) { (void)memory.remove(kBooksKey); },
     {},
     SetState::Lone,
     "lone AGE file: no /data/ACME.KEY; newest generation " + kNewest,
     {{"state", "lone"}, {"missing", "/data/ACME.KEY"}, {"newest_generation", kNewestJson}}},
    {"KeyFileTheHostCannotOpen",
     {},
     {Fault{HostOperation::Open, 1, EIO, true, kBooksKey}},
     SetState::Unreadable,
     kKeyUnreadable + "; newest generation " + kNewest,
     {{"state", "unreadable"}, {"problem", kKeyUnreadable}, {"newest_generation", kNewestJson}}},
    {"KeyAndGenerationsTheHostCannotOpen",
     {},
     {Fault{HostOperation::Open, 1, EIO, true, "/data/.closeout/*"},
      Fault{HostOperation::Open, 1, EIO, true, kBooksKey}},
     SetState::Unreadable,
     kKeyUnreadable + "; newest generation cannot be told: ",
     {{"state", "unreadable"}, {"problem", kKeyUnreadable}, {"newest_generation", nullptr}}},
    {"AFileTheHostCannotSayIsNoDirectory",
     {},
     {},
     SetState::Unreadable,
     "/data/ACME.KEY: cannot look up: Input/output error; newest generation " + kNewest,
     {{"state", "unreadable"},
      {"problem", "/data/ACME.KEY: cannot look up: Input/output error"},
      {"newest_generation", kNewestJson}},
     kBooksKey},
    {"NewestGenerationARestore",
     [](MemoryFileSystem& memory) {
       EXPECT_EQ(
           acctset::restoreGeneration(memory, acctset::setName("/data/ACME"), {}, kClosedOutAt + 1)
               .saved,
           2);
     },
     {},
     SetState::Read,
     "     2  due",
     {{"state", "read"},
      {"newest_generation",
       {{"number", 2},
        {"saved", "2026-12-25T01:30:08Z"},
        {"by", "restore"},
        {"period_before", 3},
        {"period_after", 2}}}}},
};

// A host that cannot tell whether one path is a directory.
class UndecidedDirectory final : public FileSystemWrapper {
 public:
  UndecidedDirectory(HostFileSystem& target, std::string path)
      : FileSystemWrapper(target), path_(std::move(path)) {}
  HostResult<bool> isDirectory(const std::string& path) override {
    if (path == path_) return HostFailure{HostOperation::Lookup, EIO, path};
    return FileSystemWrapper::isDirectory(path);
  }

 private:
  std::string path_;
};

class StatusRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(StatusRows, SayWhatIsWrongWithTheSet) {
  ClosedOutBooks books;
  if (GetParam().plant) GetParam().plant(books.memory);
  const std::optional<Bytes> key = books.memory.contents(kBooksKey);
  const std::optional<Bytes> age = books.memory.contents(kBooksAge);
  FaultyFileSystem faulty(books.memory, GetParam().faults);
  UndecidedDirectory host(faulty, GetParam().undecided);
  const Listed row = listed(host, {"/data"});
  EXPECT_EQ(row.status.state, GetParam().state);
  // A set that cannot be read counts as one with errors.
  if (GetParam().state == SetState::Unreadable) {
    EXPECT_TRUE(row.status.hasErrors());
  }
  const std::string start = "/data/ACME  " + GetParam().line;
  EXPECT_TRUE(row.line.starts_with(start)) << row.line << "\nnot starting with\n" << start;
  for (const auto& [field, value] : GetParam().fields.items()) {
    EXPECT_EQ(row.json.value(field, nlohmann::json("(none)")), value) << field;
  }
  EXPECT_EQ(books.memory.contents(kBooksKey), key);
  EXPECT_EQ(books.memory.contents(kBooksAge), age);
}

INSTANTIATE_TEST_SUITE_P(Rows, StatusRows, ::testing::ValuesIn(kRows), support::ByLabel{});

// Pages beside index.html: a byte outside letters, digits, '-' and '_' is '_',
// an empty base "_", and a name taken (by the index or an earlier set) gets
// "-2", "-3" ...; a lone file has no page.
TEST(StatusPageNames, AreOfPlainBytesAndNeverShared) {
  const std::string data = "/data";
  const std::string other = "/other";
  const std::vector<FoundSet> sets = {
      {&data, "", true, true},      {&data, "09azAZ-_", true, true},
      {&data, "a b", true, true},   {&data, "a_b", true, true},
      {&other, "a b", true, true},  {&data, "index", true, true},
      {&data, "LONE", true, false}, {&data, "@[`{/:~\xc3\xa9", true, true},
  };
  const std::vector<std::optional<std::string>> expected = {
      "_.html",     "09azAZ-_.html", "a_b.html",   "a_b-2.html",
      "a_b-3.html", "index-2.html",  std::nullopt, "_________.html",
  };
  EXPECT_EQ(acctset::pageNames(sets, "index.html"), expected);
}

}  // namespace
}  // namespace closeout::testing
