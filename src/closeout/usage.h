// What `closeout --help` and `closeout --version` print.
#pragma once

namespace closeout {

const char* usageText();
const char* versionText();

}  // namespace closeout
