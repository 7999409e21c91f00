// SHA-256 against coreutils' sha256sum, in both engines, over lengths around the
// 64-byte block and its 56-byte padding limit, fed whole and in odd pieces.
#include "books/digest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/file_bytes.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace closeout {
namespace {

TEST(DigestTest, EveryLengthGivesTheDigestOfSha256sum) {
  // The expected digests come from this program, so the test is skipped where it is missing.
  if (!std::filesystem::exists("/usr/bin/sha256sum")) GTEST_SKIP() << "sha256sum is needed";
  testing::TempDir dir;
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(20261225);
  for (std::size_t length : {0UL, 1UL, 3UL, 55UL, 56UL, 57UL, 63UL, 64UL, 65UL, 119UL, 120UL, 128UL,
                             1000UL, 4096UL, 300001UL}) {
    SCOPED_TRACE("length " + std::to_string(length));
    testing::Bytes bytes(length);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    testing::writeBytes(dir / "data", bytes);
    const testing::ProcessResult sum =
        testing::runProcess("/usr/bin/sha256sum", {(dir / "data").string()}, dir.path());
    ASSERT_EQ(sum.status, 0);
    // The digest is 32 bytes printed as 64 hex digits; the file name after it is cut off.
    const std::string expected = sum.output.substr(0, 64);
    for (Sha256::Engine engine : {Sha256::Engine::Best, Sha256::Engine::Plain}) {
      Sha256 whole(engine);
      whole.add(bytes);
      EXPECT_EQ(digestText(whole.finish()), expected);
      Sha256 pieces(engine);
      // Pieces run 1, 4, 13, 40, 24, 73 and so on, between 1 and 97 bytes, so block borders fall
      // inside them. The size is never 0, so the loop ends. For length 0 nothing is added before
      // finish.
      for (std::size_t at = 0, piece = 1; at < length; at += piece, piece = piece * 3 % 97 + 1) {
        // The last piece is cut to the bytes that remain.
        pieces.add(std::span(bytes).subspan(at, std::min(piece, length - at)));
      }
      EXPECT_EQ(digestText(pieces.finish()), expected);
    }
  }
}

}  // namespace
}  // namespace closeout
