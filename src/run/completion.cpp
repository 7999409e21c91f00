#include "run/completion.h"

#include "files/parse_number.h"
#include "run/hand_over.h"
#include "run/run.h"

namespace closeout {
namespace {

constexpr std::string_view kHandOffFile = "FILENAME";
// Two blanks: the all-blank 8.3 name on the current drive.
constexpr std::string_view kMarkerFile = "  ";
constexpr std::string_view kNextProgram = "KORVAN";

}  // namespace

MbfDouble completionValue() { return parseNumber(CLOSEOUT_COMPLETION_VALUE_TEXT); }

void completeRun(Run& run) {
  FileTable& files = run.files();
  Console& console = run.console();

  run.enter(step::kDeleteHandOffFile);
  files.close(Run::kKeySlot);
  files.deleteFile(kHandOffFile);
  console.beginScreenPrint();
  console.printText(" ", ItemSeparator::NewLine);
  console.clearScreen();
  console.beginScreenPrint();
  console.printText("", ItemSeparator::Zone);
  console.printText("*** Done ***", ItemSeparator::NewLine);

  run.enter(step::kWriteMarkerFile);
  files.close(Run::kAgeSlot);
  files.open("O", Run::kMarkerSlot, kMarkerFile, 0);
  console.beginFilePrint(Run::kMarkerSlot);
  console.printNumber(completionValue(), NumberKind::Double, ItemSeparator::NewLine);
  files.close(Run::kMarkerSlot);

  run.enter(step::kHandOver);
  handOver(kNextProgram, run.handOverHost());
}

}  // namespace closeout
