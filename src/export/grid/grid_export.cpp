#include "export/grid/grid_export.h"

#include <type_traits>
#include <variant>

#include "core/text/unicode.h"
#include "core/text/utf8.h"
#include "db/quoting/quoting.h"
#include "export/cells/cell_values.h"

namespace dv::exchange {

using dv::db::CellList;
using dv::db::CellValue;
using dv::db::ColumnMeta;
using dv::db::ServerFlavour;
using dv::profiles::EngineKind;

void json_read(dv::json::Cursor& c, QuoteChar& out) {
  if (c.kind() != dv::json::Kind::String) c.fail_invalid_type("a string");
  const std::string_view s = c.get_string();
  if (dv::text::utf8_char_count(s) != 1) c.fail("invalid value: " + c.describe() + ", expected a character");
  out.text = c.take_string();
}

namespace {

using Rows = std::vector<CellList>;
using Columns = std::vector<ColumnMeta>;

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
      ++i;
    } else if (s[i] == '\r' || s[i] == '\n') {
      out += "<br>";
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string markdown_escape(std::string_view s) {
  std::string barred;
  replace_all(barred, s, "|", "\\|");
  return breaks_to_br(barred);
}

std::string markup_escape(std::string_view s, std::string_view apostrophe) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += apostrophe; break;
      default: out += c;
    }
  }
  return out;
}

std::string plain_text(const CellValue& cell, const ExportOptions& o) {
  return std::visit(
      [&o](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return o.null_text;
        } else if constexpr (std::is_same_v<V, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<V, double>) {
          return format_float_cell(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else {
          return bytes_to_hex_literal(v);
        }
      },
      cell);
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

std::string write_csv(const Columns& columns, const Rows& rows, const ExportOptions& o) {
  std::string out;
  if (o.headers) {
    join(out, columns, o.delimiter, [&o](const ColumnMeta& c) { return csv_quote_field(c.name, o); });
    out += o.line_ending;
  }
  for (const CellList& row : rows) {
    join(out, row.cells, o.delimiter, [&o](const CellValue& v) { return csv_quote_field(plain_text(v, o), o); });
    out += o.line_ending;
  }
  return out;
}

std::string write_sql(const Columns& columns, const Rows& rows, const ExportOptions& o, EngineKind engine) {
  const ServerFlavour family = family_of(engine);
  std::string_view name = dv::text::trim_white_space(o.table_name);
  if (name.empty()) name = "table";
  const std::string table = dv::db::quote_identifier_by_family(family, name);
  std::string list;
  if (o.headers) {
    list = " (";
    join(list, columns, ", ",
         [family](const ColumnMeta& c) { return dv::db::quote_identifier_by_family(family, c.name); });
    list += ")";
  }
  std::string out;
  for (const CellList& row : rows) {
    out += "INSERT INTO ";
    out += table;
    out += list;
    out += " VALUES (";
    join(out, row.cells, ", ", [family](const CellValue& v) { return sql_cell_literal(v, family); });
    out += ");";
    out += o.line_ending;
  }
  return out;
}

std::string write_markdown(const Columns& columns, const Rows& rows, const ExportOptions& o) {
  std::string out;
  if (o.headers) {
    out += "| ";
    join(out, columns, " | ", [](const ColumnMeta& c) { return markdown_escape(c.name); });
    out += " |" + o.line_ending + "| ";
    join(out, columns, " | ", [](const ColumnMeta&) { return std::string("---"); });
    out += " |" + o.line_ending;
  }
  for (const CellList& row : rows) {
    out += "| ";
    join(out, row.cells, " | ", [&o](const CellValue& v) { return markdown_escape(plain_text(v, o)); });
    out += " |" + o.line_ending;
  }
  return out;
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
std::string html_escape(std::string_view s) { return markup_escape(s, "&#39;"); }
std::string xml_escape(std::string_view s) { return markup_escape(s, "&apos;"); }

std::string wiki_escape(std::string_view s) {
  std::string barred;
  replace_all(barred, s, "|", "&#124;");
  return breaks_to_br(barred);
}

std::string csv_quote_field(std::string_view value, const ExportOptions& o) {
  const std::string& q = o.quote_char.text;
  const bool plain = !o.quote_all && value.find(o.delimiter) == std::string_view::npos &&
                     value.find(q) == std::string_view::npos && value.find_first_of("\r\n") == std::string_view::npos;
  if (plain) return std::string(value);
  std::string out = q;
  replace_all(out, value, q, q + q);
  out += q;
  return out;
}

std::string write_html_table(const Columns& columns, const Rows& rows, const ExportOptions& o) {
  const std::string& nl = o.line_ending;
  std::string out = "<table>" + nl;
  if (o.headers) {
    out += "  <thead>" + nl + "    <tr>";
    for (const ColumnMeta& c : columns) out += "<th>" + html_escape(c.name) + "</th>";
    out += "</tr>" + nl + "  </thead>" + nl;
  }
  out += "  <tbody>" + nl;
  for (const CellList& row : rows) {
    out += "    <tr>";
    for (const CellValue& v : row.cells) out += "<td>" + html_escape(plain_text(v, o)) + "</td>";
    out += "</tr>" + nl;
  }
  out += "  </tbody>" + nl + "</table>" + nl;
  return out;
}

std::string write_xml_table(const Columns& columns, const Rows& rows, const ExportOptions& o) {
  const std::string& nl = o.line_ending;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + nl + "<table>" + nl;
  for (const CellList& row : rows) {
    out += "  <row>" + nl;
    for (std::size_t p = 0; p < row.cells.size(); ++p) {
      const std::string* name = p < columns.size() ? &columns[p].name : nullptr;
      const std::string element = name && is_xml_name(*name) ? *name : "col" + std::to_string(p + 1);
      out += "    <" + element + " name=\"" + (name ? xml_escape(*name) : std::string()) + "\">" +
             xml_escape(plain_text(row.cells[p], o)) + "</" + element + ">" + nl;
    }
    out += "  </row>" + nl;
  }
  out += "</table>" + nl;
  return out;
}

std::string write_wiki_table(const Columns& columns, const Rows& rows, const ExportOptions& o) {
  const std::string& nl = o.line_ending;
  std::string out = "{| class=\"wikitable\"" + nl;
  if (o.headers) {
    out += "! ";
    join(out, columns, " !! ", [](const ColumnMeta& c) { return wiki_escape(c.name); });
    out += nl;
  }
  for (const CellList& row : rows) {
    out += "|-" + nl + "| ";
    join(out, row.cells, " || ", [&o](const CellValue& v) { return wiki_escape(plain_text(v, o)); });
    out += nl;
  }
  out += "|}" + nl;
  return out;
}

std::string format_grid_export(const Columns& columns, const Rows& rows, ExportFormat format, ExportOptions options,
                               EngineKind engine) {
  if (options.delimiter.empty()) options.delimiter = ",";
  options.line_ending = options.line_ending == "\r\n" ? "\r\n" : "\n";
  switch (format) {
    case ExportFormat::Csv: return write_csv(columns, rows, options);
    case ExportFormat::Html: return write_html_table(columns, rows, options);
    case ExportFormat::Xml: return write_xml_table(columns, rows, options);
    case ExportFormat::Sql: return write_sql(columns, rows, options, engine);
    case ExportFormat::Markdown: return write_markdown(columns, rows, options);
    case ExportFormat::Wiki: return write_wiki_table(columns, rows, options);
  }
  return {};
}

}  // namespace dv::exchange
