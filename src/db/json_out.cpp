#include "db/json_out.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/text/utf8.h"

namespace dv::db::json_out {

namespace {

// True when none of the eight bytes needs escaping or checking: no control
// character, quote, backslash or byte above 0x7f.
inline bool plain_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const auto has_less = [&](std::uint64_t x, unsigned n) { return (x - ones * n) & ~x & highs; };
  const auto has_byte = [&](std::uint64_t x, unsigned char b) { return has_less(x ^ (ones * b), 1); };
  return ((w & highs) | has_less(w, 0x20) | has_byte(w, '"') | has_byte(w, '\\')) == 0;
}

template <bool Trusted>
void write_string(std::string& out, std::string_view s);

}  // namespace

void string(std::string& out, std::string_view s) { write_string<false>(out, s); }
void utf8_string(std::string& out, std::string_view s) { write_string<true>(out, s); }

namespace {

template <bool Trusted>
void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  // No reserve here: an exact reserve per call would defeat the string's
  // geometric growth and copy the whole reply again and again.
  out += '"';
  std::size_t run = 0;  // start of the pending run copied verbatim
  std::size_t i = 0;
  while (i < s.size()) {
    if (i + 8 <= s.size() && plain_word(s.data() + i)) {
      i += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (Trusted) {
        ++i;
        continue;
      }
      const std::size_t n = dv::text::utf8_sequence_length(s, i);
      if (n != 0) {
        i += n;
        continue;
      }
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += "\xEF\xBF\xBD";
        }
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

}  // namespace

void uint(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void int64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void uint128(std::string& out, unsigned __int128 v) {
  char buf[40];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  out.append(p, buf + sizeof buf);
}

void number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  out += text;
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

}  // namespace dv::db::json_out
