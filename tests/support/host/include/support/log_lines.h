// The lines of a CLOSEOUT_LOG file, each checked for the form every log line
// has: the time (RFC 3339, UTC, to the second) and "closeout[PID]: ".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace closeout::testing {

struct LogLine {
  std::string time;  // "2027-01-04T05:22:15Z"
  std::int64_t processId = 0;
  std::string text;  // what standard error gets, "closeout: " included
};

// Every line of the log; a line not of that form fails the test, and is kept as
// it is in `text`, with no time.
std::vector<LogLine> logLines(const std::string& log);
// The log as standard error gets the same lines: without time and process id.
std::string logAsStandardError(const std::string& log);

}  // namespace closeout::testing
