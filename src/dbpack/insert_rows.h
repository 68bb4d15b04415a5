// A table's rows as the multi-row INSERT statements of its data member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "export/cells/insert_batcher.h"

namespace dv::dbpack {

// "\n-- <<STMT>>\n": follows every statement piece of a statement member.
inline constexpr std::string_view kStatementSeparator = "\n-- <<STMT>>\n";

// NULL; booleans 1 and 0; integers in decimal; a double in its shortest
// round-trip digits, in exponent form where MariaDB would not read the
// fixed form back (NaN and infinities as NULL); texts
// escaped between single quotes; bytes as 0x and upper-case hexadecimal
// digits (none: X'').
std::string render_cell_literal(const dv::db::CellValue& cell);

// Statements of at most 1000 rows, each closed once its text reaches 2 MiB,
// written into a buffer that the caller drains whenever it likes (a
// statement may be drained in parts). The rows come value by value, as a
// streamed read hands them, or whole through add_row. Unsigned values past
// the signed range and DECIMAL digits go quoted, as the texts the engine's
// cells give for them.
class InsertStatements : public dv::export_::InsertBatcher {
 public:
  static constexpr std::size_t kMaxRows = 1000;
  static constexpr std::size_t kMaxBytes = 2 * 1024 * 1024;

  // TABLE and COLUMNS are quoted names; COLUMNS joined by ", ".
  InsertStatements(std::string_view quoted_table, std::string_view quoted_columns);

  void add_row(const dv::db::Row& row);

  std::string& buffer() { return pending(); }
};

}  // namespace dv::dbpack
