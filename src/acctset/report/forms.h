// The aging report of an account set (report/figures.h) in its three forms: text
// for a terminal, a self-contained HTML page, and JSON for other programs.
#pragma once

#include <cstddef>
#include <string>

#include "report/figures.h"

namespace closeout::acctset {

// The headline, the aging summary with a bar per period, the accounts with the
// `top` largest balances (every account when top is 0), the accounts that take
// no part and check's findings.
std::string reportText(const AgingReport& report, std::size_t top);

// One HTML5 page with its styles and script inline and nothing from elsewhere:
// the headline, the summary as a table and a chart, every account in a sortable
// table, the accounts that take no part and check's findings.
std::string reportHtml(const AgingReport& report);

// The figures, every amount as its exact decimal text.
std::string reportJson(const AgingReport& report);

}  // namespace closeout::acctset
