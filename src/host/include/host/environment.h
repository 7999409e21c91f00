// The process environment, read once at start: the programs take their settings
// from this copy, never from the live environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace closeout {

class Environment {
 public:
  Environment() = default;
  // Entries of the form NAME=VALUE; the first entry of a name counts.
  explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {}

  std::optional<std::string_view> find(std::string_view name) const {
    for (const std::string& entry : entries_) {
      std::string_view text = entry;
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
        text.remove_prefix(name.size() + 1);
        return text;
      }
    }
    return std::nullopt;
  }

  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// The environment the process was started with.
Environment processEnvironment();

}  // namespace closeout
