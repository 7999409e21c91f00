// Text put into an HTML page: the four characters that markup gives a meaning
// to (& < > ") written as their references, in content and in quoted
// attribute values alike.
#pragma once

#include <string>
#include <string_view>

namespace closeout::acctset {

inline void escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

inline std::string escapedText(std::string_view text) {
  std::string out;
  escaped(out, text);
  return out;
}

}  // namespace closeout::acctset
