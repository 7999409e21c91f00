// Whole files as bytes, for tests that put real files in place or read them back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace closeout::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes bytesOf(std::string_view text);

}  // namespace closeout::testing
