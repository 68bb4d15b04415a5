/*
 * Turns a grid's columns and rows into text in one of six formats. GridWriter normalises the
 * options in its constructor and, for SQL, builds there the prefix each row begins with. After
 * that head(), row() for each row and tail() append to a string the caller owns, in that order,
 * since head() opens markup that tail() closes. Cells come as views: plain_text() gives their text
 * to the format's own escaping, except in SQL, where held_cell() turns them into values for
 * sql_cell_literal(). The one-call functions run this same sequence over a RowSource.
 */
#include "export/grid/grid_export.h"

#include <charconv>
#include <variant>

#include "core/heap.h"
#include "core/text/markup.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"
#include "db/quoting/quoting.h"
#include "export/cells/cell_values.h"

namespace dv::export_ {

using dv::db::CellKind;
using dv::text::html_escape;
using dv::text::xml_escape;
using dv::db::CellList;
using dv::db::CellValue;
using dv::db::CellView;
using dv::db::ColumnMeta;
using dv::db::ServerFlavour;
using dv::profiles::EngineKind;

// Counts UTF-8 characters, not bytes: "€", three bytes long, passes, while an empty string and
// "ab" fail. CSV quoting searches for this text, so it must not be empty.
void json_read(dv::json::Cursor& c, QuoteChar& out) {
  if (c.kind() != dv::json::Kind::String) c.fail_invalid_type("a string");
  const std::string_view s = c.get_string();
  if (dv::text::utf8_char_count(s) != 1) c.fail("invalid value: " + c.describe() + ", expected a character");
  out.text = c.take_string();
}

namespace {

using Rows = std::vector<CellList>;
using Columns = std::vector<ColumnMeta>;
using Cells = std::vector<CellView>;

// Appends to OUT and keeps what it already holds. FROM must not be empty: find() would match at
// the same place again and the loop would never end. The search goes on after the match in S, so
// what TO puts in is not searched again, which lets one quote become two.
void replace_all(std::string& out, std::string_view s, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while (true) {
    const std::size_t found = s.find(from, at);
    if (found == std::string_view::npos) break;
    out.append(s, at, found - at);
    out += to;
    at = found + from.size();
  }
  out.append(s, at);
}

// Line breaks as <br>: a CR LF pair gives one, a lone CR or LF one each.
std::string breaks_to_br(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out += "<br>";
      // Steps over the LF as well, or the pair would give two breaks: "a\r\n\nb" becomes
      // "a<br><br>b".
      ++i;
    } else if (s[i] == '\r' || s[i] == '\n') {
      out += "<br>";
    } else {
      out += s[i];
    }
  }
  return out;
}

// A bare bar would end the cell and a line break would end the table's row, so neither may stay in
// the text.
std::string markdown_escape(std::string_view s) {
  std::string barred;
  replace_all(barred, s, "|", "\\|");
  return breaks_to_br(barred);
}

// The cell's plain text: a text cell is itself, the others are written into
// SCRATCH.
std::string_view plain_text(const CellView& v, const ExportOptions& o, std::string& scratch) {
  // The result may point into the cell, the options or SCRATCH, so it has to be used before the
  // cell goes or SCRATCH is written again. The callers in row() escape or append it before they
  // ask for the next cell.
  switch (v.kind) {
    case CellKind::Text: return v.text;
    case CellKind::Null: return o.null_text;
    case CellKind::Bool: return v.boolean ? "true" : "false";
    case CellKind::Int: {
      // A signed 64-bit integer takes at most 20 characters, sign included. to_chars writes no
      // terminating zero, hence the assign up to r.ptr.
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, v.integer);
      scratch.assign(buf, r.ptr);
      return scratch;
    }
    case CellKind::Float:
      scratch.clear();
      append_float_cell(scratch, v.floating);
      return scratch;
    case CellKind::Blob: scratch = bytes_to_hex_literal(v.bytes); return scratch;
  }
  return {};
}

// Copies a view into a value of its own, the form sql_cell_literal() is given; text and bytes are
// copied for each cell, which the other formats avoid.
CellValue held_cell(const CellView& v) {
  switch (v.kind) {
    case CellKind::Null: return std::monostate{};
    case CellKind::Bool: return v.boolean;
    case CellKind::Int: return v.integer;
    case CellKind::Float: return v.floating;
    case CellKind::Text: return std::string(v.text);
    case CellKind::Blob: return v.bytes;
  }
  return std::monostate{};
}

// Without a server version MySQL stays MySQL: the export never picks MariaDB.
ServerFlavour family_of(EngineKind e) { return dv::db::detect_server_flavour(e, std::nullopt).first; }

template <class Items, class Fn>
void join(std::string& out, const Items& items, std::string_view sep, Fn&& fn) {
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += sep;
    first = false;
    out += fn(item);
  }
}

