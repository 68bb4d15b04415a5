// A table's rows as the multi-row INSERT statements of its data member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "db/row_values.h"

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
// streamed read hands them, or whole through add_row.
class InsertStatements : public dv::db::RowValueSink {
 public:
  static constexpr std::size_t kMaxRows = 1000;
  static constexpr std::size_t kMaxBytes = 2 * 1024 * 1024;

  // TABLE and COLUMNS are quoted names; COLUMNS joined by ", ".
  InsertStatements(std::string_view quoted_table, std::string_view quoted_columns);
  // The character set of each column, where it has one: a ucs2 text that
  // arrives as bytes goes back as its own.
  void charsets(std::vector<std::string> by_column) { charsets_ = std::move(by_column); }

  void null() override;
  void boolean(bool v) override;
  void integer(std::int64_t v) override;
  // Unsigned values past the signed range and DECIMAL digits go quoted, as
  // the texts the engine's cells give for them.
  void unsigned_integer(std::uint64_t v) override;
  void floating(double v) override;
  void decimal(std::string_view digits) override;
  void text(std::string_view v) override;
  void bytes(std::string_view v) override;
  bool end_row() override;

  void add_row(const dv::db::Row& row);
  // Closes the open statement, if any.
  void finish();

  std::string& buffer() { return out_; }
  std::size_t rows_in_statement() const { return rows_; }

 private:
  std::string& value();
  void close();

  std::string prefix_;
  std::string out_;
  std::size_t rows_ = 0;
  std::size_t statement_bytes_ = 0;
  std::size_t row_start_ = 0;  // where the open row begins in out_
  std::size_t column_ = 0;     // values of the open row
  std::vector<std::string> charsets_;
  bool row_open_ = false;
};

}  // namespace dv::dbpack
