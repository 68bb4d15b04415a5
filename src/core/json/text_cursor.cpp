/*
 * Turns JSON text into tokens in one pass, then walks them by index. The constructor drives the
 * SAX parser over a CountingIter, whose running byte count lets TokenBuilder stamp tokens with
 * their end offsets; TokenBuilder also rewords the parser's faults. Walking moves at_ forward, and
 * an opening token holds the index of its closing one, so a container can be jumped over. last_
 * keeps the token just passed, so that position can place a fault there or on the current one.
 */
#include "core/json/text_cursor.h"

#include <cstring>
#include <iterator>

#include "core/json/json_chars.h"

namespace dv::json {

namespace {

// Forward iterator that reports how far the parser has read, so tokens and
// faults get their place in the text.
struct CountingIter {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char* base = nullptr;
  // Shared by copies of the iterator, so the count goes on whichever copy the parser advances.
  std::size_t* read = nullptr;

  reference operator*() const { return *p; }
  CountingIter& operator++() {
    ++p;
    *read = static_cast<std::size_t>(p - base);
    return *this;
  }
  CountingIter operator++(int) {
    CountingIter old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIter& o) const { return p == o.p; }
};

}  // namespace

std::string text_position(std::string_view text, std::size_t index) {
  bool at_end = index >= text.size();
  std::size_t c = at_end ? text.size() : index;
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < c; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = c - line_start + (at_end ? 0 : 1);
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Receives the parser's events and appends tokens to the cursor. Returning true lets the parse go
// on; parse_error returns false to end it. open_ holds the token indexes of containers not yet
// closed.
class TokenBuilder {
 public:
  using Tok = TextCursor::Tok;
  TokenBuilder(TextCursor& c, const std::size_t& read) : c_(c), read_(read) {}

  bool null() { return push(Tok::Null); }
  bool boolean(bool v) {
    push(Tok::Bool);
    c_.tokens_.back().b = v;
    return true;
  }
  // nlohmann sends integers without a minus sign to number_unsigned, so this gets the negative
  // ones and "-0".
  bool number_integer(Json::number_integer_t v) {
    if (v == 0) {
      // "-0": a signed zero is no unsigned integer; it reads as the float -0.0.
      push_number(Tok::Float);
      c_.tokens_.back().d = -0.0;
      return true;
    }
    push_number(Tok::Signed);
    c_.tokens_.back().i = v;
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    push_number(Tok::Unsigned);
    c_.tokens_.back().u = v;
    return true;
  }
  bool number_float(Json::number_float_t v, const std::string&) {
    push_number(Tok::Float);
    c_.tokens_.back().d = v;
    return true;
  }
  bool string(std::string& s) { return push_string(Tok::String, s); }
  bool binary(Json::binary_t&) { return push(Tok::Null); }
  bool key(std::string& s) { return push_string(Tok::Key, s); }
  bool start_object(std::size_t) {
    // Taken before the push, so the size is the index the opening token is about to get.
    open_.push_back(c_.tokens_.size());
    return push(Tok::BeginObject);
  }
  bool start_array(std::size_t) {
    open_.push_back(c_.tokens_.size());
    return push(Tok::BeginArray);
  }
  bool end_object() { return close(Tok::EndObject); }
  bool end_array() { return close(Tok::EndArray); }

  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    c_.syntax_error_ = describe_syntax(position, last_token, ex.what());
    return false;
  }

 private:
  bool push(Tok t) {
    TextCursor::Token tok{};
    tok.tok = t;
    tok.offset = read_;
    tok.u = 0;
    c_.tokens_.push_back(tok);
    return true;
  }
  // A number is complete only when the parser has read one character past
  // it (unless the text ended there).
  void push_number(Tok t) {
    push(t);
    std::size_t off = read_;
    // In [12,3] the parser has read the comma when it reports 12: read_ is 4, text[3] is ',', and
    // the offset becomes 3, just past the 2.
    if (off > 0 && off <= c_.text_.size() && !is_number_char(c_.text_[off - 1])) --off;
    c_.tokens_.back().offset = off;
  }
  // Strings without escapes are read back from the text itself; only the
  // others are kept decoded in the arena.
  bool push_string(Tok t, std::string& s) {
    push(t);
    auto& tok = c_.tokens_.back();
    tok.str_len = static_cast<std::uint32_t>(s.size());
    std::string_view text = c_.text_;
    std::size_t end = read_;  // just past the closing quote
    // For the text "ab" with its quotes, END is 4 and the 2 bytes from index 1 match, so the token
    // points into the text. An escape such as \n decodes to a different byte, the comparison fails
    // and the string goes to the arena.
    if (end >= s.size() + 2 && text[end - 1] == '"' && text.compare(end - 1 - s.size(), s.size(), s) == 0) {
      tok.in_text = true;
      tok.str_at = end - 1 - s.size();
    } else {
      tok.str_at = c_.arena_.size();
      c_.arena_ += s;
    }
    return true;
  }
  bool close(Tok t) {
    std::size_t open = open_.back();
    open_.pop_back();
    // The closing token is pushed next, so the current size is its index: for [1,2] the opening
    // token gets end = 3.
    c_.tokens_[open].end = c_.tokens_.size();
    return push(t);
  }

  // Sorts faults by phrases in nlohmann's exception text, so the strings tested here must match
  // the library's wording, and the order of the tests counts.
  std::string describe_syntax(std::size_t position, const std::string& last_token, std::string_view what) const {
    std::string_view text = c_.text_;
    auto has = [&](std::string_view s) { return what.find(s) != std::string_view::npos; };
    // The parser counts the character it failed on as read.
    std::size_t at = position > 0 ? position - 1 : 0;
    if (has("; expected end of input")) {
      // The parser's position may lie past the stray token, so its start is sought from the end of
      // the last good one: "1 2" gives column 3.
      std::size_t i = c_.tokens_.empty() ? 0 : c_.tokens_.back().offset;
      while (i < text.size() && is_ws(text[i])) ++i;
      return "trailing characters" + text_position(text, i);
    }
    if (has("number overflow")) return "number out of range" + text_position(text, at);
    if (has("unexpected end of input") || (has("missing closing quote") && at >= text.size())) {
      std::string_view what_eof = "EOF while parsing a value";
      if (has("missing closing quote")) {
        what_eof = "EOF while parsing a string";
      } else if (!open_.empty() && !expecting_value(at)) {
        what_eof = c_.tokens_[open_.back()].tok == Tok::BeginArray ? "EOF while parsing a list"
                                                                   : "EOF while parsing an object";
      }
      return std::string(what_eof) + text_position(text, text.size());
    }
    if (has("control character")) return "control character (\\u0000-\\u001F) found while parsing a string" + text_position(text, at);
    if (has("ill-formed UTF-8")) return "invalid unicode code point" + text_position(text, at);
    if (has("surrogate")) return "lone leading surrogate in hex escape" + text_position(text, at);
    if (has("after backslash") || has("4 hex digits")) return "invalid escape" + text_position(text, at);
    if (has("invalid number")) return "invalid number" + text_position(text, at);
    bool closer = has("unexpected ']'") || has("unexpected '}'");
    if (closer && previous_non_ws(at) == ',') return "trailing comma" + text_position(text, at);
    // This test and the separator's must come before the plain object one, whose phrase "while
    // parsing object " is contained in theirs.
    if (has("while parsing object key")) return "key must be a string" + text_position(text, at);
    if (has("while parsing object separator")) return "expected `:`" + text_position(text, at);
    if (has("while parsing object -") || has("while parsing object ")) return "expected `,` or `}`" + text_position(text, at);
    if (has("while parsing array")) return "expected `,` or `]`" + text_position(text, at);
    if (!last_token.empty() && (last_token[0] == 't' || last_token[0] == 'f' || last_token[0] == 'n'))
      return "expected ident" + text_position(text, at);
    return "expected value" + text_position(text, at);
  }

  char previous_non_ws(std::size_t at) const {
    std::string_view text = c_.text_;
    while (at > 0) {
      --at;
      if (at < text.size() && !is_ws(text[at])) return text[at];
    }
    return 0;
  }

  // True when the text before the end stops at a ',' or ':', where a value
  // must follow.
  bool expecting_value(std::size_t at) const {
    char p = previous_non_ws(at + 1);
    return p == ',' || p == ':';
  }

  TextCursor& c_;
  const std::size_t& read_;
  std::vector<std::size_t> open_;
};

TextCursor::TextCursor(std::string_view text) : text_(text) {
  // Every token but the first follows a ',', ':' or an opening bracket, or
  // is a closing one: counting those bounds the token list, which is then
  // allocated once.
  std::size_t bound = 1;
  // Characters inside strings are counted too, which can only raise the bound. [1,2] gives 1 + 3 =
  // 4, its exact token count.
  for (char ch : text) {
    switch (ch) {
      case ',': case ':': case '[': case '{': case ']': case '}': ++bound; break;
      default: break;
    }
  }
  tokens_.reserve(bound);
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
    // A byte-order mark is not whitespace (the parser would skip it).
    syntax_error_ = "expected value" + text_position(text, 0);
    return;
  }
  std::size_t read = 0;
  TokenBuilder builder(*this, read);
  CountingIter first{text.data(), text.data(), &read};
  CountingIter last{text.data() + text.size(), text.data(), &read};
  Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true, false);
}

