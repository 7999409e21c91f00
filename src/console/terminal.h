// Placeholder until the console lands.
#pragma once
#include <memory>
namespace closeout {
class Terminal {
 public:
  virtual ~Terminal() = default;
};
std::unique_ptr<Terminal> makeStdoutTerminal();
}  // namespace closeout
