// Steps 40 to 90: the two header records and whether a close-out is due.
#pragma once

namespace closeout {

class Run;

// Steps 40 and 50: maps the KEY fields and takes the index record count.
void checkKeyHeader(Run& run);
// Steps 70 to 90: maps the AGE fields, takes the bucket record count, the current
// period and the close-out flag; when a close-out is due, shows the working banner.
bool checkAgeHeader(Run& run);

}  // namespace closeout