Kind TextCursor::kind() const {
  switch (tokens_[at_].tok) {
    case Tok::Null: return Kind::Null;
    case Tok::Bool: return Kind::Bool;
    case Tok::Unsigned: return Kind::Unsigned;
    case Tok::Signed: return Kind::Signed;
    case Tok::Float: return Kind::Float;
    case Tok::String:
    case Tok::Key: return Kind::String;
    case Tok::BeginArray:
    case Tok::EndArray: return Kind::Array;
    case Tok::BeginObject:
    case Tok::EndObject: return Kind::Object;
  }
  return Kind::Null;
}

// The view points into the caller's text or into arena_, so it holds only while that text and this
// cursor live.
std::string_view TextCursor::get_string() const {
  const Token& t = tokens_[at_];
  return (t.in_text ? text_ : std::string_view(arena_)).substr(t.str_at, t.str_len);
}

std::string TextCursor::take_string() {
  std::string s(get_string());
  next();
  return s;
}

void TextCursor::next() {
  last_ = at_;
  ++at_;
}

void TextCursor::skip() {
  Tok t = tokens_[at_].tok;
  // For [1,2] at the start, at_ goes from 0 to 3 and next() leaves it at 4; depth_ stays as it was
  // because the container was not entered.
  if (t == Tok::BeginArray || t == Tok::BeginObject) at_ = tokens_[at_].end;
  next();
}

