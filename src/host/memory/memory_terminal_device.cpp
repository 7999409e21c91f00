/*
 * Joins the recorded writes in order, so the boundaries between them no longer show.
 */
#include "host/memory_terminal_device.h"

namespace closeout {

std::string MemoryTerminalDevice::bytes() const {
  std::string all;
  for (const std::string& piece : writes_) all += piece;
  return all;
}

}  // namespace closeout
