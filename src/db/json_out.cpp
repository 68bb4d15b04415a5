#include "db/json_out.h"

#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json/dump.h"
#include "core/json/well_formed.h"
#include "core/text/utf8.h"

namespace dv::db::json_out {

namespace {

// What a byte that starts no UTF-8 sequence becomes: U+FFFD, nothing (the
// text is known to be UTF-8), or the end of the writing (false).
enum class Invalid { Replace, Trusted, Stop };

template <Invalid M>
bool write_string(std::string& out, std::string_view s);

std::string lenient_text(std::string_view s) { return dv::json::dump_lenient(dv::json::Json(std::string(s))); }

}  // namespace

void string(std::string& out, std::string_view s) { write_string<Invalid::Replace>(out, s); }
void utf8_string(std::string& out, std::string_view s) { write_string<Invalid::Trusted>(out, s); }

bool string_if_utf8(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  if (write_string<Invalid::Stop>(out, s)) return true;
  out.resize(start);
  return false;
}

void value_string(std::string& out, std::string_view s) {
  if (!string_if_utf8(out, s)) out += lenient_text(s);
}

namespace {

#if defined(__SSE2__)
// The bytes of a sixteen-byte block, one bit each: needing an escape, above
// ASCII, continuations (80..BF), leads of two-byte sequences (C2..DF).
struct Block {
  unsigned escape, high, cont, lead;
};

Block block_at(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v);
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  // As signed bytes continuations are -128..-65, two-byte leads -62..-33.
  const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)));
  return {static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash)))),
          static_cast<unsigned>(_mm_movemask_epi8(v)),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)))),
          static_cast<unsigned>(_mm_movemask_epi8(lead))};
}

// True when the bytes from bit FROM on, FROM a sequence's start, need no
// escape and hold only ASCII and whole two-byte sequences, but for a lead
// in the last byte when CUT_LEAD (its continuation follows the block).
bool plain_from(const Block& b, unsigned from, bool checked, bool cut_lead) {
  if ((b.escape >> from) != 0) return false;
  if (!checked) return true;
  const unsigned high = b.high >> from, cont = b.cont >> from, lead = b.lead >> from;
  const unsigned last = 0x8000u >> from;
  return (lead | cont) == high && cont == ((lead << 1) & (last | (last - 1))) && (cut_lead || (lead & last) == 0);
}

// How far from I, a sequence's start, the text needs no escape and holds
// only ASCII and two-byte sequences (Turkish, Latin, Greek, Cyrillic
// letters): the offset reached block by block, then by the text's last
// bytes in the block that ends with them; I itself where a closer look is
// needed.
std::size_t plain_until(std::string_view s, std::size_t i, bool checked) {
  while (i + 16 <= s.size()) {
    const Block b = block_at(s.data() + i);
    if (!plain_from(b, 0, checked, true)) return i;
    i += (b.lead & 0x8000u) && checked ? 15 : 16;  // a last lead starts the next block
  }
  if (i == s.size() || s.size() < 16) return i;
  const auto from = static_cast<unsigned>(16 - (s.size() - i));
  return plain_from(block_at(s.data() + s.size() - 16), from, checked, false) ? s.size() : i;
}
#endif

template <Invalid M>
bool write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  // No reserve here: an exact reserve per call would defeat the string's
  // geometric growth and copy the whole reply again and again.
  out += '"';
  std::size_t run = 0;  // start of the pending run copied verbatim
  std::size_t i = 0;
  while (i < s.size()) {
#if defined(__SSE2__)
    if (const std::size_t to = plain_until(s, i, M != Invalid::Trusted); to != i) {
      i = to;
      continue;
    }
#endif
    if (i + 8 <= s.size() && dv::json::unescaped_word(s.data() + i)) {
      // Eight bytes without an escape: only their sequences beyond ASCII
      // are looked at, so a text in Turkish does not fall back to a byte
      // at a time.
      if (M == Invalid::Trusted || dv::json::word8::any_high(dv::json::word8::load(s.data() + i)) == 0) {
        i += 8;
        continue;
      }
      const std::size_t end = i + 8;
      while (i < end) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
          ++i;
          continue;
        }
        const std::size_t n = dv::text::utf8_sequence_length(s, i);
        if (n == 0) break;  // written below
        i += n;
      }
      if (i >= end) continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if constexpr (M == Invalid::Trusted) {
        ++i;
        continue;
      }
      const std::size_t n = dv::text::utf8_sequence_length(s, i);
      if (n != 0) {
        i += n;
        continue;
      }
      if constexpr (M == Invalid::Stop) return false;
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
  return true;
}

