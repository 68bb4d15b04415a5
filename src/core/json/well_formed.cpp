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

}  // namespace

bool WellFormedCheck::take(const char* end) { return run(end, false); }

bool WellFormedCheck::finish(const char* end) { return run(end, true); }

bool WellFormedCheck::run(const char* end, bool final) {
  if (bad_) return false;
  end_ = end;
  final_ = final;
  switch (step()) {
    case Step::More:
      if (!final) return true;
      break;
    case Step::Done: return true;
    default: break;
  }
  bad_ = true;
  return false;
}

namespace {

bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

// The longest escape: a surrogate pair, \uXXXX\uXXXX.
constexpr std::ptrdiff_t kLongestEscape = 12;

}  // namespace

// White space, then C, after which NEXT is due.
WellFormedCheck::Step WellFormedCheck::expect(char c, State next) {
  ws();
  if (p_ == end_) return Step::More;
  if (*p_ != c) return Step::Bad;
  ++p_;
  state_ = next;
  return Step::Next;
}

void WellFormedCheck::ws() {
  while (p_ < end_ && is_ws(*p_)) ++p_;
}

WellFormedCheck::Step WellFormedCheck::value() {
  ws();
  if (p_ == end_) return Step::More;
  switch (*p_) {
    case '{':
    case '[':
      open_.push_back(*p_);
      state_ = *p_ == '{' ? FirstMember : FirstElement;
      ++p_;
      return Step::Next;
    case '"':
      ++p_;
      key_ = false;
      state_ = InString;
      return string();
    case 't': return word("true");
    case 'f': return word("false");
    case 'n': return word("null");
    default: return number();
  }
}

WellFormedCheck::Step WellFormedCheck::word(std::string_view w) {
  const auto have = static_cast<std::size_t>(end_ - p_);
  if (have < w.size()) {
    return !final_ && std::string_view(p_, have) == w.substr(0, have) ? Step::More : Step::Bad;
  }
  if (std::string_view(p_, w.size()) != w) return Step::Bad;
  p_ += w.size();
  state_ = AfterValue;
  return Step::Next;
}

bool WellFormedCheck::hex4(unsigned& out) {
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

bool WellFormedCheck::escape() {
  ++p_;  // the backslash
  if (p_ == end_) return false;
  const char c = *p_++;
  switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return true;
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

// From inside a string (its opening quote read) to its end or to as far as
// the text has come: an escape or a character cut by the end of what came is
// read again once more has come.
WellFormedCheck::Step WellFormedCheck::string() {
  for (;;) {
    p_ = next_to_check(p_, end_);
    if (p_ == end_) return Step::More;
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      state_ = key_ ? Colon : AfterValue;
      return Step::Next;
    }
    if (c == '\\') {
      if (!final_ && end_ - p_ < kLongestEscape) return Step::More;
      if (!escape()) return Step::Bad;
      continue;
    }
    if (c < 0x20) return Step::Bad;
    if (!final_ && end_ - p_ < 4) return Step::More;
    const std::size_t n = dv::text::utf8_sequence_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
    if (n == 0) return Step::Bad;
    p_ += n;
  }
}

WellFormedCheck::Step WellFormedCheck::number() {
  const char* const start = p_;
  // A number cut by the end of what came may go on: read it whole later.
  if (!final_) {
    const char* q = p_;
    while (q < end_ && is_number_char(*q)) ++q;
    if (q == end_) return Step::More;
  }
  if (*p_ == '-') ++p_;
  if (p_ == end_) return Step::Bad;
  if (*p_ == '0') {
    ++p_;
  } else if (is_digit_char(*p_)) {
    while (p_ < end_ && is_digit_char(*p_)) ++p_;
  } else {
    return Step::Bad;
  }
  const std::size_t int_digits = static_cast<std::size_t>(p_ - start);
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !is_digit_char(*p_)) return Step::Bad;
    while (p_ < end_ && is_digit_char(*p_)) ++p_;
  }
  long exponent = 0;
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    bool negative = false;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
    if (p_ == end_ || !is_digit_char(*p_)) return Step::Bad;
    while (p_ < end_ && is_digit_char(*p_)) {
      if (exponent < 100000) exponent = exponent * 10 + (*p_ - '0');
      ++p_;
    }
    if (negative) exponent = -exponent;
  }
  state_ = AfterValue;
  // The parser refuses a number too large for a double; only a long one
  // or one with a large exponent can be.
  if (static_cast<long>(int_digits) + exponent < 300) return Step::Next;
  const std::string copy(start, p_);
  return std::isfinite(std::strtod(copy.c_str(), nullptr)) ? Step::Next : Step::Bad;
}

// Steps on until one needs more, refuses or ends: a token a turn of the loop.
WellFormedCheck::Step WellFormedCheck::step() {
  for (;;) {
    switch (state_) {
      case Start:
        if (p_ == end_) return final_ ? Step::Bad : Step::More;
        // A byte-order mark before the value, as the value parser allows.
        if (static_cast<unsigned char>(*p_) == 0xEF) {
          if (end_ - p_ < 3) return final_ ? Step::Bad : Step::More;
          if (static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF) return Step::Bad;
          p_ += 3;
        }
        state_ = ValueDue;
        continue;
      case FirstMember:
      case FirstElement: {
        ws();
        if (p_ == end_) return Step::More;
        const char closer = state_ == FirstMember ? '}' : ']';
        if (*p_ == closer) {
          ++p_;
          open_.pop_back();
          state_ = AfterValue;
        } else {
          state_ = state_ == FirstMember ? KeyDue : ValueDue;
        }
        continue;
      }
      // A member: its key, the colon and its value go on one from the
      // other without a turn of the outer loop.
      case KeyDue:
        key_ = true;
        if (const Step s = expect('"', InString); s != Step::Next) return s;
        [[fallthrough]];
      case InString:
        if (const Step s = string(); s != Step::Next) return s;
        if (state_ != Colon) continue;
        [[fallthrough]];
      case Colon:
        if (const Step s = expect(':', ValueDue); s != Step::Next) return s;
        [[fallthrough]];
      case ValueDue:
      case AfterValue:
        // A container's run of values and commas, without a turn of the
        // outer loop for each.
        for (;;) {
          if (state_ == ValueDue) {
            if (const Step s = value(); s != Step::Next) return s;
            if (state_ != AfterValue) break;
          }
          ws();
          if (open_.empty()) {
            if (p_ != end_) return Step::Bad;
            return final_ ? Step::Done : Step::More;
          }
          if (p_ == end_) return Step::More;
          const char c = *p_;
          if (c == ',') {
            ++p_;
            if (open_.back() == '{') {
              state_ = KeyDue;
              break;
            }
            state_ = ValueDue;
            continue;
          }
          if ((c == ']' && open_.back() == '[') || (c == '}' && open_.back() == '{')) {
            ++p_;
            open_.pop_back();
            continue;
          }
          return Step::Bad;
        }
        continue;
    }
  }
}

bool well_formed(std::string_view text) {
  WellFormedCheck check(text.data());
  return check.finish(text.data() + text.size());
}

}  // namespace dv::json
