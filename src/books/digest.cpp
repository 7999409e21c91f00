/*
 * Computes SHA-256 over input that arrives in pieces. Whole 64-byte blocks are hashed straight
 * from the caller's bytes, and a shorter tail waits in pending_ for the next add. finish sends its
 * padding through add as well, which changes the state, so an object gives one digest and takes no
 * more input afterwards.
 */
#include "books/digest.h"

#include <algorithm>

#include "host/sha256_instructions.h"
#include "host/shown_bytes.h"

namespace closeout {
namespace {

// n must be 1 to 31: zero would shift by 32, which is undefined.
constexpr std::uint32_t rotateRight(std::uint32_t x, unsigned n) {
  return (x >> n) | (x << (32U - n));
}

}  // namespace

Sha256::Sha256(Engine engine)
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      instructions_(engine == Engine::Best && hasSha256Instructions()) {}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count) {
  if (instructions_) {
    compressSha256Blocks(state_, blocks, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) compressPlainly(blocks + 64 * i);
}

void Sha256::compressPlainly(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  for (std::size_t i = 0; i < 16; ++i) {
    // Words are big-endian. Widening before the shift keeps a byte of 0x80 or more out of a signed
    // int's sign bit.
    w[i] = (std::uint32_t{block[4 * i]} << 24U) | (std::uint32_t{block[4 * i + 1]} << 16U) |
           (std::uint32_t{block[4 * i + 2]} << 8U) | std::uint32_t{block[4 * i + 3]};
  }
  for (std::size_t i = 16; i < 64; ++i) {
    const std::uint32_t s0 =
        rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3U);
    const std::uint32_t s1 =
        rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10U);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (std::size_t i = 0; i < 64; ++i) {
    const std::uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choice + kSha256RoundConstants[i] + w[i];
    const std::uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    // The order matters: each variable is read by its neighbour before it is overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::add(std::span<const std::uint8_t> bytes) {
  totalLength_ += bytes.size();
  std::size_t at = 0;
  // With 60 bytes pending and 10 arriving, 4 complete the block and the other 6 become the new
  // tail.
  if (pendingLength_ > 0) {
    const std::size_t taken = std::min(bytes.size(), pending_.size() - pendingLength_);
    std::copy_n(bytes.begin(), taken,
                pending_.begin() + static_cast<std::ptrdiff_t>(pendingLength_));
    pendingLength_ += taken;
    at = taken;
    // Going on here would reset pendingLength_ to 0 and lose the bytes just stored.
    if (pendingLength_ < pending_.size()) return;
    compress(pending_.data(), 1);
    pendingLength_ = 0;
  }
  const std::size_t whole = (bytes.size() - at) / pending_.size();
  compress(bytes.data() + at, whole);
  at += whole * pending_.size();
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), pending_.begin());
  pendingLength_ = bytes.size() - at;
}

Digest Sha256::finish() {
  // Taken before the padding goes through add, which raises totalLength_.
  const std::uint64_t bits = totalLength_ * 8;
  std::array<std::uint8_t, 72> padding{};
  padding[0] = 0x80;
  // The 8 length bytes must end a block: 55 pending gives a fill of 1, while 56 gives 64 and runs
  // into a second block, the longest case at 72 bytes.
  const std::size_t fill = (pendingLength_ < 56 ? 56 : 120) - pendingLength_;
  for (std::size_t i = 0; i < 8; ++i) {
    padding[fill + i] = static_cast<std::uint8_t>(bits >> (56U - 8U * i));
  }
  add(std::span<const std::uint8_t>(padding).first(fill + 8));
  Digest digest{};
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24U - 8U * j));
    }
  }
  return digest;
}

// parseState accepts exactly 64 digits without capitals, so this form must stay readable there.
std::string digestText(const Digest& digest) {
  std::string text;
  text.reserve(2 * digest.size());
  for (std::uint8_t byte : digest) appendHexDigits(text, byte);
  return text;
}

}  // namespace closeout
