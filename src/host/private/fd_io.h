// Writing to and closing a file descriptor and telling what a file is, shared
// by the adapters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "host/host_file_system.h"

namespace closeout::posix {

// Writes every byte, taking partial writes and interrupted calls in its stride;
// returns 0, or the errno value of the write that failed.
int writeAll(int fd, std::span<const std::uint8_t> bytes);
int writeAll(int fd, std::string_view bytes);
// The same at a file offset, with pwrite(2).
int writeAllAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Closes the descriptor; returns 0, or the errno value of what the close
// reports the file system could not do. An interrupted close is no failure:
// Linux has closed the descriptor all the same.
int closeReporting(int fd);

// What a file is, from the st_mode of stat(2).
FileType fileTypeOf(mode_t mode);

}  // namespace closeout::posix
