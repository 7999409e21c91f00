// Bytes of a value shown in a message: the policy's bytes as they are, the
// backslashed ones after a backslash, every other byte as \xNN.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/shown_bytes.h"
#include "support/case_names.h"

namespace closeout {
namespace {

constexpr ByteShowing kQuoted = kPrintableAscii.withBackslashed("\"\\");
constexpr ByteShowing kLines = kPrintableAscii.withAlsoAsIs("\n");
constexpr ByteShowing kNoBlank = kPrintableAscii.from(0x21);

struct Shown {
  const char* label;
  ByteShowing policy;
  std::string_view bytes;
  std::string_view shown;
};

void PrintTo(const Shown& shown, std::ostream* out) { *out << shown.label; }

class ShownBytes : public testing::TestWithParam<Shown> {};

TEST_P(ShownBytes, ShowsEachByteAsThePolicySays) {
  EXPECT_EQ(shownBytes(GetParam().bytes, GetParam().policy), GetParam().shown);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Policies, ShownBytes,
    testing::Values(Shown{"PrintableAsItIs", kPrintableAscii, " ACME ~!", " ACME ~!"},
                    Shown{"Escape", kPrintableAscii, "\x1b[2J", "\\x1b[2J"},
                    Shown{"NulAndDelete", kPrintableAscii, "a\0b\x7f"sv, "a\\x00b\\x7f"},
                    Shown{"HighBytes", kPrintableAscii, "\x80\xff\xe9", "\\x80\\xff\\xe9"},
                    Shown{"LineEndsEscapedByDefault", kPrintableAscii, "a\r\nb", "a\\x0d\\x0ab"},
                    Shown{"BackslashAsItIsByDefault", kPrintableAscii, "a\\b", "a\\b"},
                    Shown{"QuotedBackslashesQuoteAndBackslash", kQuoted, "say \"\\\"\t",
                          "say \\\"\\\\\\\"\\x09"},
                    Shown{"LinesKeepNewlineOnly", kLines, "one\ntwo\r\n", "one\ntwo\\x0d\n"},
                    Shown{"NoBlankEscapesTheBlank", kNoBlank, " U", "\\x20U"},
                    Shown{"Empty", kPrintableAscii, "", ""}),
    support::ByLabel());

// Every byte outside the printable range shows as \x and its two lowercase
// digits, worked out here from the byte's value.
TEST(ShownBytes, EveryOtherByteShowsAsTwoLowercaseHexDigits) {
  for (unsigned value = 0; value < 256; ++value) {
    if (value >= 0x20 && value <= 0x7e) continue;
    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(value)};
    std::string shown;
    appendShown(shown, byte, kPrintableAscii);
    const char digits[] = "0123456789abcdef";
    EXPECT_EQ(shown, std::string("\\x") + digits[value / 16] + digits[value % 16]) << value;
  }
}

TEST(ShownBytes, AppendsAfterWhatIsThere) {
  std::string out = "name: ";
  appendShown(out, std::string_view("\x01"), kPrintableAscii);
  appendHexDigits(out, 0xab);
  EXPECT_EQ(out, "name: \\x01ab");
}

}  // namespace
}  // namespace closeout
