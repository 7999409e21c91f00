// The table of steps as the trap and the diagnostics look a step up: by number,
// with the file a failure was on and the record the step was at.
#include "books/steps.h"

#include <gtest/gtest.h>

#include <string>

namespace closeout {
namespace {

TEST(StepLookupTest, ANumberThatIsNoStepHasNoFileAndNoWords) {
  // Below the first step, between steps, past the last one and at the top of the range.
  const step::Number numbers[] = {0, 1, 4, 6, 96, 119, 226, 259, 281, 0xFFFF};
  for (const step::Number number : numbers) {
    SCOPED_TRACE(number);
    EXPECT_EQ(findStep(number), nullptr);
    EXPECT_EQ(stepFile(number), StepFile::None);
    EXPECT_EQ(stepDoing(number, StepFile::None, 1), "");
    EXPECT_EQ(stepDoing(number, StepFile::Key, 1), "");
  }
}

// That each step is found under its own number is held where the table is
// (static_assert(step_detail::eachNumberOnce()) in books/steps.h).

TEST(StepLookupTest, WordsFollowTheFileTheFailureWasOn) {
  struct Case {
    step::Number number;
    StepFile file;
    std::int32_t record;
    const char* doing;
  } cases[] = {
      // A step that works on no file keeps its words when asked with no file.
      {step::kArmErrorTrap, StepFile::None, 0, "arming the error trap"},
      {step::kWorkingBanner, StepFile::None, 0, "showing the working banner"},
      {step::kClearingBanner, StepFile::None, 0, "showing the clearing banner"},
      // The record the step is on takes the mark's place, whatever its digits.
      {step::kReadAccount, StepFile::Key, 7, "reading KEY record 7"},
      {step::kReadBucketToClear, StepFile::Age, 32767, "reading AGE record 32767 to clear it"},
      {step::kWriteClearedBucket, StepFile::Age, 0, "writing cleared AGE record 0"},
      // A step done with one file first names that file's part only for that file.
      {step::kRewriteAgeHeader, StepFile::Key, 0,
       "committing the close-out: flushing the KEY file"},
      {step::kRewriteAgeHeader, StepFile::Age, 0, "committing the close-out: the AGE header"},
      {step::kRewriteAgeHeader, StepFile::None, 0, "committing the close-out: the AGE header"},
      {step::kDeleteHandOffFile, StepFile::Key, 0, "closing the KEY file"},
      {step::kDeleteHandOffFile, StepFile::FileName, 0, "deleting FILENAME"},
      {step::kWriteMarkerFile, StepFile::Age, 0, "closing the AGE file"},
      {step::kWriteMarkerFile, StepFile::Marker, 0, "writing the marker file"},
      // A file the step does not work on does not change its words.
      {step::kHandOver, StepFile::Key, 0, "starting KORVAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(stepDoing(c.number, c.file, c.record), c.doing);
  }
}

}  // namespace
}  // namespace closeout
