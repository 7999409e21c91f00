// Text a command makes, handed on as it is made, so that the text of a large set
// (a listing, a comparison, an export) is never held whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace closeout::acctset {

class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void write(std::string_view text) = 0;
};

// Keeps everything it is given: a short text, or one to be looked at whole.
class KeptText final : public TextSink {
 public:
  void write(std::string_view text) override { kept += text; }
  std::string kept;
};

// Collects text and hands it on to another sink in pieces of about kPiece
// bytes: few writes of the output, and never more than a piece held.
class TextPieces final : public TextSink {
 public:
  static constexpr std::size_t kPiece = std::size_t{64} * 1024;

  explicit TextPieces(TextSink& to) : to_(to) { piece_.reserve(kPiece); }
  TextPieces(const TextPieces&) = delete;
  TextPieces& operator=(const TextPieces&) = delete;
  ~TextPieces() override = default;

  // The piece is handed on before it would pass kPiece; a text of a piece or
  // more is handed on as it is, after what was held.
  void write(std::string_view text) override {
    if (piece_.size() + text.size() > kPiece) flush();
    if (text.size() >= kPiece) {
      to_.write(text);
    } else {
      piece_ += text;
    }
  }
  TextPieces& operator<<(std::string_view text) {
    write(text);
    return *this;
  }
  // Hands on what is held (nothing when nothing is).
  void flush() {
    if (piece_.empty()) return;
    to_.write(piece_);
    piece_.clear();
  }

 private:
  TextSink& to_;
  std::string piece_;
};

}  // namespace closeout::acctset
