/*
 * Reads and writes whole files in binary mode, so no byte is translated on the way.
 */
#include "support/file_bytes.h"

#include <fstream>
#include <iterator>

namespace closeout::testing {

// A file that cannot be opened reads as no bytes.
Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Takes the characters alone, with no terminating zero added.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace closeout::testing
