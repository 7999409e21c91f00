/*
 * Finishes a run: it closes the key file, deletes the hand-off file, shows the closing screen,
 * writes one number to the marker file and hands over to the next program with a summary line. The
 * calls to enter and atFile come before the work they describe, so that they name the step and the
 * file under way if it fails.
 */
#include "run/completion.h"

#include "numbers/parse_number.h"
#include "run/hand_over.h"
#include "run/run.h"
#include "run/run_files.h"
#include "run/slot_print_target.h"

namespace closeout {

MbfDouble completionValue() { return orOverflow(parseNumber(CLOSEOUT_COMPLETION_VALUE_TEXT)); }

void completeRun(Run& run) {
  FileTable& files = run.files();
  Console& console = run.console();

  run.enter(step::kDeleteHandOffFile);
  run.atFile(StepFile::Key);
  files.close(Run::kKeySlot);
  run.atFile(StepFile::FileName);
  // A refused delete is only a warning; the run goes on to the marker file and the hand-over.
  if (std::optional<HostFailure> refusal = files.deleteFile(run_file::kFileName)) {
    run.parts().diagnostics.notDeleted(*refusal);
  }
  console.beginScreenPrint();
  console.printText(" ", ItemSeparator::NewLine);
  console.clearScreen();
  console.beginScreenPrint();
  console.printText("", ItemSeparator::Zone);
  console.printText("*** Done ***", ItemSeparator::NewLine);

  run.enter(step::kWriteMarkerFile);
  run.atFile(StepFile::Age);
  files.close(Run::kAgeSlot);
  run.atFile(StepFile::Marker);
  files.openOutput(Run::kMarkerSlot, run_file::kMarker);
  SlotPrintTarget marker(files, Run::kMarkerSlot);
  // Printing goes to the marker file from here until the next beginScreenPrint, which must come
  // before the slot is closed.
  console.beginTargetPrint(marker);
  console.printNumber(completionValue(), NumberKind::Double, ItemSeparator::NewLine);
  console.beginScreenPrint();
  files.close(Run::kMarkerSlot);

  run.enter(step::kHandOver);
  run.recordFigures();
  handOver(run_file::kNextProgram, run.parts(),
           run.parts().diagnostics.summary(run.state(), run.parts().generations));
}

}  // namespace closeout
