// The names a description gives its parts, and the JSON it is read and written
// as: what its reader and its writer share.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "files/open_file.h"

namespace closeout::acctset::description {

// Objects keep their members in the order given, as the description is written.
using Json = nlohmann::ordered_json;

inline constexpr std::string_view kKey = "key";
inline constexpr std::string_view kAge = "age";
inline constexpr std::string_view kLength = "length";
inline constexpr std::string_view kHeader = "header";
inline constexpr std::string_view kAccounts = "accounts";
inline constexpr std::string_view kBuckets = "buckets";
inline constexpr std::string_view kTail = "tail";
inline constexpr std::string_view kRecord = "record";
inline constexpr std::string_view kAmounts = "amounts";
inline constexpr std::uint64_t kBlockLength = OpenFile::kBlockSize;

}  // namespace closeout::acctset::description
