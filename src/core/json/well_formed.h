// A fast check that a text is one JSON value, accepting exactly what the
// value parser (Json::parse) accepts, so that the text can then be read in
// place (ArgumentCursor) instead of being parsed into a value first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace dv::json {

// True when TEXT is one JSON value with white space around it; a
// byte-order mark before it is allowed, as the value parser allows it.
bool well_formed(std::string_view text);

// The same check over a text that arrives in pieces into one buffer, so
// that a large request is checked while it arrives: take()
// looks at what has come up to END, finish() at the whole text. Each step
// reads a token, or as much of a string as has come; one that needs bytes
// not yet there leaves its place to go on from, so each byte is read once.
class WellFormedCheck {
 public:
  explicit WellFormedCheck(const char* begin) : p_(begin), end_(begin) {}
  // False once what came cannot begin one JSON value.
  bool take(const char* end);
  // True when the text up to END, all of it, is one JSON value.
  bool finish(const char* end);

  // A buffer that grows may move: where the check stands, as offsets from
  // the old buffer's BEGIN, and going on from them in the new one.
  struct Place {
    std::size_t at;
    std::size_t end;
  };
  Place place(const char* begin) const {
    return {static_cast<std::size_t>(p_ - begin), static_cast<std::size_t>(end_ - begin)};
  }
  void resume(const char* begin, Place place) {
    p_ = begin + place.at;
    end_ = begin + place.end;
  }

 private:
  enum class Step : unsigned char { Next, More, Bad, Done };
  enum State : unsigned char { Start, ValueDue, FirstMember, FirstElement, KeyDue, InString, Colon, AfterValue };

  bool run(const char* end, bool final);
  Step step();
  Step value();
  Step expect(char c, State next);
  Step word(std::string_view w);
  Step string();
  Step number();
  bool escape();
  bool hex4(unsigned& out);
  void ws();

  const char* p_;
  const char* end_;
  bool final_ = false;
  bool bad_ = false;
  bool key_ = false;  // the string being read is a member's key
  State state_ = Start;
  std::vector<char> open_;  // '[' or '{' of each container being read
};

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