// A field is quoted when it holds the delimiter, the quote or a line break, or when quote_all asks
// for it. Spaces alone, or an empty value, do not bring quotes.
bool csv_needs_quotes(std::string_view value, const ExportOptions& o) {
  if (o.quote_all) return true;
  const std::string& q = o.quote_char.text;
  // Both must be one byte for the comparison by char; a longer delimiter or a multi-byte quote
  // such as "€" takes the searches below.
  if (o.delimiter.size() == 1 && q.size() == 1) {
    // One pass over a short cell instead of three searches.
    const char d = o.delimiter[0];
    for (const char c : value)
      if (c == d || c == q[0] || c == '\r' || c == '\n') return true;
    return false;
  }
  return value.find(o.delimiter) != std::string_view::npos || value.find(q) != std::string_view::npos ||
         value.find_first_of("\r\n") != std::string_view::npos;
}

void append_csv_field(std::string& out, std::string_view value, const ExportOptions& o) {
  const std::string& q = o.quote_char.text;
  if (!csv_needs_quotes(value, o)) {
    out += value;
    return;
  }
  out += q;
  // Quotes inside are doubled: with the default options a"b is written as "a""b".
  replace_all(out, value, q, q + q);
  out += q;
}

bool is_xml_name(std::string_view s) {
  if (s.empty() || (s.front() >= '0' && s.front() <= '9')) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string bytes_to_hex_literal(const dv::db::Bytes& bytes) { return "0x" + hex_upper(bytes); }

// The bar marks cells in wiki markup, so it goes out as a character reference; breaks become <br>
// to keep the cell on its line.
std::string wiki_escape(std::string_view s) {
  std::string barred;
  replace_all(barred, s, "|", "&#124;");
  return breaks_to_br(barred);
}

std::string csv_quote_field(std::string_view value, const ExportOptions& o) {
  std::string out;
  append_csv_field(out, value, o);
  return out;
}

// The source keeps a reference to ROWS, not a copy, so ROWS must outlive it. One vector of views
// is refilled for each row: a visitor may use the cells only during its call.
RowSource held_rows(const Rows& rows) {
  return [&rows](const RowVisitor& visit) {
    Cells cells;
    for (const CellList& row : rows) {
      cells.resize(row.cells.size());
      for (std::size_t i = 0; i < row.cells.size(); ++i) dv::db::view_cell(row.cells[i], cells[i]);
      visit(cells);
    }
  };
}

GridWriter::GridWriter(Columns columns, ExportFormat format, ExportOptions options, EngineKind engine)
    : columns_(std::move(columns)), format_(format), o_(std::move(options)), family_(family_of(engine)) {
  // The rest of the class relies on these two rules: the delimiter is never empty, and the line
  // ending is CR LF or, for anything else given, a lone LF.
  if (o_.delimiter.empty()) o_.delimiter = ",";
  o_.line_ending = o_.line_ending == "\r\n" ? "\r\n" : "\n";
  if (format_ != ExportFormat::Sql) return;
  // A name that is empty or only white space gives way to "table", so that the statement still
  // names one.
  std::string_view name = dv::text::trim_white_space(o_.table_name);
  if (name.empty()) name = "table";
  sql_prefix_ = "INSERT INTO " + dv::db::quote_identifier_by_family(family_, name);
  // Without headers the column list is left out and the values go by the table's own column order:
  // INSERT INTO t VALUES (.
  if (o_.headers) {
    sql_prefix_ += " (";
    // Reads columns_, not the parameter of nearly the same name, which was moved from in the
    // initialiser list.
    join(sql_prefix_, columns_, ", ",
         [this](const ColumnMeta& c) { return dv::db::quote_identifier_by_family(family_, c.name); });
    sql_prefix_ += ")";
  }
  sql_prefix_ += " VALUES (";
}

void GridWriter::head(std::string& out) const {
  const std::string& nl = o_.line_ending;
  switch (format_) {
    case ExportFormat::Csv:
      if (!o_.headers) return;
      // Names are quoted by the same rules as values, so a delimiter in a column's name does not
      // split the heading.
      join(out, columns_, o_.delimiter, [this](const ColumnMeta& c) { return csv_quote_field(c.name, o_); });
      out += nl;
      return;
    case ExportFormat::Html:
      out += "<table>" + nl;
      if (o_.headers) {
        out += "  <thead>" + nl + "    <tr>";
        for (const ColumnMeta& c : columns_) out += "<th>" + html_escape(c.name) + "</th>";
        out += "</tr>" + nl + "  </thead>" + nl;
      }
      // The body is opened whether or not there are headers, because tail() closes it in both
      // cases.
      out += "  <tbody>" + nl;
      return;
    case ExportFormat::Xml: out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + nl + "<table>" + nl; return;
    case ExportFormat::Sql: return;
    case ExportFormat::Markdown:
      if (!o_.headers) return;
      out += "| ";
      join(out, columns_, " | ", [](const ColumnMeta& c) { return markdown_escape(c.name); });
      out += " |" + nl + "| ";
      join(out, columns_, " | ", [](const ColumnMeta&) { return std::string("---"); });
      out += " |" + nl;
      return;
    case ExportFormat::Wiki:
      out += "{| class=\"wikitable\"" + nl;
      if (o_.headers) {
        out += "! ";
        join(out, columns_, " !! ", [](const ColumnMeta& c) { return wiki_escape(c.name); });
        out += nl;
      }
      return;
  }
}

// Not const, because plain_text() writes numbers and blobs into scratch_; one writer therefore
// cannot write two rows at the same time.
void GridWriter::row(std::string& out, const Cells& row) {
  const std::string& nl = o_.line_ending;
  switch (format_) {
    case ExportFormat::Csv:
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += o_.delimiter;
        append_csv_field(out, plain_text(row[i], o_, scratch_), o_);
      }
      out += nl;
      return;
    case ExportFormat::Html:
      out += "    <tr>";
      for (const CellView& v : row) out += "<td>" + html_escape(plain_text(v, o_, scratch_)) + "</td>";
      out += "</tr>" + nl;
      return;
    case ExportFormat::Xml:
      out += "  <row>" + nl;
      for (std::size_t p = 0; p < row.size(); ++p) {
        // A row may be longer than the columns. Such a cell, like one whose column name
        // is_xml_name() turns down, is named by its position from 1: a second column called "2x"
        // gives the element col2. The name attribute still carries the real name, or is empty
        // where there is no column.
        const std::string* name = p < columns_.size() ? &columns_[p].name : nullptr;
        const std::string element = name && is_xml_name(*name) ? *name : "col" + std::to_string(p + 1);
        out += "    <" + element + " name=\"" + (name ? xml_escape(*name) : std::string()) + "\">" +
               xml_escape(plain_text(row[p], o_, scratch_)) + "</" + element + ">" + nl;
      }
      out += "  </row>" + nl;
      return;
    case ExportFormat::Sql:
      out += sql_prefix_;
      // null_text and plain_text() have no part here: a null reaches sql_cell_literal() as a null,
      // and that writes each literal for the server family. Every row is a whole statement of its
      // own.
      join(out, row, ", ", [this](const CellView& v) { return sql_cell_literal(held_cell(v), family_); });
      out += ");";
      out += nl;
      return;
    case ExportFormat::Markdown:
      out += "| ";
      join(out, row, " | ", [this](const CellView& v) { return markdown_escape(plain_text(v, o_, scratch_)); });
      out += " |" + nl;
      return;
    case ExportFormat::Wiki:
      out += "|-" + nl + "| ";
      join(out, row, " || ", [this](const CellView& v) { return wiki_escape(plain_text(v, o_, scratch_)); });
      out += nl;
      return;
  }
}

