// Where a value of a description lies, and how a value is shown, for the
// reader's messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "description/description_keys.h"
#include "set_files.h"

namespace closeout::acctset::description {

// A value of the description in a message: a text as messageValue shows it,
// anything else as JSON, cut as long.
inline std::string shownValue(const Json& value) {
  if (value.is_string()) return messageValue(value.get<std::string>());
  std::string text = value.dump();
  if (text.size() > kMessageValueBytes) {
    text.resize(kMessageValueBytes);
    text += "...";
  }
  return text;
}

// Where a value of a description is, for messages.
struct Place {
  std::string_view source;
  std::string_view file;  // "KEY" or "AGE"
  std::size_t record = 0;
  std::string field;

  [[noreturn]] void fail(const std::string& problem) const {
    std::string text = std::string(source) + ": " + std::string(file);
    if (record != 0) text += " record " + std::to_string(record);
    if (!field.empty()) text += ", " + field;
    throw InputError(text + ": " + problem);
  }
  Place at(std::string name) const {
    Place place = *this;
    place.field = std::move(name);
    return place;
  }
};

}  // namespace closeout::acctset::description
