// What `closeout --help`, `closeout --version` and a refused option print.
#pragma once

#include <string>
#include <string_view>

namespace closeout {

const char* usageText();
const char* versionText();
// What is wrong with a command line whose first argument, `option`, begins with
// "-", in the words GNU programs use (one line, without its end); empty when it
// is one option of closeout alone. `next`: the argument after it, or null.
std::string optionRefusal(std::string_view option, const char* next);
// The line after a refusal, with its end.
const char* tryHelpLine();

}  // namespace closeout
