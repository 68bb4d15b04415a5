#include "reports/update_generator.h"

#include <utility>
#include <vector>

#include "db/json_out.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "export/cells/cell_values.h"

namespace dv::reports {

namespace {

using dv::db::CellValue;
using dv::db::ServerFlavour;

struct Column {
  std::string name;
  bool generated = false;
};

// Generated columns are read but never set: the server refuses (1906).
std::vector<Column> columns_of(const std::vector<dv::db::Row>& rows) {
  std::vector<Column> out;
  for (const auto& row : rows) {
    const auto* name = row.empty() ? nullptr : std::get_if<std::string>(&row[0]);
    if (!name) continue;
    const auto* expression = row.size() > 1 ? std::get_if<std::string>(&row[1]) : nullptr;
    out.push_back({*name, expression && !expression->empty()});
  }
  return out;
}

void append_name(std::string& out, std::string_view name) {
  out += '`';
  dv::db::append_quote_doubled(out, name, '`');
  out += '`';
}

}  // namespace

void append_update_literal(std::string& out, const CellValue& cell) {
  if (const auto* b = std::get_if<bool>(&cell)) {
    out += *b ? '1' : '0';
  } else if (const auto* n = std::get_if<std::int64_t>(&cell)) {
    out += std::to_string(*n);
  } else if (const auto* d = std::get_if<double>(&cell)) {
    // Fixed digits only while MariaDB reads them back exactly: 1e-300
    // written out in full is read as 0, -1e300 as -1e65.
    dv::exchange::append_dump_double(out, *d);
  } else if (const auto* t = std::get_if<std::string>(&cell)) {
    dv::db::append_literal_doubled(out, ServerFlavour::Mysql, *t);
  } else if (const auto* bytes = std::get_if<dv::db::Bytes>(&cell)) {
    // A bare 0x is no literal.
    if (bytes->empty()) {
      out += "X''";
    } else {
      out += "0x";
      dv::exchange::append_hex_upper(out, *bytes);
    }
  } else {
    out += "NULL";
  }
}

dv::Expected<std::string> generate_update_statements(dv::db::DbManager& manager, ServerFlavour family,
                                                     const ReportArguments& args) {
  if (auto refused = refuse_other_families(family); !refused) return dv::unexpected(std::move(refused).error());
  const ReportRow& row = kUpdateGenerator;
  const std::string& database = args.texts[row.key_index("database")];
  const std::string& table = args.texts[row.key_index("table")];
  const std::string& key = args.texts[row.key_index("pkColumn")];

  auto catalog = manager.run_query(args.handle, fill_report_sql(row, 0, family, args), database);
  if (!catalog) return dv::unexpected(catalog.error().message());
  const std::vector<Column> columns = columns_of(catalog->rows);
  if (columns.empty()) return std::string("[]");
  std::size_t key_at = columns.size();
  bool settable = false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == key) {
      if (key_at == columns.size()) key_at = i;
    } else {
      settable = settable || !columns[i].generated;
    }
  }
  if (key_at == columns.size()) return dv::unexpected("\"" + key + "\" kolonu tabloda yok");
  if (!settable) return dv::unexpected(std::string("Anahtar dışında güncellenecek kolon yok"));

  // Named columns: SELECT * leaves INVISIBLE ones out and shifts the rest.
  std::string select = "SELECT ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) select += ", ";
    append_name(select, columns[i].name);
  }
  select += " FROM ";
  append_name(select, table);
  auto data = manager.run_query(args.handle, select, database);
  if (!data) return dv::unexpected(data.error().message());
  catalog->rows.clear();

  std::string head = "UPDATE ";
  append_name(head, table);
  head += " SET ";
  std::string where = " WHERE ";
  append_name(where, key);
  where += " = ";

  std::string json = "[";
  std::string statement;
  for (std::size_t r = 0; r < data->rows.size(); ++r) {
    dv::db::Row& cells = data->rows[r];
    statement = head;
    bool first = true;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].name == key || columns[i].generated) continue;
      if (!first) statement += ", ";
      first = false;
      append_name(statement, columns[i].name);
      statement += " = ";
      append_update_literal(statement, i < cells.size() ? cells[i] : CellValue{});
    }
    statement += where;
    append_update_literal(statement, key_at < cells.size() ? cells[key_at] : CellValue{});
    statement += ';';
    if (r) json += ',';
    dv::db::json_out::string(json, statement);
    dv::db::Row().swap(cells);  // the reply grows as the rows go
  }
  json += ']';
  return json;
}

}  // namespace dv::reports
