// Cursor over JSON text. The text is parsed once with nlohmann's SAX parser
// into a flat token list (strings in one arena), which the readers then walk;
// every message carries " at line L column C".
#pragma once

#include <optional>
#include <vector>

#include "core/json/cursor.h"

namespace dv::json {

class TextCursor final : public Cursor {
 public:
  // Parses TEXT (one JSON value, whitespace around it). A syntax fault is
  // kept in syntax_error(); the cursor must not be walked then.
  explicit TextCursor(std::string_view text);

  const std::optional<std::string>& syntax_error() const { return syntax_error_; }

  Kind kind() const override;
  bool get_bool() const override { return tokens_[at_].b; }
  std::uint64_t get_unsigned() const override { return tokens_[at_].u; }
  std::int64_t get_signed() const override { return tokens_[at_].i; }
  double get_float() const override { return tokens_[at_].d; }
  std::string_view get_string() const override;
  std::string take_string() override;
  void next() override;
  void skip() override;
  void enter_object() override;
  bool next_key(std::string_view& key) override;
  void enter_array() override;
  bool next_element() override;
  bool from_text() const override { return true; }
  [[noreturn]] void fail_too_long() const override;

  enum class Tok : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, BeginArray, BeginObject, Key, EndArray, EndObject };
  struct Token {
    Tok tok;
    bool b = false;
    bool in_text = false;  // string: str_at indexes the text (no escapes), else the arena
    std::uint32_t str_len = 0;
    // Bytes consumed when the token was complete.
    std::size_t offset = 0;
    union {
      std::uint64_t u;
      std::int64_t i;
      double d;
      std::size_t end;     // BeginArray/BeginObject: index of the closing token
      std::size_t str_at;  // String/Key
    };
  };

 protected:
  std::string position(bool last) const override;

 private:
  friend class TokenBuilder;
  void enter();

  std::string_view text_;
  std::vector<Token> tokens_;
  std::string arena_;
  std::optional<std::string> syntax_error_;
  std::size_t at_ = 0;
  std::size_t last_ = 0;
  int depth_ = 0;
};

// " at line L column C" for a fault at byte INDEX of TEXT (0-based); at the
// end of the text the column is that of the last character.
std::string text_position(std::string_view text, std::size_t index);

}  // namespace dv::json
