// Memory running out inside acctset's builders of text and pages: every
// allocation of a build is failed in turn (support/allocation_failure.h).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "commands/set_show.h"
#include "description/description.h"
#include "host/memory_file_system.h"
#include "preview.h"
#include "report/figures.h"
#include "report/forms.h"
#include "set_check.h"
#include "set_diff.h"
#include "set_files.h"
#include "support/allocation_failure.h"

namespace closeout::testing {
namespace {

std::string sampleDescription() {
  std::ifstream in(std::string(CLOSEOUT_SOURCE_DIR) + "/sample/acme.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every build here allocates: a sweep that failed none tested nothing.
void expectEveryAllocationFailed(const std::function<std::string()>& build) {
  EXPECT_GT(failEachAllocation(build), 0);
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
    expectEveryAllocationFailed([&] { return acctset::showText(set_, name_, style); });
  }
  expectEveryAllocationFailed(
      [&] { return acctset::findingsText(acctset::checkSet(set_, name_)); });
  expectEveryAllocationFailed(
      [&] { return acctset::findingsText(acctset::checkSet(changed_, name_)); });
  expectEveryAllocationFailed(
      [&] { return acctset::diffText(acctset::compareSets(set_, changed_)); });
}

TEST_F(AllocationFailureTest, TheCsvExportReleasesEverythingAndGivesTheSameText) {
  expectEveryAllocationFailed([&] { return acctset::exportCsv(changed_); });
}

TEST_F(AllocationFailureTest, TheReportReleasesEverythingAndGivesTheSameText) {
  const acctset::ReportListing top3{acctset::AccountOrder::Balance, 3, false};
  const acctset::ReportListing all{acctset::AccountOrder::Age, 0, false};
  expectEveryAllocationFailed(
      [&] { return acctset::reportText(acctset::agingReport(set_, name_), top3); });
  expectEveryAllocationFailed(
      [&] { return acctset::reportText(acctset::agingReport(changed_, name_), all); });
  expectEveryAllocationFailed(
      [&] { return acctset::reportHtml(acctset::agingReport(changed_, name_), all); });
  for (const acctset::ReportForm form : {acctset::ReportForm::Json, acctset::ReportForm::Csv}) {
    expectEveryAllocationFailed([&] {
      return acctset::reportIn(
          form, acctset::agingReport(changed_, name_, acctset::FindingsKept::Every), all);
    });
  }
}

// The whole close-out run in memory by preview, with what it changes, its screen
// and its diagnostic lines: a due set, and one whose run ends in its error trap.
TEST_F(AllocationFailureTest, ThePreviewReleasesEverythingAndGivesTheSameText) {
  AccountSet failing = set_;
  failing.age.header.currentPeriodText = AgeFieldBytes::leftJustified("256");
  for (const AccountSet* books : {&set_, &failing}) {
    MemoryFileSystem memory;
    memory.addDirectory("books");
    writeAccountSet(memory, name_.paths, *books);
    expectEveryAllocationFailed([&] {
      const acctset::Preview preview = acctset::previewCloseOut(memory, name_);
      std::string text = acctset::diffText(preview.changes) + preview.screen;
      for (const std::string& line : preview.diagnostics) text += line + "\n";
      return text + preview.errorLine.value_or("");
    });
  }
}

}  // namespace
}  // namespace closeout::testing
