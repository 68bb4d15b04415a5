// Any bytes: the body check never accepts what the value parser refuses, and
// gives the same answer when the text arrives in pieces of any sizes (as a
// request does).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json/dump.h"
#include "core/json/well_formed.h"
#include "fuzz/fuzz_entry.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte sets the pieces' sizes; the rest is the text.
  const unsigned seed = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool parses = !dv::json::Json::parse(text, nullptr, false).is_discarded();
  const bool whole = dv::json::well_formed(text);
  // The parser takes a NUL after the value for the end of the text; the
  // check refuses that text. Otherwise they agree.
  check(whole ? parses : (!parses || text.find('\0') != std::string_view::npos));

  dv::json::WellFormedCheck pieces(text.data());
  bool ok = true;
  std::size_t at = 0;
  for (unsigned k = 0; at < text.size() && ok; ++k) {
    at += std::min<std::size_t>(text.size() - at, 1 + ((seed >> (k % 8)) & 7u) * (1 + k % 3));
    ok = pieces.take(text.data() + at);
  }
  // A piece after which the check said no can never become a good text.
  check((ok && pieces.finish(text.data() + text.size())) == whole);
  return 0;
}
