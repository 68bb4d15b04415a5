#include "core/json/argument_cursor.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json/string_pieces.h"
#include "core/json/well_formed.h"
#include "core/text/utf8.h"
#include "core/json/json_chars.h"

namespace dv::json {

namespace {

unsigned hex4(const char* p) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

}  // namespace

ArgumentCursor::ArgumentCursor(std::string_view text) : p_(text.data()), end_of_text_(text.data() + text.size()) {
  if (text.size() >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  ws();
  if (p_ < end_of_text_ && *p_ == '"') {
    // A text that is one string (a command's member) ends at its last
    // quote: a large one is not walked for its end again.
    const char* last = end_of_text_ - 1;
    while (is_ws(*last)) --last;
    kind_ = Kind::String;
    end_ = last + 1;
    string_ = std::string_view(p_ + 1, static_cast<std::size_t>(last - (p_ + 1)));
    escaped_string_ = std::memchr(string_.data(), '\\', string_.size()) != nullptr;
    return;
  }
  load();
}

void ArgumentCursor::ws() {
  while (p_ < end_of_text_ && is_ws(*p_)) ++p_;
}

const char* ArgumentCursor::string_end(const char* p, bool& escaped) const {
  const char* const open = p + 1;
  // The first quote behind an even run of backslashes closes the string:
  // quotes are rarer than backslashes in a large text, and memchr finds
  // them many bytes at a time.
  for (const char* from = open;;) {
    const char* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end_of_text_ - from)));
    const char* run = quote;
    while (run > open && run[-1] == '\\') --run;
    if ((quote - run) % 2 == 0) {
      escaped = std::memchr(open, '\\', static_cast<std::size_t>(quote - open)) != nullptr;
      return quote + 1;
    }
    from = quote + 1;
  }
}

namespace {

// Where a string's escapes are decoded to: the whole string, or pieces of a
// bounded buffer handed on as they fill.
struct WholeOut {
  std::string& s;
  void run(const char* from, const char* to) { s.append(from, to); }
  void byte(char c) { s += c; }
  void code_point(char32_t cp) { dv::text::append_utf8(s, cp); }
  bool live() const { return true; }
};

class PieceOut {
 public:
  PieceOut(std::size_t piece, const PieceSink& sink) : sink_(sink) {
    buffer_.resize(piece < 4 ? 4 : piece);
    at_ = buffer_.data();
    end_ = at_ + buffer_.size();
  }
  void run(const char* from, const char* to) {
    // A run longer than the room left is cut between characters.
    while (live_ && to - from > end_ - at_) {
      const std::string_view cut = dv::text::utf8_prefix(std::string_view(from, static_cast<std::size_t>(to - from)),
                                                         static_cast<std::size_t>(end_ - at_));
      put(cut.data(), cut.size());
      from += cut.size();
      flush();
    }
    if (live_) put(from, static_cast<std::size_t>(to - from));
  }
  void byte(char c) {
    if (at_ == end_) flush();
    *at_++ = c;
  }
  void code_point(char32_t cp) {
    if (end_ - at_ < 4) flush();
    std::string bytes;  // four at most: no allocation
    dv::text::append_utf8(bytes, cp);
    put(bytes.data(), bytes.size());
  }
  bool live() const { return live_; }
  void finish() {
    if (at_ != buffer_.data()) flush();
  }

 private:
  void put(const char* from, std::size_t n) {
    std::memcpy(at_, from, n);
    at_ += n;
  }
  void flush() {
    if (live_) live_ = sink_(std::string_view(buffer_.data(), static_cast<std::size_t>(at_ - buffer_.data())));
    at_ = buffer_.data();
  }

  const PieceSink& sink_;
  std::string buffer_;  // its bytes up to at_ wait to be handed on
  char* at_;
  char* end_;
  bool live_ = true;
};

// The next backslash in [P, TO), or TO: escapes come every few bytes in a
// large text, too close together for a library call each.
const char* next_backslash(const char* p, const char* to) {
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; to - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, backslash)))
      return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  const void* found = std::memchr(p, '\\', static_cast<std::size_t>(to - p));
  return found ? static_cast<const char*>(found) : to;
}

