// The signal dispositions a program sets for itself at its start.
#pragma once

namespace closeout {

// A write beyond the process's file-size limit (ulimit -f) fails with EFBIG, as
// a write to a full disk fails, instead of ending the process with SIGXFSZ.
void ignoreFileSizeSignal();

}  // namespace closeout