void GridWriter::tail(std::string& out) const {
  const std::string& nl = o_.line_ending;
  switch (format_) {
    case ExportFormat::Html: out += "  </tbody>" + nl + "</table>" + nl; return;
    case ExportFormat::Xml: out += "</table>" + nl; return;
    case ExportFormat::Wiki: out += "|}" + nl; return;
    // Nothing was left open by head() in these three, so the text ends with its last row.
    case ExportFormat::Csv:
    case ExportFormat::Sql:
    case ExportFormat::Markdown: return;
  }
}

namespace {

// The writers' options are normalised already, which GridWriter keeps so.
std::string written_whole(const Columns& columns, const Rows& rows, ExportFormat format, const ExportOptions& o) {
  // The engine matters only to SQL, which none of the callers ask for, so the one passed here does
  // not change the text.
  return format_grid_export(columns, rows, format, o, EngineKind::Mysql);
}

}  // namespace

std::string write_html_table(const Columns& columns, const Rows& rows, const ExportOptions& o) {
  return written_whole(columns, rows, ExportFormat::Html, o);
}
std::string write_xml_table(const Columns& columns, const Rows& rows, const ExportOptions& o) {
  return written_whole(columns, rows, ExportFormat::Xml, o);
}
std::string write_wiki_table(const Columns& columns, const Rows& rows, const ExportOptions& o) {
  return written_whole(columns, rows, ExportFormat::Wiki, o);
}

std::string format_grid_export_rows(const Columns& columns, const RowSource& rows, ExportFormat format,
                                    ExportOptions options, EngineKind engine, std::size_t expected_size) {
  GridWriter writer(columns, format, std::move(options), engine);
  std::string out;
  out.reserve(expected_size);
  // Applies to the buffer just reserved. If the text outgrows EXPECTED_SIZE the string moves to
  // another buffer, which this call has not covered.
  dv::heap::prefer_huge_pages(out.data(), out.capacity());
  writer.head(out);
  rows([&](const Cells& row) { writer.row(out, row); });
  writer.tail(out);
  return out;
}

std::string format_grid_export(const Columns& columns, const Rows& rows, ExportFormat format, ExportOptions options,
                               EngineKind engine) {
  // The source made here refers to ROWS, which lives through the call. No expected size is given,
  // so the text grows as it is written.
  return format_grid_export_rows(columns, held_rows(rows), format, std::move(options), engine);
}

}  // namespace dv::export_
