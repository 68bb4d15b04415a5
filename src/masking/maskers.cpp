/*
 * Hides personal values behind asterisks, sketches a masking UPDATE and derives fake values from a
 * seed. Where a masker keeps part of a value, characters() first cuts the UTF-8 text into whole
 * characters, so that no multi-byte character is split. The fakes come from plain arithmetic on
 * the seed, so the same seed gives the same text. Nothing is kept between calls.
 */
#include "masking/maskers.h"

#include <vector>

#include "core/text/unicode.h"
#include "db/quoting/quoting.h"

namespace dv::masking {

namespace {

// The characters of V as byte ranges (a malformed byte counts as one).
std::vector<std::string_view> characters(std::string_view v) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < v.size()) {
    const std::size_t start = at;
    // Moves "at" past one character; the loop ends only because it advances each time.
    dv::text::next_code_point(v, at);
    out.push_back(v.substr(start, at - start));
  }
  return out;
}

// Keeps the first K and last M characters only when something stays hidden
// between them: a value is never returned whole.
std::string keep_ends(std::string_view v, std::size_t k, std::size_t m) {
  const auto chars = characters(v);
  const std::size_t n = chars.size();
  // With k = 3 and m = 2, five characters or fewer become all asterisks, while "12345678901"
  // becomes "123******01". The test also keeps the unsigned n - k - m below from wrapping.
  if (n <= k + m) return std::string(n, '*');
  std::string out;
  for (std::size_t i = 0; i < k; ++i) out += chars[i];
  out.append(n - k - m, '*');
  for (std::size_t i = n - m; i < n; ++i) out += chars[i];
  return out;
}

// The product wraps modulo 2^64 on purpose. Another constant would change the fake numbers of
// every seed.
std::uint64_t next_state(std::uint64_t s) { return s * 6364136223846793005ULL + 1; }

std::string lcg_digits(std::int64_t seed, int count) {
  std::uint64_t s = static_cast<std::uint64_t>(seed);
  std::string out;
  for (int i = 0; i < count; ++i) {
    // The digit is taken before the state moves on, so the seed's own last digit comes first: seed
    // 7 starts "74".
    out += static_cast<char>('0' + s % 10);
    s = next_state(s);
  }
  return out;
}

// At least WIDTH characters, zero-padded, a "-" counted inside the width.
std::string padded(std::int64_t v, std::size_t width) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  // For -7 at width 4 the room is 3, which gives "-007". The test keeps the unsigned subtraction
  // from wrapping at width 0.
  const std::size_t room = width > (v < 0 ? 1u : 0u) ? width - (v < 0 ? 1u : 0u) : 0;
  if (digits.size() < room) digits.insert(0, room - digits.size(), '0');
  return v < 0 ? "-" + digits : digits;
}

bool is_white(std::string_view ch) {
  return !ch.empty() && dv::text::trim_white_space(ch).empty();
}

}  // namespace

std::string mask_tckn(const std::string& v) { return keep_ends(v, 3, 2); }
std::string mask_phone(const std::string& v) { return keep_ends(v, 2, 2); }
std::string mask_iban(const std::string& v) { return keep_ends(v, 4, 4); }

std::string mask_email(const std::string& v) {
  const std::size_t at = v.find('@');
  // Without an "@" there is no domain to keep, so all of it is hidden, one asterisk per byte.
  if (at == std::string_view::npos) return std::string(v.size(), '*');
  const std::string_view local = std::string_view(v).substr(0, at);
  std::string out;
  if (local.size() <= 2) {
    out.assign(local.size(), '*');
  } else {
    const auto chars = characters(local);
    // The three asterisks are fixed, so the length of the local part does not show: "ayse" becomes
    // "a***e".
    out = std::string(chars.front()) + "***" + std::string(chars.back());
  }
  out += v.substr(at);
  return out;
}

std::string mask_word(const std::string& word) {
  const auto chars = characters(word);
  if (chars.empty()) return {};
  // A word of one character comes back as it is, since there is nothing after it to hide.
  return std::string(chars.front()) + std::string(chars.size() - 1, '*');
}

std::string mask_name(const std::string& v) {
  std::string out;
  std::string word;
  // Writes a word only when one has been gathered, so runs of white space shrink to one space and
  // those at either end vanish.
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += mask_word(word);
    word.clear();
  };
  for (std::string_view ch : characters(v)) {
    if (is_white(ch)) {
      flush();
    } else {
      word += ch;
    }
  }
  // The last word has no white space after it to trigger this.
  flush();
  return out;
}

// The sketch holds a placeholder (...), so it cannot run as it is. Every
// user text is quoted: the mask type is a MySQL literal, backslashes too.
std::string format_mask_update_sql(const std::string& table, const std::string& column, const std::string&,
                                   const std::string& mask_type) {
  using dv::db::ServerFlavour;
  // A line break would end the "--" comment and leave the rest of the mask type standing as SQL.
  std::string comment(mask_type);
  for (char& c : comment) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return "UPDATE " + dv::db::quote_identifier_by_family(ServerFlavour::Mysql, table) + " SET " +
         dv::db::quote_identifier_by_family(ServerFlavour::Mysql, column) + " = CASE " +
         dv::db::quote_literal_doubled(ServerFlavour::Mysql, mask_type) + " WHEN 'tckn' THEN ... END WHERE 1=1; -- mask_type=" +
         comment;
}

std::string fake_tckn_digits(std::int64_t seed) { return lcg_digits(seed, 11); }
std::string fake_phone_number(std::int64_t seed) { return "05" + lcg_digits(seed, 9); }
std::string fake_email(std::int64_t seed) { return "user" + std::to_string(seed) + "@example.com"; }

std::string fake_iban(std::int64_t seed) {
  // For a seed of zero or more the first number runs from 1 to 99. Seed 5 gives "TR06", 17 zeros
  // and "0005", 25 characters in all.
  return "TR" + padded(seed % 99 + 1, 2) + std::string(17, '0') + padded(seed % 10000, 4);
}

}  // namespace dv::masking
