// A description's bytes as the JSON parser takes them, a piece at a time, from
// a text or a host file, and the limits a description is held to while read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>

#include "host/host_file_system.h"
#include "set_files.h"

namespace closeout::acctset::description {

// The largest value a description holds: no field's hex form comes near it.
constexpr std::size_t kLongestValue = 4096;
// How deep a description nests: a record's amounts lie five levels down.
constexpr std::size_t kDeepest = 64;
// How many values a description holds outside its records, and in one record.
constexpr std::size_t kMostValues = 1024;
constexpr std::size_t kMostRecordValues = 256;
// How much of the description is read at a time.
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// The description's bytes for the JSON parser, a piece at a time, stopped at a
// value longer than kLongestValue: the lexer would hold all of it.
class DescriptionInput : public std::streambuf {
 public:
  explicit DescriptionInput(std::string_view source) : source_(source) {}

  // Why the input stopped early, if it did.
  const std::optional<std::string>& stopped() const { return stopped_; }

  // The bytes one at a time, for the parser, straight from the piece held; the
  // default iterator is the end.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator() = default;
    explicit Iterator(DescriptionInput* input) : input_(input) {}
    reference operator*() const { return *input_->gptr(); }
    Iterator& operator++() {
      input_->gbump(1);
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.atEnd() == b.atEnd(); }

   private:
    bool atEnd() const { return input_ == nullptr || !input_->more(); }
    DescriptionInput* input_ = nullptr;
  };
  Iterator begin() { return Iterator(this); }
  static Iterator end() { return {}; }

 protected:
  // The next bytes of the description into `into`; 0 at its end.
  virtual std::size_t fill(std::span<char> into) = 0;
  // Called at most once: nothing is read once the input has stopped.
  void stop(std::string why) { stopped_ = std::move(why); }

 private:
  int_type underflow() override {
    if (stopped_) return traits_type::eof();
    std::size_t size = fill(buffer_);
    // Followed in a local copy: the bytes read could alias the members, and
    // the compiler would reload them after every byte.
    TokenState state = state_;
    for (std::size_t i = 0; i < size; ++i) {
      if (!state.take(buffer_[i])) {
        stop(std::string(source_) + ": byte " + std::to_string(offset_ + i) +
             ": a value longer than " + std::to_string(kLongestValue) +
             " bytes, more than any field of the books takes");
        size = i;
        break;
      }
    }
    state_ = state;
    offset_ += size;
    if (size == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + size);
    return traits_type::to_int_type(buffer_[0]);
  }

  // Whether a byte is there to take, the next piece read when one is needed.
  bool more() { return gptr() != egptr() || underflow() != traits_type::eof(); }

  static bool endsAToken(char c) {
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
      case '{':
      case '}':
      case '[':
      case ']':
      case ',':
      case ':':
        return true;
      default:
        return false;
    }
  }

  // Where the bytes read so far leave the current token.
  struct TokenState {
    std::size_t run = 0;
    bool inString = false;
    bool escaped = false;

    // Follows strings and other tokens; false when one grows too long.
    bool take(char c) {
      if (inString) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          inString = false;
          run = 0;
          return true;
        }
      } else if (c == '"') {
        inString = true;
        run = 0;
        return true;
      } else if (endsAToken(c)) {
        run = 0;
        return true;
      }
      return ++run <= kLongestValue;
    }
  };

  std::string_view source_;
  std::array<char, kReadChunk> buffer_{};
  std::uint64_t offset_ = 0;
  TokenState state_;
  std::optional<std::string> stopped_;
};

class TextInput final : public DescriptionInput {
 public:
  TextInput(std::string_view text, std::string_view source)
      : DescriptionInput(source), text_(text) {}

 private:
  std::size_t fill(std::span<char> into) override {
    const std::size_t size = std::min(into.size(), text_.size());
    std::copy_n(text_.begin(), size, into.begin());
    text_.remove_prefix(size);
    return size;
  }
  std::string_view text_;
};

// A file read to its end in order, whatever length the host reports for it: a
// pipe or a terminal has none.
class FileInput final : public DescriptionInput {
 public:
  FileInput(HostFile& file, std::string_view source) : DescriptionInput(source), file_(file) {}

 private:
  std::size_t fill(std::span<char> into) override {
    HostResult<std::size_t> read =
        file_.readAt(offset_, std::span(reinterpret_cast<std::uint8_t*>(into.data()), into.size()));
    if (!read.ok()) {
      stop(describeHostFailure(read.failure(), file_.path()));
      return 0;
    }
    offset_ += read.value();
    return read.value();
  }
  HostFile& file_;
  std::uint64_t offset_ = 0;
};

}  // namespace closeout::acctset::description
