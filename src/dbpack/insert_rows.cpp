#include "dbpack/insert_rows.h"

#include <charconv>

#include "db/cell_sinks.h"
#include "db/quoting/mysql_escape.h"
#include "export/cells/cell_values.h"

namespace dv::dbpack {

namespace {

// One value's literal, whichever way it arrives.
struct Literal {
  std::string& out;

  void null() { out += "NULL"; }
  void boolean(bool v) { out += v ? '1' : '0'; }
  template <class I>
  void number(I v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  void integer(std::int64_t v) { number(v); }
  void floating(double v) { dv::exchange::append_dump_double(out, v); }
  void text(std::string_view v) {
    out += '\'';
    dv::db::append_mysql_escaped(out, v, dv::db::CtrlZ::Kept);
    out += '\'';
  }
  void bytes(std::string_view v) {
    if (v.empty()) {
      out += "X''";
      return;
    }
    out += "0x";
    dv::exchange::append_hex_upper(out, v);
  }
};

}  // namespace

std::string render_cell_literal(const dv::db::CellValue& cell) {
  std::string out;
  Literal literal{out};
  dv::db::hand_cell(cell, literal);
  return out;
}

InsertStatements::InsertStatements(std::string_view quoted_table, std::string_view quoted_columns) {
  prefix_ = "INSERT INTO ";
  prefix_ += quoted_table;
  prefix_ += " (";
  prefix_ += quoted_columns;
  prefix_ += ") VALUES\n";
}

std::string& InsertStatements::value() {
  ++column_;
  if (row_open_) {
    out_ += ", ";
    return out_;
  }
  row_open_ = true;
  row_start_ = out_.size();
  if (rows_ == 0) {
    out_ += prefix_;
    out_ += "  (";
  } else {
    out_ += ",\n  (";
  }
  return out_;
}

void InsertStatements::null() { Literal{value()}.null(); }
void InsertStatements::boolean(bool v) { Literal{value()}.boolean(v); }
void InsertStatements::integer(std::int64_t v) { Literal{value()}.integer(v); }
void InsertStatements::unsigned_integer(std::uint64_t v) {
  std::string& out = value();
  out += '\'';
  Literal{out}.number(v);
  out += '\'';
}
void InsertStatements::floating(double v) { Literal{value()}.floating(v); }
void InsertStatements::decimal(std::string_view digits) { Literal{value()}.text(digits); }
void InsertStatements::text(std::string_view v) { Literal{value()}.text(v); }
void InsertStatements::bytes(std::string_view v) {
  const std::size_t at = column_;
  std::string& out = value();
  if (at < charsets_.size() && dv::exchange::append_mysql_recoded_text(out, v, charsets_[at])) return;
  Literal{out}.bytes(v);
}

bool InsertStatements::end_row() {
  if (!row_open_) value();  // a row without columns
  row_open_ = false;
  column_ = 0;
  out_ += ')';
  ++rows_;
  statement_bytes_ += out_.size() - row_start_;
  if (rows_ >= kMaxRows || statement_bytes_ >= kMaxBytes) close();
  return true;
}

void InsertStatements::add_row(const dv::db::Row& row) {
  for (const auto& cell : row) dv::db::hand_cell(cell, *this);
  end_row();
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
