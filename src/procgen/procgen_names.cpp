/*
 * Builds short hex digests and procedure names that stay within a length limit, shortening and
 * hashing only names that do not fit.
 */
#include "procgen/procgen_names.h"

#include "core/digest/sha256.h"
#include "core/text/utf8.h"

namespace dv::procgen {

namespace {

constexpr char kFnvHex[] = "0123456789abcdef";

}  // namespace

std::string short_sha256_hex(std::string_view text) { return dv::digest::sha256_hex(text).substr(0, 16); }

std::string fnv1a32_hex(std::string_view bytes) {
  // An empty input leaves this start value and gives 811c9dc5.
  std::uint32_t h = 0x811C9DC5u;
  for (char c : bytes) {
    // Without the cast a byte such as 0xC3 could sign-extend and change the upper bits of the
    // hash.
    h ^= static_cast<unsigned char>(c);
    h *= 0x01000193u;
  }
  std::string out(8, '0');
  // Fills from the right, lowest four bits first, so leading zeros stay.
  for (int i = 7; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = kFnvHex[h & 0xF];
  return out;
}

std::string shortened_procedure_name(std::string_view prefix, std::string_view name, std::string_view suffix,
                                     std::size_t keep) {
  constexpr std::size_t kMax = 64;
  std::string out(prefix);
  if (prefix.size() + name.size() + suffix.size() <= kMax) {
    out += name;
  } else {
    // With a 3-byte prefix, a 70-byte name, a 4-byte suffix and KEEP 40, the sum 77 exceeds 64: 36
    // bytes of the name stay and the result has 3 + 36 + 1 + 8 + 4 = 52. Callers choose KEEP so
    // that prefix + KEEP + 9 is at most 64.
    out += dv::text::utf8_prefix(name, keep > suffix.size() ? keep - suffix.size() : 0);
    out += '_';
    out += fnv1a32_hex(name);
  }
  out += suffix;
  return out;
}

}  // namespace dv::procgen
