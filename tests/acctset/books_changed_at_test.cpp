// When a set's books last changed, as a report gives it: the later of its two
// files' times, and none where the host cannot tell for either file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "host/forwarding_file_system.h"
#include "host/memory_file_system.h"
#include "set_files.h"

namespace closeout::testing {
namespace {

constexpr std::int64_t kFailing = -1;  // the look fails with EIO
constexpr std::int64_t kUnknown = -2;  // the host keeps no time

// The in-memory host with a time written for each path named.
class TimedFileSystem final : public FileSystemWrapper {
 public:
  TimedFileSystem(MemoryFileSystem& below, std::map<std::string, std::int64_t> times)
      : FileSystemWrapper(below), times_(std::move(times)) {}
  HostResult<std::optional<std::int64_t>> lastWritten(const std::string& path) override {
    const std::int64_t time = times_.at(path);
    if (time == kFailing) return HostFailure(HostOperation::Lookup, EIO, path);
    if (time == kUnknown) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(time);
  }

 private:
  std::map<std::string, std::int64_t> times_;
};

struct Changed {
  const char* name;
  std::int64_t key;
  std::int64_t age;
  std::optional<std::int64_t> changedAt;
};

void PrintTo(const Changed& c, std::ostream* out) { *out << c.name; }

std::string changedName(const ::testing::TestParamInfo<Changed>& info) { return info.param.name; }

const Changed kChanged[] = {
    {"TheAgeFileLater", 1798162207, 1798162300, 1798162300},
    {"TheKeyFileLater", 1798162400, 1798162300, 1798162400},
    {"BothAtOnce", 1798162207, 1798162207, 1798162207},
    {"TheAgeFilesTimeUnknown", 1798162207, kUnknown, std::nullopt},
    {"TheKeyFilesTimeUnknown", kUnknown, 1798162207, std::nullopt},
    {"TheKeyFileCannotBeLookedAt", kFailing, 1798162207, std::nullopt},
    {"TheAgeFileCannotBeLookedAt", 1798162207, kFailing, std::nullopt},
};

class BooksChangedAt : public ::testing::TestWithParam<Changed> {};

TEST_P(BooksChangedAt, IsTheLaterFileOrNone) {
  const Changed& c = GetParam();
  MemoryFileSystem memory;
  TimedFileSystem host(memory, {{"books/ACME.KEY", c.key}, {"books/ACME.AGE", c.age}});
  EXPECT_EQ(acctset::booksChangedAt(host, acctset::setName("books/ACME")), c.changedAt);
}

INSTANTIATE_TEST_SUITE_P(Host, BooksChangedAt, ::testing::ValuesIn(kChanged), changedName);

}  // namespace
}  // namespace closeout::testing
