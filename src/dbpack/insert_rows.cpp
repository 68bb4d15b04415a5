/*
 * Turns database cells into SQL literals and groups rows into INSERT statements. PackLiterals
 * holds the spelling of the values; render_cell_literal reaches it through CellLiteral for a
 * single cell, while InsertStatements gives it to its InsertBatcher base, which receives the cells
 * of add_row.
 */
#include "dbpack/insert_rows.h"

#include <charconv>
#include <memory>

#include "db/cell_sinks.h"
#include "db/quoting/mysql_escape.h"
#include "export/cells/cell_values.h"

namespace dv::dbpack {

namespace {

class PackLiterals final : public dv::export_::InsertLiterals {
 public:
  void null(std::string& out) const override { out += "NULL"; }
  void boolean(std::string& out, bool v) const override { out += v ? '1' : '0'; }
  void integer(std::string& out, std::int64_t v) const override { number(out, v); }
  void unsigned_integer(std::string& out, std::uint64_t v) const override {
    out += '\'';
    number(out, v);
    out += '\'';
  }
  void floating(std::string& out, double v) const override { dv::export_::append_dump_double(out, v); }
  void decimal(std::string& out, std::string_view digits) const override { text(out, digits); }
  void text(std::string& out, std::string_view v) const override {
    out += '\'';
    dv::db::append_mysql_escaped(out, v, dv::db::CtrlZ::Kept);
    out += '\'';
  }
  void bytes(std::string& out, std::string_view v) const override {
    dv::export_::SqlLiteral{out, dv::db::ServerFlavour::Mysql}.bytes(v);
  }

 private:
  template <class I>
  static void number(std::string& out, I v) {
    // Holds the longest value, 20 characters for -9223372036854775808 or 18446744073709551615, so
    // to_chars cannot run out of room and its error code is not checked.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
};

// A held cell handed to the literals, as hand_cell hands it.
struct CellLiteral {
  const PackLiterals& literals;
  std::string& out;
  void null() { literals.null(out); }
  void boolean(bool v) { literals.boolean(out, v); }
  void integer(std::int64_t v) { literals.integer(out, v); }
  void floating(double v) { literals.floating(out, v); }
  void text(std::string_view v) { literals.text(out, v); }
  void bytes(std::string_view v) { literals.bytes(out, v); }
};

}  // namespace

std::string render_cell_literal(const dv::db::CellValue& cell) {
  std::string out;
  const PackLiterals literals;
  CellLiteral literal{literals, out};
  dv::db::hand_cell(cell, literal);
  return out;
}

// The base has to be built before start can be called, so the opening text is set in the body. For
// table t and columns a, b it reads INSERT INTO t (a, b) VALUES and a line break.
InsertStatements::InsertStatements(std::string_view quoted_table, std::string_view quoted_columns)
    : InsertBatcher(std::make_unique<PackLiterals>(), {.rows = kMaxRows, .reach_bytes = kMaxBytes}, "\n",
                    std::string(kStatementSeparator)) {
  std::string open = "INSERT INTO ";
  open += quoted_table;
  open += " (";
  open += quoted_columns;
  open += ") VALUES\n";
  start(std::move(open));
}

// The cells must come in the order of quoted_columns, as nothing here matches them by name;
// end_row then closes the row.
void InsertStatements::add_row(const dv::db::Row& row) {
  for (const auto& cell : row) dv::db::hand_cell(cell, *this);
  end_row();
}

}  // namespace dv::dbpack
