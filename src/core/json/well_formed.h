// A fast check that a text is one JSON value, accepting exactly what the
// value parser (Json::parse) accepts, so that the text can then be read in
// place (ArgumentCursor) instead of being parsed into a value first.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace dv::json {

// True when TEXT is one JSON value with white space around it; a
// byte-order mark before it is allowed, as the value parser allows it.
bool well_formed(std::string_view text);

// Eight bytes of a text tested at once, for the scans of JSON strings.
namespace word8 {

inline std::uint64_t load(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
// Nonzero when a byte of W is below N (N at most 0x80).
inline std::uint64_t any_below(std::uint64_t w, unsigned n) { return (w - kOnes * n) & ~w & kHighs; }
inline std::uint64_t any_equal(std::uint64_t w, unsigned char b) { return any_below(w ^ (kOnes * b), 1); }
inline std::uint64_t any_high(std::uint64_t w) { return w & kHighs; }

}  // namespace word8

// True when none of the eight bytes at P ends or escapes a JSON string: no
// control character, quote or backslash.
inline bool unescaped_word(const char* p) {
  const std::uint64_t w = word8::load(p);
  return (word8::any_below(w, 0x20) | word8::any_equal(w, '"') | word8::any_equal(w, '\\')) == 0;
}

// The same, and no byte above 0x7f either (none needs a UTF-8 check).
inline bool plain_string_word(const char* p) { return unescaped_word(p) && word8::any_high(word8::load(p)) == 0; }

}  // namespace dv::json
