// What `closeout --help`, `closeout --version` and a refused option print.
#pragma once

namespace closeout {

const char* usageText();
const char* versionText();
// The line on standard error for a first argument that is no option of closeout.
const char* usageLine();

}  // namespace closeout
