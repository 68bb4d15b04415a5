// Any type text parses and renders without fault, and its portable text is
// a fixed point: written again it stays the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_entry.h"

#include "schema_core/dialect/column_types.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dv::schema_core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const LogicalType t = parse_data_type(text);
  if ((t.kind == "raw") != t.raw.has_value()) __builtin_trap();
  render_type_sqlite(text);
  render_type_mysql(text);
  render_type_mssql(text);
  render_type_postgres(text);
  const std::string portable = portable_type_text(text);
  if (portable_type_text(portable) != portable) __builtin_trap();
  return 0;
}
