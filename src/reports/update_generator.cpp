#include "reports/update_generator.h"

#include <string_view>
#include <utility>
#include <vector>

#include "db/cell_sinks.h"
#include "db/json_out.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "db/records_json.h"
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

// The literal of each kind of value, as the statements write it.
struct LiteralWriter {
  std::string& out;
  void null() { out += "NULL"; }
  void boolean(bool v) { out += v ? '1' : '0'; }
  void integer(std::int64_t v) { out += std::to_string(v); }
  // Past the signed range and DECIMAL digits: as the texts a held cell has.
  void unsigned_integer(std::uint64_t v) { text(std::to_string(v)); }
  void decimal(std::string_view digits) { text(digits); }
  // Fixed digits only while MariaDB reads them back exactly: 1e-300
  // written out in full is read as 0, -1e300 as -1e65.
  void floating(double v) { dv::export_::append_dump_double(out, v); }
  void text(std::string_view v) { dv::db::append_literal_doubled(out, ServerFlavour::Mysql, v); }
  void bytes(std::string_view v) {
    // A bare 0x is no literal.
    if (v.empty()) {
      out += "X''";
    } else {
      out += "0x";
      dv::export_::append_hex_upper(out, v);
    }
  }
};

// Each row, as it arrives, becomes its statement inside the reply's array:
// no row is held. Values come exactly as stored (a TINYINT(1) holding 5 is
// written 5, not as a boolean's 1).
class StatementWriter final : public dv::db::RowValueSink {
 public:
  StatementWriter(const std::vector<Column>& columns, std::size_t key_at, std::string_view table,
                  std::string_view key, std::string& json)
      : key_at_(key_at), json_(json) {
    bool first = true;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      std::string& lead = leads_.emplace_back();
      if (i == key_at || columns[i].name == key || columns[i].generated) continue;
      if (first) {
        lead = "UPDATE ";
        append_name(lead, table);
        lead += " SET ";
      } else {
        lead = ", ";
      }
      first = false;
      append_name(lead, columns[i].name);
      lead += " = ";
    }
    where_ = " WHERE ";
    append_name(where_, key);
    where_ += " = ";
  }

  void null() override { literal().null(); }
  void boolean(bool v) override { literal().boolean(v); }
  void integer(std::int64_t v) override { literal().integer(v); }
  void unsigned_integer(std::uint64_t v) override { literal().unsigned_integer(v); }
  void floating(double v) override { literal().floating(v); }
  void decimal(std::string_view digits) override { literal().decimal(digits); }
  void text(std::string_view v) override { literal().text(v); }
  void bytes(std::string_view v) override { literal().bytes(v); }

  bool end_row() override {
    // A row shorter than the columns reads NULL for the rest.
    while (at_ < leads_.size()) null();
    statement_ += where_;
    statement_ += key_value_;
    statement_ += ';';
    dv::db::reserve_reply_room(json_);
    json_ += rows_++ ? "," : "[";
    dv::db::json_out::string(json_, statement_);
    statement_.clear();
    key_value_.clear();
    at_ = 0;
    return true;
  }

  void finish() { json_ += rows_ ? "]" : "[]"; }

 private:
  // Where the value at the next column goes: the statement, the key's own
  // text, or nowhere (generated columns are read, never set).
  LiteralWriter literal() {
    const std::size_t i = at_++;
    if (i == key_at_) return LiteralWriter{key_value_};
    if (i < leads_.size() && !leads_[i].empty()) {
      statement_ += leads_[i];
      return LiteralWriter{statement_};
    }
    scratch_.clear();
    return LiteralWriter{scratch_};
  }

  std::size_t key_at_;
  std::string& json_;
  std::vector<std::string> leads_;  // per column: what goes before its value, empty when it is not set
  std::string where_;
  std::string statement_;
  std::string key_value_;
  std::string scratch_;
  std::size_t at_ = 0;
  std::size_t rows_ = 0;
};

}  // namespace

void append_update_literal(std::string& out, const CellValue& cell) {
  LiteralWriter w{out};
  dv::db::hand_cell(cell, w);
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
  std::string json;
  StatementWriter writer(columns, key_at, table, key, json);
  auto read = manager.run_query_values(args.handle, select, database, writer);
  if (!read) return dv::unexpected(read.error().message());
  writer.finish();
  return json;
}

}  // namespace dv::reports