// Valid UTF-8 needs escapes only for quotes, backslashes and controls.
void escape_utf8_in_place(std::string& s);

}  // namespace

void string_in_place(std::string& s) {
  if (!dv::text::is_valid_utf8(s)) {
    std::string out;
    string(out, s);
    s = std::move(out);
    return;
  }
  escape_utf8_in_place(s);
}

void value_string_in_place(std::string& s) {
  if (!dv::text::is_valid_utf8(s)) {
    s = lenient_text(s);
    return;
  }
  escape_utf8_in_place(s);
}

namespace {

void escape_utf8_in_place(std::string& s) {
  std::size_t extra = 2;
  for (std::size_t i = 0; i < s.size();) {
    if (i + 8 <= s.size() && dv::json::unescaped_word(s.data() + i)) {
      i += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      extra += 1;
    } else if (c < 0x20) {
      extra += 5;
    }
  }
  static constexpr char hex[] = "0123456789abcdef";
  const std::size_t old = s.size();
  s.resize(old + extra);
  char* to = s.data() + s.size();
  *--to = '"';
  for (std::size_t i = old; i-- > 0;) {
    // A run without escapes moves in one piece.
    std::size_t start = i + 1;
    while (start >= 8 && dv::json::unescaped_word(s.data() + start - 8)) start -= 8;
    if (start <= i) {
      const std::size_t n = i + 1 - start;
      to -= n;
      std::memmove(to, s.data() + start, n);
      if (start == 0) break;
      i = start - 1;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\f': esc = "\\f"; break;
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\t': esc = "\\t"; break;
      default: break;
    }
    if (esc) {
      *--to = esc[1];
      *--to = esc[0];
    } else if (c < 0x20) {
      *--to = hex[c & 0xF];
      *--to = hex[c >> 4];
      *--to = '0';
      *--to = '0';
      *--to = 'u';
      *--to = '\\';
    } else {
      *--to = static_cast<char>(c);
    }
  }
  *--to = '"';
}

}  // namespace

void uint(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void int64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void uint128(std::string& out, unsigned __int128 v) {
  char buf[40];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

namespace {

// A double that is a decimal of one to six places (a price, a rate: most
// REAL cells) written from its integer of tenths, hundredths, ...: when the
// fewest places that read back as V are found, these are to_chars' shortest
// digits, at a fraction of its cost. Below 1e9 the integer stays below 1e15
// < 2^51, so at most one such integer lies within V's rounding interval;
// from 0.001 up the fixed form is never longer than the exponent form,
// which is what to_chars picks then too. Integral values are left to it.
bool few_places(std::string& out, double v) {
  const double a = std::fabs(v);
  if (!(a >= 1e-3 && a < 1e9) || a == std::floor(a)) return false;
  double scale = 1;
  for (int places = 1; places <= 6; ++places) {
    scale *= 10;
    const double whole = std::nearbyint(a * scale);
    if (whole / scale != a) continue;
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    auto digits = static_cast<std::uint64_t>(whole);
    for (int i = 0; i < places; ++i) {
      *--p = static_cast<char>('0' + digits % 10);
      digits /= 10;
    }
    *--p = '.';
    do {
      *--p = static_cast<char>('0' + digits % 10);
      digits /= 10;
    } while (digits != 0);
    if (v < 0) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
    return true;
  }
  return false;
}

}  // namespace

void number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (few_places(out, v)) return;
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  out += text;
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void value_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The value writer's own digits (grisu2, its exponent bounds), so a reply
  // keeps the bytes it had when it was dumped from a value.
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(end - buf));
}

}  // namespace dv::db::json_out