template <class Out>
void decode_escapes(const char* from, const char* to, Out& out) {
  const char* run = from;
  for (const char* p = from; p < to && out.live();) {
    // The unescaped run up to the next backslash goes in whole.
    p = next_backslash(p, to);
    if (p == to) break;
    out.run(run, p);
    const char c = p[1];
    p += 2;
    switch (c) {
      case 'b': out.byte('\b'); break;
      case 'f': out.byte('\f'); break;
      case 'n': out.byte('\n'); break;
      case 'r': out.byte('\r'); break;
      case 't': out.byte('\t'); break;
      case 'u': {
        char32_t cp = hex4(p);
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // Well formed: an escaped trailing surrogate follows.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(p + 2) - 0xDC00);
          p += 6;
        }
        out.code_point(cp);
        break;
      }
      default: out.byte(c);  // '"', '\\' or '/'
    }
    run = p;
  }
  if (out.live()) out.run(run, to);
}

}  // namespace

void ArgumentCursor::decode_string(const char* from, const char* to, std::string& out) const {
  out.clear();
  WholeOut whole{out};
  decode_escapes(from, to, whole);
}

void ArgumentCursor::load_number() {
  const char* e = p_;
  bool integral = true;
  while (e < end_of_text_ && is_number_char(*e)) {
    if (*e == '.' || *e == 'e' || *e == 'E') integral = false;
    ++e;
  }
  end_ = e;
  // As the value parser: an integer out of its range is read as a double.
  if (integral) {
    if (*p_ == '-') {
      if (std::from_chars(p_, e, signed_).ec == std::errc()) {
        kind_ = Kind::Signed;
        return;
      }
    } else if (std::from_chars(p_, e, unsigned_).ec == std::errc()) {
      kind_ = Kind::Unsigned;
      return;
    }
  }
  kind_ = Kind::Float;
  if (std::from_chars(p_, e, float_).ec != std::errc()) {
    // Only an underflow is left (well-formed text has no overflow): the
    // parser's own reading of it.
    float_ = std::strtod(std::string(p_, e).c_str(), nullptr);
  }
}

void ArgumentCursor::load() {
  escaped_string_ = false;
  switch (*p_) {
    case '{': kind_ = Kind::Object; end_ = nullptr; return;
    case '[': kind_ = Kind::Array; end_ = nullptr; return;
    case '"': {
      bool escaped;
      end_ = string_end(p_, escaped);
      kind_ = Kind::String;
      string_ = std::string_view(p_ + 1, static_cast<std::size_t>(end_ - 1 - (p_ + 1)));
      escaped_string_ = escaped;
      return;
    }
    case 't': kind_ = Kind::Bool; bool_ = true; end_ = p_ + 4; return;
    case 'f': kind_ = Kind::Bool; bool_ = false; end_ = p_ + 5; return;
    case 'n': kind_ = Kind::Null; end_ = p_ + 4; return;
    default: load_number();
  }
}

std::string_view ArgumentCursor::get_string() const {
  if (escaped_string_) {
    decode_string(string_.data(), string_.data() + string_.size(), decoded_);
    string_ = decoded_;
    escaped_string_ = false;
  }
  return string_;
}

std::string ArgumentCursor::take_string() {
  std::string s;
  if (escaped_string_) {
    // Straight into its final place: the decoded text is never longer.
    s.reserve(string_.size());
    decode_string(string_.data(), string_.data() + string_.size(), s);
    escaped_string_ = false;
  } else {
    s = string_;
  }
  next();
  return s;
}

const char* ArgumentCursor::container_end(const char* p) const {
  int depth = 0;
  for (;;) {
    switch (*p) {
      case '"': {
        bool escaped;
        p = string_end(p, escaped);
        continue;
      }
      case '[':
      case '{': ++depth; break;
      case ']':
      case '}':
        if (--depth == 0) return p + 1;
        break;
      default: break;
    }
    ++p;
  }
}

void ArgumentCursor::next() {
  if (kind_ == Kind::Array || kind_ == Kind::Object) {
    skip();
    return;
  }
  p_ = end_;
}

void ArgumentCursor::skip() {
  if (kind_ == Kind::Array || kind_ == Kind::Object) p_ = end_ ? end_ : container_end(p_);
  else p_ = end_;
}

std::string_view ArgumentCursor::take_text() {
  const char* start = p_;
  skip();
  return {start, static_cast<std::size_t>(p_ - start)};
}

void ArgumentCursor::enter() {
  // As ValueCursor: nesting of the values actually read is bounded.
  if (open_.size() + 1 >= 128) fail("recursion limit exceeded");
  open_.push_back(p_);
  ++p_;
  end_ = nullptr;
}

