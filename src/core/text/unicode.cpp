/*
 * Wraps ICU's character properties and case mappings for UTF-8 text. Bytes are decoded to code
 * points, with a negative value for a malformed sequence, and the property tests answer false for
 * it. Trimming decodes inward from the ends and returns a view into the caller's bytes, so it
 * copies nothing and the bytes must outlive the result. Case mapping walks the text forward, maps
 * ASCII by arithmetic and sends other characters one at a time through ICU's UTF-16 functions and
 * back to UTF-8.
 */
#include "core/text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace dv::text {

namespace {

// The code point that ends at byte END of S (exclusive), and where it starts.
std::int32_t previous_code_point(std::string_view s, std::size_t end, std::size_t& start) {
  auto i = static_cast<std::int32_t>(end);
  std::int32_t c;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(s.data()), 0, i, c);
  start = static_cast<std::size_t>(i);
  return c;
}

using MapFn = std::int32_t (*)(UChar*, std::int32_t, const UChar*, std::int32_t, const char*, UErrorCode*);

// Uses ICU's string functions because a full mapping may yield several characters: U+00DF
// upper-cases to "SS". The character is mapped without its neighbours, so a capital sigma lowers
// to the ordinary small sigma even at the end of a word. A code point out of range or an ICU
// failure gives an empty string.
std::string map_case(std::int32_t c, MapFn fn) {
  // Two units hold any code point: one in the basic plane, else a surrogate pair.
  UChar in[2];
  std::int32_t len = 0;
  UBool error = false;
  if (c < 0 || c > 0x10FFFF) return {};
  U16_APPEND(in, len, 2, c, error);
  UChar out[16];
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale.
  const std::int32_t n = fn(out, 16, in, len, "", &status);
  if (U_FAILURE(status) || error) return {};
  std::string utf8;
  // U16_NEXT joins a surrogate pair into one code point, so it is written as one four-byte
  // sequence, not as two halves.
  for (std::int32_t i = 0; i < n;) {
    std::int32_t cp;
    U16_NEXT(out, i, n, cp);
    char buf[4];
    std::int32_t k = 0;
    U8_APPEND_UNSAFE(buf, k, cp);
    utf8.append(buf, static_cast<std::size_t>(k));
  }
  return utf8;
}

}  // namespace

bool is_white_space(std::int32_t c) { return c >= 0 && u_isUWhiteSpace(c); }

// AT must be below the size, since U8_NEXT reads the byte there without a check; the callers here
// test it in their loops.
std::int32_t next_code_point(std::string_view s, std::size_t& at) {
  auto i = static_cast<std::int32_t>(at);
  std::int32_t c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()), c);
  at = static_cast<std::size_t>(i);
  return c;
}

std::string_view trim_white_space_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start;
    // A malformed sequence is not white space, so trimming stops there and keeps its bytes.
    if (!is_white_space(previous_code_point(s, end, start))) break;
    // Moves by whole characters: an ideographic space goes as three bytes in one step.
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim_white_space_start(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(s, next))) break;
    begin = next;
  }
  return s.substr(begin);
}

// An all-blank text is already empty after the start is trimmed, so the second pass ends at once.
std::string_view trim_white_space(std::string_view s) { return trim_white_space_end(trim_white_space_start(s)); }

bool is_uppercase(std::int32_t c) { return c >= 0 && u_isUUppercase(c); }

bool is_lowercase(std::int32_t c) { return c >= 0 && u_isULowercase(c); }

bool is_alphabetic(std::int32_t c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }

// Goes by general category, so a Roman numeral sign or a fraction such as U+00BD counts as well as
// the digits.
bool is_numeric(std::int32_t c) {
  if (c < 0) return false;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

// S character by character: ASCII by table, the rest by FULL; bytes that are
// no UTF-8 stay as they are.
std::string map_text(std::string_view s, char from, char to, std::string (*full)(std::int32_t)) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    const auto byte = static_cast<unsigned char>(s[at]);
    if (byte < 0x80) {
      // FROM and TO are the first letters of the two alphabets: with 'a' and 'A', 'c' becomes 99 -
      // 97 + 65 = 67, 'C'.
      out += static_cast<char>(byte >= from && byte <= from + 25 ? byte - from + to : byte);
      ++at;
      continue;
    }
    const std::size_t start = at;
    const std::int32_t c = next_code_point(s, at);
    if (c < 0) {
      // Decoding has moved past the malformed bytes, so they are copied unchanged and the loop
      // still advances.
      out.append(s.substr(start, at - start));
    } else {
      out += full(c);
    }
  }
  return out;
}

}  // namespace

std::string to_upper_text(std::string_view s) { return map_text(s, 'a', 'A', to_upper_full); }

std::string to_lower_text(std::string_view s) { return map_text(s, 'A', 'a', to_lower_full); }

std::string to_lower_full(std::int32_t c) { return map_case(c, u_strToLower); }

std::string to_upper_full(std::int32_t c) { return map_case(c, u_strToUpper); }

}  // namespace dv::text
