// Memory running out inside acctset's builders of text and pages: every
// allocation of a build is failed in turn. Each failure leaves the build as
// std::bad_alloc, with everything it had made released (the sanitizer build sees
// any leak), and nothing else: no other exception, no half-built result. With
// memory to spare again the build gives exactly what it gave before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>

#include "description.h"
#include "report.h"
#include "report_figures.h"
#include "set_check.h"
#include "set_diff.h"
#include "set_files.h"
#include "set_show.h"

namespace {

// Allocations left before the one that fails; negative when none is to fail.
long allocationsLeft = -1;

}  // namespace

void* operator new(std::size_t size) {
  if (allocationsLeft == 0) {
    allocationsLeft = -1;
    throw std::bad_alloc();
  }
  if (allocationsLeft > 0) --allocationsLeft;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace closeout::testing {
namespace {

std::string sampleDescription() {
  std::ifstream in(std::string(CLOSEOUT_SOURCE_DIR) + "/sample/acme.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fails the first, second, ... allocation of `build` until one run of it needs no
// more than it was given; that run must give `build`'s text with memory to spare.
void failEachAllocation(const std::function<std::string()>& build) {
  const std::string expected = build();
  ASSERT_NE(expected, "");
  for (long k = 0;; ++k) {
    std::string built;
    bool failed = false;
    allocationsLeft = k;
    try {
      built = build();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    allocationsLeft = -1;
    if (!failed) {
      EXPECT_EQ(built, expected) << "after " << k << " allocations";
      // Every build here allocates: a sweep that failed none tested nothing.
      EXPECT_GT(k, 0);
      return;
    }
  }
}

class AllocationFailureTest : public ::testing::Test {
 protected:
  AllocationFailureTest()
      : name_(acctset::setName("books/ACME")),
        set_(acctset::setFromDescription(sampleDescription(), "acme.json")) {
    // A changed copy for diff: a text, a count, a flag and an amount, and a tail.
    changed_ = set_;
    changed_.key.records[0].keyText = FieldBytes<12>::leftJustified("9999");
    changed_.key.header.indexRecordCount = 99;
    changed_.age.header.closeOutFlagField = AgeFieldBytes::leftJustified("I");
    changed_.age.records[1].amount(3) = changed_.age.records[2].amount(4);
    changed_.key.tail = {0x1a, 0, 0};
    changed_.key.length.reset();
  }
  acctset::SetName name_;
  AccountSet set_;
  AccountSet changed_;
};

TEST_F(AllocationFailureTest, ShowCheckAndDiffReleaseEverythingAndGiveTheSameText) {
  for (const acctset::NumberStyle style :
       {acctset::NumberStyle::Suite, acctset::NumberStyle::Exact, acctset::NumberStyle::Raw}) {
    SCOPED_TRACE(static_cast<int>(style));
    failEachAllocation([&] { return acctset::showText(set_, name_, style); });
  }
  failEachAllocation([&] { return acctset::findingsText(acctset::checkSet(set_, name_)); });
  failEachAllocation([&] { return acctset::findingsText(acctset::checkSet(changed_, name_)); });
  failEachAllocation([&] { return acctset::diffText(acctset::compareSets(set_, changed_)); });
}

TEST_F(AllocationFailureTest, TheCsvExportReleasesEverythingAndGivesTheSameText) {
  failEachAllocation([&] { return acctset::exportCsv(changed_); });
}

TEST_F(AllocationFailureTest, TheReportReleasesEverythingAndGivesTheSameText) {
  failEachAllocation([&] { return acctset::reportText(acctset::agingReport(set_, name_), 3); });
  failEachAllocation([&] { return acctset::reportText(acctset::agingReport(changed_, name_), 0); });
  failEachAllocation([&] { return acctset::reportHtml(acctset::agingReport(changed_, name_)); });
}

}  // namespace
}  // namespace closeout::testing
