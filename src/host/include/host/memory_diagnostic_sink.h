// A diagnostic sink that keeps every line it is sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/diagnostic_sink.h"

namespace closeout {

class MemoryDiagnosticSink final : public DiagnosticSink {
 public:
  void writeLine(std::string_view line) override { lines_.emplace_back(line); }

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace closeout
