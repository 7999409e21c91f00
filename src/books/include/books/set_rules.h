// The close-out's rules over a whole account set as the books hold it: the
// accounts the roll-up visits, the header numbers as the run reads them, and
// where each of them stops a close-out of the set.
#pragma once

#include <cstddef>
#include <optional>

#include "books/account_set.h"
#include "books/close_out_rules.h"

namespace closeout {

// The account records the roll-up visits that the KEY file holds: records 2 to
// the index record count. Those past the file's end read as zero bytes and take
// no part.
std::size_t accountsVisited(const KeyFileContents& key);
// The bucket records the clearing visits that the AGE file holds: records 2 to the
// bucket record count.
std::size_t bucketRecordsVisited(const AgeFileContents& age, std::int16_t bucketRecordCount);
// Whether the roll-up rolls up an account: one it visits takes part.
bool rollsUpAnAccount(const KeyFileContents& key);

// The header numbers of a set as a close-out reads them. Each one's stop is where
// that number alone stops a close-out of the set, the other header fields letting
// it go on: error 6 for a text that cannot be made a 16-bit integer; when a
// close-out is due, error 5 for a count that wraps the run's counter and for a
// current period with no slots where the close-out selects them.
struct HeaderNumbers {
  HeaderNumber keyHeaderNumber;
  HeaderNumber indexRecordCount;
  HeaderNumber bucketRecordCount;
  HeaderNumber currentPeriod;
};
HeaderNumbers headerNumbers(const AccountSet& set);

// Where a close-out of the set stops on account of its headers, if it does: of
// the stops of its header numbers, the one the run meets first.
std::optional<RunStop> closeOutStop(const AccountSet& set);

}  // namespace closeout
