// The digest a generation keeps of each of its files: SHA-256 of the bytes, so that
// a copy damaged after it was saved is told from a sound one. Blocks are
// compressed with the processor's own instructions where it has them
// (host/sha256_instructions.h), in plain code otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace closeout {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  // Plain: the plain code even where the instructions are there.
  enum class Engine { Best, Plain };

  explicit Sha256(Engine engine = Engine::Best);
  // Adds bytes; any number of calls in any sizes gives the digest of them all.
  void add(std::span<const std::uint8_t> bytes);
  // The digest of every byte added. The object is used up.
  Digest finish();

 private:
  // Compresses whole 64-byte blocks.
  void compress(const std::uint8_t* blocks, std::size_t count);
  void compressPlainly(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_{};
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingLength_ = 0;
  std::uint64_t totalLength_ = 0;
  bool instructions_ = false;
};

// Lowercase hexadecimal, two digits a byte.
std::string digestText(const Digest& digest);

}  // namespace closeout
