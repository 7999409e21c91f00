// How a run ended, as runCloseOut gives it: the stop of a run that ends in its
// error trap, the figures of the summary, and whether it handed over; and the
// error line a stop shows on the screen.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "run/close_out.h"
#include "support/account_set.h"
#include "support/in_memory_run.h"

namespace closeout {
namespace {

using testing::AccountSetBuilder;

struct Case {
  const char* name;
  const char* bucketCount;  // of the AGE header
  const char* flag;
  bool mistypedName;
  std::optional<RunStop> stop;
  CloseOutFigures figures;  // when the run hands over
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Four accounts over bucket records 2 to 6, period 2: a close-out rolls up the
// four and clears the five.
const Case kCases[] = {
    {"DueCloseOut", " 6", "U", false, std::nullopt, {true, 2, 3, 4, 5}},
    {"NothingDue", " 6", "I", false, std::nullopt, {false, 2, 2, 0, 0}},
    {"HeaderOverflow", "99999", "U", false, RunStop{6, 80}, {}},
    {"MistypedName", " 6", "U", true, RunStop{53, 30}, {}},
};

class CloseOutEnding : public ::testing::TestWithParam<Case> {};

TEST_P(CloseOutEnding, SaysHowTheRunEnded) {
  const Case& c = GetParam();
  AccountSetBuilder set({.indexRecordCount = 5,
                         .bucketCountText = c.bucketCount,
                         .periodText = " 2",
                         .flagText = c.flag});
  for (int r = 2; r <= 6; ++r) set.addBucket({});
  for (std::int16_t bucket : std::initializer_list<std::int16_t>{3, 4, 3, 6}) {
    set.addAccount(bucket);
  }
  testing::InMemoryRun runs({"CLOSEOUT_GENERATIONS=0"});
  runs.putBooks(set);
  if (c.mistypedName)
    runs.files().put(std::string(testing::InMemoryRun::kFileName),
                     {'A', 'C', 'M', 'F', '\r', '\n'});

  const testing::RunOutcome outcome = runs.run();

  EXPECT_EQ(outcome.ending.handedOver, outcome.handedOver);
  EXPECT_EQ(outcome.ending.stop, c.stop);
  if (c.stop) {
    EXPECT_FALSE(outcome.handedOver);
    EXPECT_EQ(outcome.ending.status, 1);
    // The screen's error line is the stop's, and reads as the operator's table has it.
    ASSERT_FALSE(outcome.rows.empty());
    EXPECT_EQ(outcome.rows[0], stopLine(*c.stop));
  } else {
    EXPECT_TRUE(outcome.handedOver);
    const CloseOutFigures& figures = outcome.ending.figures;
    EXPECT_EQ(figures.due, c.figures.due);
    EXPECT_EQ(figures.periodBefore, c.figures.periodBefore);
    EXPECT_EQ(figures.periodAfter, c.figures.periodAfter);
    EXPECT_EQ(figures.accountsRolledUp, c.figures.accountsRolledUp);
    EXPECT_EQ(figures.bucketRecordsCleared, c.figures.bucketRecordsCleared);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, CloseOutEnding, ::testing::ValuesIn(kCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST(StopLine, IsTheGenericErrorLineOfTheScreen) {
  EXPECT_EQ(stopLine({53, 30}), "  *** ERROR No.  53  AT LINE No.  30  ***");
  EXPECT_EQ(stopLine({61, 258}), "  *** ERROR No.  61  AT LINE No.  258  ***");
  EXPECT_EQ(stopLine({5, 120}), "  *** ERROR No.  5  AT LINE No.  120  ***");
}

}  // namespace
}  // namespace closeout
