#include "console/console.h"

namespace closeout {

// Placeholder until the console lands: the run links against it and prints nothing.
Console::Console(Terminal&, FileTable&) {}
void Console::beginScreenPrint() {}
void Console::beginFilePrint(std::int16_t) {}
void Console::printText(std::string_view, ItemSeparator) {}
void Console::printNumber(MbfDouble, NumberKind, ItemSeparator) {}
void Console::endLine() {}
void Console::clearScreen() {}
void Console::screenWrite(std::string_view) {}
void Console::screenNewLine() {}
void Console::releaseTerminal() {}

}  // namespace closeout

#include "console/terminal.h"
namespace closeout {
std::unique_ptr<Terminal> makeStdoutTerminal() { return std::make_unique<Terminal>(); }
}  // namespace closeout
