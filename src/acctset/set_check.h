// What is wrong or odd in an account set, as the close-out would meet it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "books/account_set.h"
#include "set_files.h"
#include "text_sink.h"

namespace closeout::acctset {

enum class Severity { Error, Warning };

struct Finding {
  Severity severity = Severity::Error;
  std::string_view file;   // the host path of the KEY or AGE file, in the set's name
  std::size_t record = 0;  // 0: the file as a whole
  std::string field;       // the field of the record; every finding on a record names one
  std::string message;
  // What kind of finding it is, in a few words: "an amount beyond" and the
  // plausible bounds.
  std::string_view kind;
};

// Where check lists a finding: the KEY file's findings before the AGE file's, each
// file's in record order (0, the file as a whole, first), and the findings of one
// record in the order they are found.
struct FindingPlace {
  bool ageFile = false;
  std::size_t record = 0;
  std::size_t found = 0;  // how many findings were found before it
  friend bool operator<(const FindingPlace& a, const FindingPlace& b) {
    return std::tie(a.ageFile, a.record, a.found) < std::tie(b.ageFile, b.record, b.found);
  }
};

// Takes check's findings as they are found, each with its place in the list.
class FindingSink {
 public:
  virtual ~FindingSink() = default;
  virtual void add(Finding finding, const FindingPlace& place) = 0;
};

// Errors: the books are not what the run expects (it fails, never rolls an account
// up, or never closes the set out). Warnings: odd, but the run goes through.
// Every finding in the order of the list.
std::vector<Finding> checkSet(const AccountSet& set, const SetName& name);
// Every finding handed on as it is found, which is not the order of the list:
// nothing is held (the findings of a large set take many times its size).
void checkSet(const AccountSet& set, const SetName& name, FindingSink& sink);

// "PATH: record R, FIELD: error: MESSAGE", or "PATH: warning: MESSAGE" for the
// file as a whole.
std::string findingText(const Finding& finding);
// One findingText line per finding.
void writeFindings(const std::vector<Finding>& findings, TextSink& sink);
std::string findingsText(const std::vector<Finding>& findings);

}  // namespace closeout::acctset
