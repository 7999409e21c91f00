// What a due close-out writes into an account set, worked out from the set's
// bytes before it, and whether a set's files hold a mix of the bytes before and
// those writes: the state a close-out stopped part way (killed, or ended by a host
// failure before its commit point) leaves behind.
//
// A close-out writes, in this order: the period total of every account it rolls
// up, the cleared slots of the next period in every bucket record, then the AGE
// header with the new period and the flag "I". Each record write hands whole
// 128-byte blocks to the host, so a file it grows ends at a whole block.
//
// Nothing here raises: a failure to read a file comes back as the host's failure
// in the result, never as a verdict.
#pragma once

#include <cstdint>

#include "host/host_file_system.h"

namespace closeout {

// The two files of a set; bytes past the end of a file read as zero bytes.
struct SetFiles {
  HostFile& key;
  HostFile& age;
};

// Whether every byte of `books` is the byte `before` holds there or the byte the
// close-out of `before` writes there; the AGE header is the one before or the one
// after, whole; each file's length is its length before, its length after, or a
// whole block between them. False when `before` is not due for a close-out, or
// when its current period selects no amounts (a close-out that fails on it) and
// the books are not exactly `before`. A host failure while reading is returned.
HostResult<bool> holdsPartOfCloseOut(SetFiles books, SetFiles before);

// How far a due close-out may write into each file of a set, at most: the KEY
// file to the block in which a record starting inside it ends (an account record
// past its end reads as one that takes no part), the AGE file to the block in which
// the last bucket record its header counts ends, if that is past its end.
struct CloseOutReach {
  std::uint64_t key = 0;
  std::uint64_t age = 0;
};
CloseOutReach closeOutReach(std::uint64_t keyLength, std::uint64_t ageLength,
                            std::int16_t bucketRecords);

}  // namespace closeout
