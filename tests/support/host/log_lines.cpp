/*
 * Splits a log into its lines and checks each against the one form allowed, noting misfits as test
 * failures and reading on. logAsStandardError rebuilds the text from that split, without times and
 * process numbers.
 */
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <regex>

namespace closeout::testing {

std::vector<LogLine> logLines(const std::string& log) {
  static const std::regex kForm(
      R"(((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z) closeout\[([1-9]\d*)\]: (.*))");
  std::vector<LogLine> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "the log ends inside a line: " << log.substr(start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    std::smatch parts;
    if (!std::regex_match(line, parts, kForm)) {
      ADD_FAILURE() << "a log line without its time and process: " << line;
      // A misfit stays in the result whole, with no time and process 0, so no line of the log goes
      // missing.
      lines.push_back({"", 0, line});
      continue;
    }
    const int month = std::stoi(parts[3]), day = std::stoi(parts[4]);
    // The seconds may be 60 for a leap second.
    EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31 && std::stoi(parts[5]) < 24 &&
                std::stoi(parts[6]) < 60 && std::stoi(parts[7]) <= 60)
        << line;
    lines.push_back({parts[1], std::stoll(parts[8]), "closeout: " + parts[9].str()});
  }
  return lines;
}

std::string logAsStandardError(const std::string& log) {
  std::string text;
  for (const LogLine& line : logLines(log)) text += line.text + "\n";
  return text;
}

}  // namespace closeout::testing
