#include "console/number_text.h"

namespace closeout {

// Placeholder until the number routines land.
NumberText numberText(MbfDouble, NumberKind) {
  NumberText text;
  text.push(' ');
  text.push('0');
  return text;
}

}  // namespace closeout
