/*
 * Puts the error that stopped a run on the screen and ends the run. While the trap is armed,
 * handle goes to report, otherwise to fallbackReport, and the status returned tells which of the
 * two ran. report has fixed lines for the two hand-off reads and the hand-over, and prints the
 * error number and the step for other steps. Both finish in endRun, while errorLine only builds
 * the generic line as text and touches neither console nor files.
 */
#include "run/error_trap.h"

#include <compare>
#include <string>

#include "numbers/mbf_single.h"
#include "numbers/number_text.h"

namespace closeout {
namespace {

constexpr std::string_view kFileNameLines[] = {
    "  *** The Name Of Your KEY File Not Found ***",
    "  Open A File Called  FILENAME  And Put The Name",
    "  Of Your Billing Code File In It (1st 8 char's only)",
    "  Then Go To System and Type  VELMORIX [Return]",
};
constexpr std::string_view kDiskDriveLine = "  *** Your File DISKDRVE Not Found On This Disk ***";
// The old program's text names KORVAN.COM, though the hand-over looks for KORVAN.EXE.
constexpr std::string_view kNextProgramLines[] = {
    "   KORVAN.COM Not Found.  Put It & MERIX On This Disk then",
    "   Type  MERIX [Return]",
};

// The generic error line's texts, around the two numbers.
constexpr std::string_view kErrorNumber = "  *** ERROR No. ";
constexpr std::string_view kAtStep = " AT LINE No. ";
constexpr std::string_view kLineEnd = " ***";

// A 16-bit step fits the 24-bit mantissa of an MBF single, so the comparison is exact.
bool sameStep(MbfSingle errorStep, step::Number step) {
  return std::is_eq(MbfSingle::compare(errorStep, MbfSingle::fromUInt16(step)));
}

}  // namespace

// Error 5 at step 100 gives "  *** ERROR No.  5  AT LINE No.  100  ***": the double blanks are
// those of the number joined to those of the texts.
std::string ErrorTrap::errorLine(std::uint8_t number, step::Number step) {
  // A number prints with its sign's place and one blank after it.
  auto printed = [](const MbfSingle& value) {
    return std::string(numberText(value.widen(), NumberKind::Single).view()) + " ";
  };
  return std::string(kErrorNumber) + printed(MbfSingle::fromInt16(number)) + std::string(kAtStep) +
         printed(MbfSingle::fromUInt16(step)) + std::string(kLineEnd);
}

int ErrorTrap::handle(std::uint8_t number, step::Number step) {
  if (!armed_) return fallbackReport(number, step);
  return report(number, step);
}

int ErrorTrap::report(std::uint8_t number, step::Number step) {
  const MbfSingle errorStep = MbfSingle::fromUInt16(step);
  const MbfSingle errorNumber = MbfSingle::fromInt16(number);

  if (sameStep(errorStep, step::kReadBaseName)) {
    for (std::string_view line : kFileNameLines) printLine(line);
  } else if (sameStep(errorStep, step::kReadDataDrive)) {
    printLine(kDiskDriveLine);
  } else if (sameStep(errorStep, step::kHandOver)) {
    for (std::string_view line : kNextProgramLines) printLine(line);
  } else {
    console_.beginScreenPrint();
    console_.printText(kErrorNumber, ItemSeparator::None);
    console_.printNumber(errorNumber.widen(), NumberKind::Single, ItemSeparator::None);
    console_.printText(kAtStep, ItemSeparator::None);
    console_.printNumber(errorStep.widen(), NumberKind::Single, ItemSeparator::None);
    console_.printText(kLineEnd, ItemSeparator::NewLine);
  }
  endRun();
  return kStatusTrapped;
}

// Writes straight to the screen, without the print calls, so the step appears as plain decimal
// digits with no blank added around it.
int ErrorTrap::fallbackReport(std::uint8_t number, step::Number step) {
  console_.screenNewLine();
  console_.screenWrite(errorText(number));
  console_.screenWrite(" in line ");
  console_.screenWrite(std::to_string(step));
  console_.screenNewLine();
  endRun();
  return kStatusFallback;
}

void ErrorTrap::printLine(std::string_view line) {
  console_.beginScreenPrint();
  console_.printText(line, ItemSeparator::NewLine);
}

// The terminal is released last, after the final line break has been written to the screen.
void ErrorTrap::endRun() {
  console_.screenNewLine();
  // The run ends all the same; a last block that cannot be written is lost.
  (void)files_.closeAll();
  console_.releaseTerminal();
}

}  // namespace closeout
