// What is wrong or odd in an account set, as the close-out would meet it.
#pragma once

#include <string>
#include <string_view>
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

// Errors: the books are not what the run expects (it fails, never rolls an account
// up, or never closes the set out). Warnings: odd, but the run goes through.
std::vector<Finding> checkSet(const AccountSet& set, const SetName& name);

// "PATH: record R, FIELD: error: MESSAGE", or "PATH: warning: MESSAGE" for the
// file as a whole.
std::string findingText(const Finding& finding);
// One findingText line per finding.
void writeFindings(const std::vector<Finding>& findings, TextSink& sink);
std::string findingsText(const std::vector<Finding>& findings);

}  // namespace closeout::acctset