void TextCursor::enter() {
  // Nesting of the values actually read is bounded; skipped values are not.
  if (++depth_ >= 128) fail("recursion limit exceeded");
  next();
}

void TextCursor::enter_object() { enter(); }
void TextCursor::enter_array() { enter(); }

// On true the cursor stands on the member's value, which the caller must read or skip before the
// next call.
bool TextCursor::next_key(std::string_view& key) {
  if (tokens_[at_].tok == Tok::EndObject) {
    --depth_;
    next();
    return false;
  }
  key = get_string();
  next();
  return true;
}

// Leaves the cursor on the element, so a second call without reading it returns true for the same
// one.
bool TextCursor::next_element() {
  if (tokens_[at_].tok == Tok::EndArray) {
    --depth_;
    next();
    return false;
  }
  return true;
}

void TextCursor::fail_too_long() const { fail("trailing characters"); }

std::string TextCursor::position(bool last) const {
  std::size_t idx = last ? last_ : at_;
  if (tokens_.empty()) return text_position(text_, text_.size());
  // Once the last value is passed, at_ equals the token count; the fault is then placed on the
  // last token.
  if (idx >= tokens_.size()) idx = tokens_.size() - 1;
  std::size_t off = tokens_[idx].offset;
  // The offset is just past the token, so the fault falls on its last byte: for "x" in [12,"x"],
  // offset 7 gives column 7, the closing quote.
  return text_position(text_, off > 0 ? off - 1 : 0);
}

}  // namespace dv::json
