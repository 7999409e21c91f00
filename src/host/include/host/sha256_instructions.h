// The processor's own SHA-256 instructions, where it has them: the compression of
// whole 64-byte blocks into a SHA-256 state (books/digest.h keeps the rest of the
// digest, and compresses in plain code where these are missing).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace closeout {

// Whether this processor has the instructions; false on other machines.
bool hasSha256Instructions();

// Compresses `blocks` 64-byte blocks at `data` into the state, as the plain
// compression function would. Only where hasSha256Instructions().
void compressSha256Blocks(std::array<std::uint32_t, 8>& state, const std::uint8_t* data,
                          std::size_t blocks);

}  // namespace closeout
