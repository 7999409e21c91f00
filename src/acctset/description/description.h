// An account set as a JSON description, and as CSV rows for a spreadsheet.
//
// {
//   "key": {
//     "length": 640,                        // the file's length in bytes
//     "header": {"header number": " 11", "index record count": 11, "fields 3 to 6": ""},
//     "accounts": [                         // KEY records 2, 3, ...
//       {"record": 2, "key text": "1001", "index count": 0, "period total": "0",
//        "account text": "Hardware", "bucket record number": 3, "last byte": ""}],
//     "tail": "hex 1a"                      // bytes past the last record
//   },
//   "age": {
//     "length": 1152,
//     "header": {"bucket record count": " 12", "current period": " 2",
//                "close-out flag": "U", "field 2": "", "field 5": "", ...},
//     "buckets": [{"record": 2, "amounts": [["0", "0", "0", "0"],   // group 1, periods 1-4
//                                           ["0", "0", "0", "0"],   // group 2
//                                           ["0", "0", "0", "0"]]}]  // group 3
//   }
// }
//
// Numbers given as text are read whole (number_forms.h, readNumber): "suite "
// before a text asks for the suite's own reading of it. No key appears twice in
// an object; the description nests at most 64 levels and holds no value longer
// than 4096 bytes; a "length" may not cut a record or the tail, nor be more than
// an account file holds.
//
// Texts are blank-filled to the field's width; a text that is not printable ASCII
// (or begins with "hex ") is written as the hex form of every byte. Numbers are
// the exact decimal when the suite reads it back to the same eight bytes, else
// the hex form; a description may give any text the suite reads as a number, or
// a JSON number. Without "length" a file ends at the end of its last 128-byte
// block, zero-filled, as the suite's programs grow their files.
#pragma once

#include <string>
#include <string_view>

#include "books/account_set.h"
#include "host/host_file_system.h"
#include "text_sink.h"

namespace closeout::acctset {

// The description, as nlohmann's dump(2) of it would write it.
void exportJson(const AccountSet& set, TextSink& sink);
std::string exportJson(const AccountSet& set);

// A header row, then one row per account (RFC 4180 quoting): record, key text,
// account text, last byte, bucket record number, period total, amount 1 to 12 of
// its bucket record (empty when the AGE file holds no such record). A text cell
// beginning with =, +, -, @, a tab or a carriage return, which a spreadsheet
// would take for a formula, begins with an apostrophe; number cells never do.
void exportCsv(const AccountSet& set, TextSink& sink);
// One CSV cell: quoted (quotes doubled) where it holds a comma, a quote or a line
// end. A text cell also begins with an apostrophe where a spreadsheet would take
// it for a formula.
std::string csvCell(const std::string& text);
std::string csvTextCell(const std::string& text);
std::string exportCsv(const AccountSet& set);

// The set a description gives; an InputError naming `source` and, where there is
// one, the record and the field, for anything it cannot take. A file is read in
// pieces to its end, whatever length the host reports (a pipe reports none).
AccountSet setFromDescription(std::string_view json, std::string_view source);
AccountSet setFromDescription(HostFile& file, std::string_view source);

}  // namespace closeout::acctset
