// The close-out run: the fixed sequence of numbered steps.
#pragma once

namespace closeout {

int runCloseout();

}  // namespace closeout
