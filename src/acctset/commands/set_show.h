// An account set laid out for a reader: both headers, then every account with its
// bucket record's twelve amounts as three groups by four periods.
#pragma once

#include <string>

#include "books/account_set.h"
#include "fields.h"
#include "set_files.h"
#include "text_sink.h"

namespace closeout::acctset {

// The listing, handed on account by account.
void writeShow(const AccountSet& set, const SetName& name, NumberStyle style, TextSink& sink);
// The whole listing.
std::string showText(const AccountSet& set, const SetName& name, NumberStyle style);

}  // namespace closeout::acctset
