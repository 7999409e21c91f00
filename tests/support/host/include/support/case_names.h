// Names for the cases of a parameterised test, so that every test's name is
// plain text that stays the same from build to build (never the bytes of its
// parameter, which may hold pointers or control characters).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace closeout::support {

// A case's name made of what a test name may hold: letters and digits, every
// other byte as '_'.
inline std::string caseName(std::string_view label) {
  std::string name(label);
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name.empty() ? std::string("_") : name;
}

// The name generator for a parameter with a `label` member.
struct ByLabel {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return caseName(info.param.label);
  }
};

}  // namespace closeout::support
