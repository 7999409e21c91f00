/*
 * Words a step from its kSteps entry and a stop from its two numbers alone.
 */
#include "books/steps.h"

namespace closeout {

std::string stepDoing(step::Number number, StepFile file, std::int32_t record) {
  const Step* found = findStep(number);
  if (!found) return "";
  // Without the None test, a step that has no first part would match its default and yield an
  // empty text.
  const std::string_view doing =
      found->first.file == file && file != StepFile::None ? found->first.doing : found->part.doing;
  std::string text(doing);
  const std::size_t mark = text.find(kRecordMark);
  if (mark != std::string::npos) text.replace(mark, 1, std::to_string(record));
  return text;
}

std::string runStopText(RunStop stop) {
  return "error " + std::to_string(stop.error) + " at step " + std::to_string(stop.step);
}

}  // namespace closeout
