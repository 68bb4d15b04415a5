#include "core/json/well_formed.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text/utf8.h"
#include "core/json/json_chars.h"

namespace dv::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first byte from P on that a string's check must look at: a quote, a
// backslash, a control character or a byte past ASCII; END when none. A
// large text has one every few bytes (letters past ASCII, escapes), so the
// plain runs between them are skipped sixteen bytes a step.
const char* next_to_check(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Compared as signed bytes, those past ASCII are below the space too.
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (end - p >= 8 && plain_string_word(p)) p += 8;
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
  }
  return end;
}

class Checker {
 public:
  Checker(const char* p, const char* end) : p_(p), end_(end) {}

  bool run() {
    std::vector<char> open;  // '[' or '{' of each container being read
    ws();
    for (;;) {
      // A value is due here.
      if (p_ == end_) return false;
      bool scalar = true;
      switch (*p_) {
        case '{':
        case '[': {
          const char closer = *p_ == '{' ? '}' : ']';
          const bool object = *p_ == '{';
          ++p_;
          ws();
          if (p_ < end_ && *p_ == closer) {
            ++p_;
            break;
          }
          open.push_back(object ? '{' : '[');
          if (object && !member_key()) return false;
          scalar = false;
          break;
        }
        case '"':
          if (!string()) return false;
          break;
        case 't':
          if (!word("true")) return false;
          break;
        case 'f':
          if (!word("false")) return false;
          break;
        case 'n':
          if (!word("null")) return false;
          break;
        default:
          if (!number()) return false;
      }
      if (!scalar) continue;
      // After a value: a comma, closers, or the end.
      for (;;) {
        ws();
        if (open.empty()) return p_ == end_;
        if (p_ == end_) return false;
        const char c = *p_;
        if (c == ',') {
          ++p_;
          ws();
          if (open.back() == '{' && !member_key()) return false;
          break;
        }
        if ((c == ']' && open.back() == '[') || (c == '}' && open.back() == '{')) {
          ++p_;
          open.pop_back();
          continue;
        }
        return false;
      }
    }
  }

 private:
  void ws() {
    while (p_ < end_ && is_ws(*p_)) ++p_;
  }

  // A key, its colon and the white space before the value.
  bool member_key() {
    if (p_ == end_ || *p_ != '"' || !string()) return false;
    ws();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    ws();
    return true;
  }

  bool word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }

  bool hex4(unsigned& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(p_[i]);
      if (v < 0) return false;
      out = out * 16 + static_cast<unsigned>(v);
    }
    p_ += 4;
    return true;
  }

  bool escape() {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
      case 'u': break;
      default: return false;
    }
    unsigned cp;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp < 0xD800 || cp > 0xDBFF) return true;
    // A leading surrogate must be followed by an escaped trailing one.
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
    p_ += 2;
    unsigned low;
    return hex4(low) && low >= 0xDC00 && low <= 0xDFFF;
  }

  bool string() {
    ++p_;  // the opening quote
    const std::string_view all(p_, static_cast<std::size_t>(end_ - p_));
    const char* const base = p_;
    for (;;) {
      p_ = next_to_check(p_, end_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
        continue;
      }
      if (c < 0x20) return false;
      const std::size_t n = dv::text::utf8_sequence_length(all, static_cast<std::size_t>(p_ - base));
      if (n == 0) return false;
      p_ += n;
    }
  }

  bool number() {
    const char* const start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (is_digit(*p_)) {
      while (p_ < end_ && is_digit(*p_)) ++p_;
    } else {
      return false;
    }
    const std::size_t int_digits = static_cast<std::size_t>(p_ - start);
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    long exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool negative = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ < end_ && is_digit(*p_)) {
        if (exponent < 100000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
      if (negative) exponent = -exponent;
    }
    // The parser refuses a number too large for a double; only a long one
    // or one with a large exponent can be.
    if (static_cast<long>(int_digits) + exponent < 300) return true;
    const std::string copy(start, p_);
    return std::isfinite(std::strtod(copy.c_str(), nullptr));
  }

  const char* p_;
  const char* end_;
};

}  // namespace

bool well_formed(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (p < end && static_cast<unsigned char>(*p) == 0xEF) {
    if (text.size() < 3 || static_cast<unsigned char>(p[1]) != 0xBB || static_cast<unsigned char>(p[2]) != 0xBF)
      return false;
    p += 3;
  }
  return Checker(p, end).run();
}

}  // namespace dv::json
