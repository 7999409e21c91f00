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

namespace closeout::acctset {

std::string exportJson(const AccountSet& set);

// A header row, then one row per account (RFC 4180 quoting): record, key text,
// account text, last byte, bucket record number, period total, amount 1 to 12 of
// its bucket record (empty when the AGE file holds no such record).
std::string exportCsv(const AccountSet& set);

// The set a description gives; an InputError naming `source` and, where there is
// one, the record and the field, for anything it cannot take.
AccountSet setFromDescription(std::string_view json, std::string_view source);

}  // namespace closeout::acctset
