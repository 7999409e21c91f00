// Bytes of a value shown in a message or a text file line: the bytes a policy
// lets pass as they are, some after a backslash, and every other byte as \xNN
// (two lowercase hexadecimal digits), so that a name or a text from a file can
// never reach a terminal or a log as a control sequence or a broken line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace closeout {

// Which bytes show as they are: those from firstAsIs to lastAsIs and those in
// alsoAsIs; those in backslashed show after a backslash (taking precedence).
struct ByteShowing {
  std::uint8_t firstAsIs = 0x20;
  std::uint8_t lastAsIs = 0x7e;
  std::string_view alsoAsIs;
  std::string_view backslashed;

  // The same policy with one thing changed: kPrintableAscii.withBackslashed("\\").
  constexpr ByteShowing from(std::uint8_t first) const {
    ByteShowing changed = *this;
    changed.firstAsIs = first;
    return changed;
  }
  constexpr ByteShowing withAlsoAsIs(std::string_view bytes) const {
    ByteShowing changed = *this;
    changed.alsoAsIs = bytes;
    return changed;
  }
  constexpr ByteShowing withBackslashed(std::string_view bytes) const {
    ByteShowing changed = *this;
    changed.backslashed = bytes;
    return changed;
  }
};

// Printable ASCII, the blank included, as it is.
inline constexpr ByteShowing kPrintableAscii{};

void appendShown(std::string& out, std::span<const std::uint8_t> bytes, const ByteShowing& policy);
void appendShown(std::string& out, std::string_view bytes, const ByteShowing& policy);
std::string shownBytes(std::string_view bytes, const ByteShowing& policy);

// The byte as two lowercase hexadecimal digits ("0a", "ff").
void appendHexDigits(std::string& out, std::uint8_t byte);

}  // namespace closeout
