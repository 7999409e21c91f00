// A diagnostic sink for runs inside the test process: it keeps every line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/diagnostic_sink.h"

namespace closeout::testing {

class MemoryDiagnostics : public DiagnosticSink {
 public:
  void writeLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

}  // namespace closeout::testing
