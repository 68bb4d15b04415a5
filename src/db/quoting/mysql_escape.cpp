#include "db/quoting/mysql_escape.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dv::db {

namespace {

// The letter after the backslash, by byte; 0 for a byte that goes as it is.
constexpr std::array<char, 256> escapes(bool ctrl_z) {
  std::array<char, 256> t{};
  t['\\'] = '\\';
  t['\''] = '\'';
  t['\0'] = '0';
  t['\n'] = 'n';
  t['\r'] = 'r';
  if (ctrl_z) t['\x1a'] = 'Z';
  return t;
}

constexpr std::array<char, 256> kWithCtrlZ = escapes(true);
constexpr std::array<char, 256> kWithoutCtrlZ = escapes(false);

#if defined(__SSE2__)
// Bits of the sixteen bytes at P that may need an escape: control bytes up
// to Ctrl-Z, the quote and the backslash. Dumps are mostly text without
// any, and this skips it sixteen bytes at a time.
int candidates(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1a)), v);
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('\''));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  return _mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(quote, backslash)));
}
#endif

}  // namespace

void append_mysql_escaped(std::string& out, std::string_view text, CtrlZ ctrl_z) {
  const std::array<char, 256>& table = ctrl_z == CtrlZ::Escaped ? kWithCtrlZ : kWithoutCtrlZ;
  const char* run = text.data();
  const char* p = run;
  const char* const end = run + text.size();
  while (p != end) {
#if defined(__SSE2__)
    if (end - p >= 16) {
      const int bits = candidates(p);
      if (bits == 0) {
        p += 16;
        continue;
      }
      p += __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    const char e = table[static_cast<unsigned char>(*p)];
    if (e != 0) {
      out.append(run, static_cast<std::size_t>(p - run));
      out += '\\';
      out += e;
      run = p + 1;
    }
    ++p;
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

}  // namespace dv::db
