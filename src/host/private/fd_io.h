// Writing to, copying and closing file descriptors and telling what a file is, shared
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

// Copies the bytes of `in` to `out` inside the kernel, as blocks of `out`'s own:
// never a clone (FICLONE, or copy_file_range, which clones where the file system
// can), since a copy that shares the books' blocks makes every later write of the
// books need a new block. Holes stay holes: only the data is copied, and the
// length is set at the end. A file that ends sooner than `length` (cut
// meanwhile) is copied as far as it goes. Returns 0, or the errno value of the
// call that failed.
int copyInKernel(int in, int out, std::uint64_t length);

// What a file is, from the st_mode of stat(2).
FileType fileTypeOf(mode_t mode);

}  // namespace closeout::posix
