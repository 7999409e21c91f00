// Checks on the in-memory host file system (host/memory_file_system.h).
#pragma once

#include <string>

#include "host/memory_file_system.h"

namespace closeout::testing {

// The bytes of the file; fails the test's expectation, and gives no bytes, when
// there is no such file.
MemoryFileSystem::Bytes contentsOf(const MemoryFileSystem& files, const std::string& path);

}  // namespace closeout::testing
