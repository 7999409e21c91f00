// The names the close-out gives a set's files, beside the names acctset uses:
// the close-out reads its base name as a line and makes 8.3 names of it, so a
// base name with trailing blanks, of 9 characters or more, or with bytes the
// host escapes is not the set of the same name to the close-out.
#pragma once

#include <optional>
#include <string>

#include "set_files.h"

namespace closeout::acctset {

// The drive a set's directory stands on when acctset runs the close-out over
// it (preview) and works out the names the run gives its files.
inline constexpr char kSetDriveLetter = 'B';

// Why the close-out, given the set's base name on the set's drive, would not
// work on the set's own two files; nullopt when it would.
std::optional<std::string> runNameNote(const SetName& name);

}  // namespace closeout::acctset
