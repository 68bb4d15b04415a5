// Any text either is refused with a message or reads into a schema that
// writes and reads back to the same schema.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_entry.h"

#include "schema_core/model/schema_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto schema = dv::schema_core::read_schema_json(text, "Şema");
  if (!schema) {
    if (schema.error().empty()) __builtin_trap();
    return 0;
  }
  auto written = dv::schema_core::schema_to_json(*schema);
  if (!written) __builtin_trap();
  auto again = dv::schema_core::read_schema_json(*written, "Şema");
  if (!again || !(*again == *schema)) __builtin_trap();
  return 0;
}
