#include "dbpack/insert_rows.h"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "db/quoting/dump_literal.h"
#include "export/cells/cell_values.h"

namespace dv::dbpack {

void append_cell_literal(std::string& out, const dv::db::CellValue& cell) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          out += "NULL";
        } else if constexpr (std::is_same_v<V, bool>) {
          out += v ? '1' : '0';
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          char buf[24];
          const auto r = std::to_chars(buf, buf + sizeof buf, v);
          out.append(buf, r.ptr);
        } else if constexpr (std::is_same_v<V, double>) {
          if (!std::isfinite(v)) out += "NULL";
          else out += dv::exchange::format_float_cell(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          dv::db::append_mysql_dump_literal(out, v);
        } else {
          if (v.empty()) {
            out += "X''";
          } else {
            out += "0x";
            dv::exchange::append_hex_upper(out, v);
          }
        }
      },
      cell);
}

std::string render_cell_literal(const dv::db::CellValue& cell) {
  std::string out;
  append_cell_literal(out, cell);
  return out;
}

InsertStatements::InsertStatements(std::string_view quoted_table, std::string_view quoted_columns) {
  prefix_ = "INSERT INTO ";
  prefix_ += quoted_table;
  prefix_ += " (";
  prefix_ += quoted_columns;
  prefix_ += ") VALUES\n";
}

void InsertStatements::add_row(const dv::db::Row& row) {
  const std::size_t before = out_.size();
  if (rows_ == 0) {
    out_ += prefix_;
    out_ += "  (";
  } else {
    out_ += ",\n  (";
  }
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i) out_ += ", ";
    append_cell_literal(out_, row[i]);
  }
  out_ += ')';
  ++rows_;
  statement_bytes_ += out_.size() - before;
  if (rows_ >= kMaxRows || statement_bytes_ >= kMaxBytes) close();
}

void InsertStatements::finish() {
  if (rows_ > 0) close();
}

void InsertStatements::close() {
  out_ += ";\n";
  out_ += kStatementSeparator;
  rows_ = 0;
  statement_bytes_ = 0;
}

}  // namespace dv::dbpack
