// Any bytes in any encoding decode to well-formed UTF-8, the same in chunks
// of any size as in one piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/encoding/decoder.h"
#include "core/encoding/tables/tables.h"
#include "core/text/utf8.h"
#include "fuzz/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using namespace dv::encoding;
  const Encoding* e = find_encoding(tables::kLabels[data[0] % tables::kLabelCount].label);
  if (!e) __builtin_trap();
  const std::size_t chunk = 1 + data[1] % 17;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const DecodedText whole = decode_all(*e, bytes);
  if (!dv::text::is_valid_utf8(whole.text)) __builtin_trap();
  Decoder d(*e);
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) d.decode(bytes.substr(at, chunk), false, out);
  d.decode({}, true, out);
  if (out != whole.text || d.replacements() != whole.replacements) __builtin_trap();
  return 0;
}
