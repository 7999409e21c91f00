// A JSON document handed on a member at a time, as nlohmann's dump(2) of the
// whole object writes it, its long arrays an element at a time, so that a
// document of a large set (or of many sets) is never held whole.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "numbers/exact_sum.h"
#include "report/figures.h"
#include "text_sink.h"

namespace closeout::acctset {

using Json = nlohmann::ordered_json;

// An exact decimal text and, beside it under the key with "_rounded" appended,
// its two-decimal text as the report shows it.
inline void putFigure(Json& json, const std::string& key, const ExactSum& figure) {
  json[key] = figure.exactText();
  json[key + "_rounded"] = figure.fixedText(kShownDecimals);
}

class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(TextSink& sink) : sink_(sink) {}

  void member(std::string_view key, const Json& value) {
    startMember(key);
    writeIndented(value.dump(2), 1);
  }
  // An array member whose elements `each` hands to the function it is given.
  template <class Each>
  void arrayMember(std::string_view key, Each each) {
    startArray(key);
    each([&](const Json& element) { this->element(element); });
    endArray();
  }
  // The same an element at a time: startArray, element for each, endArray.
  void startArray(std::string_view key) {
    startMember(key);
    elements_ = 0;
  }
  void element(const Json& value) {
    sink_.write(elements_++ == 0 ? "[\n    " : ",\n    ");
    writeIndented(value.dump(2), 2);
  }
  void endArray() { sink_.write(elements_ == 0 ? "[]" : "\n  ]"); }
  void finish() { sink_.write(members_ == 0 ? "{}\n" : "\n}\n"); }

 private:
  void startMember(std::string_view key) {
    sink_.write(members_++ == 0 ? "{\n  " : ",\n  ");
    sink_.write(Json(std::string(key)).dump() + ": ");
  }
  // A dump(2) text `depth` levels in: every line after its first indented.
  void writeIndented(const std::string& text, std::size_t depth) {
    const std::string indent(2 * depth, ' ');
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      sink_.write(std::string_view(text).substr(start, end + 1 - start));
      sink_.write(indent);
    }
    sink_.write(std::string_view(text).substr(start));
  }

  TextSink& sink_;
  std::size_t members_ = 0;
  std::size_t elements_ = 0;  // of the array being written
};

}  // namespace closeout::acctset