const char* ArgumentCursor::value_end(const char* p) const {
  if (*p == '[' || *p == '{') return container_end(p);
  if (*p == '"') {
    bool escaped;
    return string_end(p, escaped);
  }
  while (p < end_of_text_ && *p != ',' && *p != ']' && *p != '}' && !is_ws(*p)) ++p;
  return p;
}

std::string_view ArgumentCursor::key_of(std::string_view raw, bool escaped, std::string& buffer) const {
  if (!escaped) return raw;
  decode_string(raw.data(), raw.data() + raw.size(), buffer);
  return buffer;
}

void ArgumentCursor::enter_object() {
  enter();
  const std::size_t first = members_.size();
  std::string a, b;
  for (;;) {
    ws();
    if (*p_ == ',') {
      ++p_;
      ws();
    }
    if (*p_ == '}') break;
    bool escaped;
    const char* after = string_end(p_, escaped);
    const std::string_view raw(p_ + 1, static_cast<std::size_t>(after - 1 - (p_ + 1)));
    p_ = after;
    ws();
    ++p_;  // the colon
    ws();
    const char* value = p_;
    p_ = value_end(p_);
    bool repeated = false;
    for (std::size_t i = first; i < members_.size() && !repeated; ++i) {
      Member& m = members_[i];
      const bool same = (!escaped && !m.escaped) ? m.raw == raw
                                                 : key_of(m.raw, m.escaped, a) == key_of(raw, escaped, b);
      if (same) {
        m.value = value;
        m.end = p_;
        repeated = true;
      }
    }
    if (!repeated) members_.push_back({raw, escaped, value, p_});
  }
  objects_.push_back({first, first, p_ + 1});
}

void ArgumentCursor::enter_array() { enter(); }

bool ArgumentCursor::next_element() {
  ws();
  if (*p_ == ',') {
    ++p_;
    ws();
  }
  if (*p_ == ']') {
    ++p_;
    open_.pop_back();
    return false;
  }
  load();
  return true;
}

bool ArgumentCursor::next_key(std::string_view& key) {
  ObjectFrame& f = objects_.back();
  if (f.next == members_.size()) {
    p_ = f.end;
    members_.resize(f.first);
    objects_.pop_back();
    open_.pop_back();
    return false;
  }
  const Member& m = members_[f.next++];
  key = key_of(m.raw, m.escaped, key_);
  p_ = m.value;
  load();
  // The object's walk found where the member's value ends: skipping a large
  // one walks it no second time.
  end_ = m.end;
  return true;
}

void ArgumentCursor::fail_too_long() const {
  // The array's length, as a parsed value would give it.
  ArgumentCursor walk(std::string_view(open_.back(), static_cast<std::size_t>(end_of_text_ - open_.back())));
  walk.enter_array();
  std::size_t n = 0;
  while (walk.next_element()) {
    ++n;
    walk.skip();
  }
  fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
}

void pour_pieces(std::string_view text, std::size_t piece, const PieceSink& sink) {
  piece = piece < 4 ? 4 : piece;
  while (!text.empty()) {
    std::string_view part = dv::text::utf8_prefix(text, piece);
    if (part.empty()) part = text.substr(0, piece);
    if (!sink(part)) return;
    text.remove_prefix(part.size());
  }
}

void take_string_pieces(Cursor& c, std::size_t piece, const PieceSink& sink) {
  auto* in_place = dynamic_cast<ArgumentCursor*>(&c);
  if (!in_place) {
    pour_pieces(c.get_string(), piece, sink);
    c.next();
    return;
  }
  // The string's text between its quotes, as the request holds it.
  const std::string_view raw = in_place->take_text();
  const std::string_view inner = raw.substr(1, raw.size() - 2);
  if (std::memchr(inner.data(), '\\', inner.size()) == nullptr) {
    pour_pieces(inner, piece, sink);  // no copy
    return;
  }
  PieceOut out(piece, sink);
  decode_escapes(inner.data(), inner.data() + inner.size(), out);
  out.finish();
}

std::optional<std::vector<MemberText>> object_members(std::string_view object) {
  ArgumentCursor c(object);
  if (c.kind() != Kind::Object) return std::nullopt;
  std::vector<MemberText> out;
  c.enter_object();
  std::string_view key;
  while (c.next_key(key)) {
    std::string name(key);
    out.push_back({std::move(name), c.take_text()});
  }
  return out;
}

}  // namespace dv::json
