// A result grid held by the page turned into one export text: CSV, HTML,
// XML, SQL INSERT statements, a Markdown or a MediaWiki table.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "db/records.h"
#include "db/records_json.h"
#include "db/server_version.h"
#include "profiles/engine_kind.h"

namespace dv::export_ {

enum class ExportFormat { Csv, Html, Xml, Sql, Markdown, Wiki };

constexpr auto json_enum(dv::json::Tag<ExportFormat>) {
  return dv::json::enumeration<ExportFormat>("ExportFormat", {{"csv", ExportFormat::Csv},
                                                              {"html", ExportFormat::Html},
                                                              {"xml", ExportFormat::Xml},
                                                              {"sql", ExportFormat::Sql},
                                                              {"markdown", ExportFormat::Markdown},
                                                              {"wiki", ExportFormat::Wiki}});
}

// A text of exactly one character (of any UTF-8 length).
struct QuoteChar {
  std::string text = "\"";
};
void json_read(dv::json::Cursor& c, QuoteChar& out);

struct ExportOptions {
  bool headers = true;
  std::string delimiter = ",";
  QuoteChar quote_char;
  bool quote_all = false;
  std::string line_ending = "\n";
  std::string null_text = "NULL";
  std::string table_name;
};

constexpr auto json_record(dv::json::Tag<ExportOptions>) {
  using dv::json::field;
  return dv::json::record<ExportOptions>(
             "ExportOptions", field("headers", &ExportOptions::headers),
             field("delimiter", &ExportOptions::delimiter), field("quoteChar", &ExportOptions::quote_char),
             field("quoteAll", &ExportOptions::quote_all), field("lineEnding", &ExportOptions::line_ending),
             field("nullText", &ExportOptions::null_text), field("tableName", &ExportOptions::table_name))
      .all_default();
}

inline ExportOptions default_export_options() { return {}; }

// The rows of an export read one at a time: a source calls its visitor
// with each row's cells, in order (a grid read from the page as it is
// written, or rows held).
using RowVisitor = std::function<void(const std::vector<dv::db::CellView>&)>;
using RowSource = std::function<void(const RowVisitor&)>;
RowSource held_rows(const std::vector<dv::db::CellList>& rows);

// One export written piece by piece: the head, each row as it comes, the
// tail; the pieces joined are the text format_grid_export_rows gives.
class GridWriter {
 public:
  GridWriter(std::vector<dv::db::ColumnMeta> columns, ExportFormat format, ExportOptions options,
             dv::profiles::EngineKind engine);
  void head(std::string& out) const;
  void row(std::string& out, const std::vector<dv::db::CellView>& cells);
  void tail(std::string& out) const;

 private:
  std::vector<dv::db::ColumnMeta> columns_;
  ExportFormat format_;
  ExportOptions o_;  // normalised
  dv::db::ServerFlavour family_;
  std::string sql_prefix_;  // "INSERT INTO t (a, b) VALUES ("
  std::string scratch_;
};

// EXPECTED_SIZE: room taken for the text at once (the rows' request text
// bounds most exports well).
std::string format_grid_export_rows(const std::vector<dv::db::ColumnMeta>& columns, const RowSource& rows,
                                    ExportFormat format, ExportOptions options, dv::profiles::EngineKind engine,
                                    std::size_t expected_size = 0);
std::string format_grid_export(const std::vector<dv::db::ColumnMeta>& columns,
                               const std::vector<dv::db::CellList>& rows, ExportFormat format,
                               ExportOptions options, dv::profiles::EngineKind engine);

// The writers take options already normalised by format_grid_export.
std::string write_html_table(const std::vector<dv::db::ColumnMeta>& columns,
                             const std::vector<dv::db::CellList>& rows, const ExportOptions& options);
std::string write_xml_table(const std::vector<dv::db::ColumnMeta>& columns,
                            const std::vector<dv::db::CellList>& rows, const ExportOptions& options);
std::string write_wiki_table(const std::vector<dv::db::ColumnMeta>& columns,
                             const std::vector<dv::db::CellList>& rows, const ExportOptions& options);

std::string csv_quote_field(std::string_view value, const ExportOptions& options);
std::string bytes_to_hex_literal(const dv::db::Bytes& bytes);
std::string wiki_escape(std::string_view s);

}  // namespace dv::export_
