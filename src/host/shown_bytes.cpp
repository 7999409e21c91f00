/*
 * Renders raw bytes as text under a ByteShowing policy: each byte comes out as itself, behind a
 * backslash, or as \x and two hex digits.
 */
#include "host/shown_bytes.h"

namespace closeout {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::uint8_t kLowNibble = 0x0f;
constexpr unsigned kNibbleBits = 4;

bool among(std::string_view set, std::uint8_t byte) {
  return set.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

void appendHexDigits(std::string& out, std::uint8_t byte) {
  // High nibble first, leading zero kept: 0x0a gives "0a".
  out += kHexDigits[byte >> kNibbleBits];
  out += kHexDigits[byte & kLowNibble];
}

void appendShown(std::string& out, std::span<const std::uint8_t> bytes, const ByteShowing& policy) {
  for (const std::uint8_t byte : bytes) {
    // Tested first, so a byte that also lies in the as-is range still gets its backslash.
    if (among(policy.backslashed, byte)) {
      out += '\\';
      out += static_cast<char>(byte);
    } else if ((byte >= policy.firstAsIs && byte <= policy.lastAsIs) ||
               among(policy.alsoAsIs, byte)) {
      out += static_cast<char>(byte);
    } else {
      out += "\\x";
      appendHexDigits(out, byte);
    }
  }
}

void appendShown(std::string& out, std::string_view bytes, const ByteShowing& policy) {
  // Viewed as unsigned, bytes from 0x80 up compare as 128 to 255, not as negative chars.
  appendShown(out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              policy);
}

std::string shownBytes(std::string_view bytes, const ByteShowing& policy) {
  std::string out;
  // A lower bound: an escaped byte takes four characters.
  out.reserve(bytes.size());
  appendShown(out, bytes, policy);
  return out;
}

}  // namespace closeout
