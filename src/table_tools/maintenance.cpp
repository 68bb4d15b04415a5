/*
 * Runs one maintenance operation over a list of tables and turns the outcomes into JSON.
 * maintenance_statement maps family and operation to SQL or to a refusal, and run_maintenance
 * sends it for each table, so a refusal or failure stays in that table's entry. MySQL and MariaDB
 * answer with rows, which maintenance_message folds into a text and a verdict; for the other
 * families success means the statement ran. maintenance_entries_json writes the entries by hand
 * into one string.
 */
#include "table_tools/maintenance.h"

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "db/cell_text.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "db/records_json.h"

namespace dv::table_tools {

using dv::db::ServerFlavour;

namespace {

// These two answer maintenance statements with a result set, so run_maintenance queries them where
// it executes for the others.
bool mysql_family(ServerFlavour f) { return f == ServerFlavour::Mysql || f == ServerFlavour::Mariadb; }

// Null and a row too short as the empty text, bytes as their count.
std::string cell_text(const dv::db::Row& row, std::optional<std::size_t> at) {
  if (!at || *at >= row.size()) return {};
  dv::db::CellTextOptions options;
  options.null_empty = true;
  options.bytes = dv::db::CellTextOptions::BytesAs::Size;
  return dv::db::cell_to_text(row[*at], options).value_or("");
}

// Case is ignored for ASCII letters, and the first match wins.
std::optional<std::size_t> column_named(const dv::db::QueryResult& r, std::string_view name) {
  for (std::size_t i = 0; i < r.columns.size(); ++i) {
    if (dv::text::ascii_iequals(r.columns[i].name, name)) return i;
  }
  return std::nullopt;
}

void json_string(std::string& out, std::string_view s) { out += dv::db::record_text(dv::json::Json(std::string(s))); }

// An absent text becomes null, which keeps it apart from an empty one.
void json_optional(std::string& out, const std::optional<std::string>& s) {
  if (s) json_string(out, *s);
  else out += "null";
}

}  // namespace

// The table has to arrive quoted, as it is appended unchanged. REPAIR with the binlog flag and the
// word QUICK gives REPAIR NO_WRITE_TO_BINLOG TABLE `t` QUICK; MySQL's grammar wants the flag
// before TABLE and the words after the name.
std::string build_mysql_maintenance_sql(std::string_view op, bool no_write_to_binlog, std::string_view table,
                                        const std::vector<std::string_view>& words) {
  std::string sql(op);
  sql += ' ';
  if (no_write_to_binlog) sql += "NO_WRITE_TO_BINLOG ";
  sql += "TABLE ";
  sql += table;
  for (auto w : words) {
    sql += ' ';
    sql += w;
  }
  return sql;
}

dv::Expected<std::string> maintenance_statement(ServerFlavour family, MaintenanceOp op, const MaintenanceOptions& o,
                                                const std::string& table) {
  using Op = MaintenanceOp;
  const std::string q = dv::db::quote_identifier_by_family(family, table);
  auto refuse = [](std::string_view text) { return dv::unexpected(std::string(text)); };
  switch (family) {
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb: {
      std::vector<std::string_view> words;
      // The views point at string literals, so they stay valid for as long as the vector needs
      // them.
      auto add = [&](bool on, std::string_view word) {
        if (on) words.push_back(word);
      };
      switch (op) {
        case Op::Check:
          add(o.quick, "QUICK");
          add(o.fast, "FAST");
          add(o.medium, "MEDIUM");
          add(o.extended, "EXTENDED");
          // CHECK takes no NO_WRITE_TO_BINLOG, so that option is ignored here, as use_frm is.
          return build_mysql_maintenance_sql("CHECK", false, q, words);
        case Op::Analyze: return build_mysql_maintenance_sql("ANALYZE", o.no_write_to_binlog, q, {});
        case Op::Optimize: return build_mysql_maintenance_sql("OPTIMIZE", o.no_write_to_binlog, q, {});
        case Op::Repair:
          add(o.quick, "QUICK");
          add(o.extended, "EXTENDED");
          add(o.use_frm, "USE_FRM");
          return build_mysql_maintenance_sql("REPAIR", o.no_write_to_binlog, q, words);
        case Op::Checksum:
          add(o.quick, "QUICK");
          add(o.extended, "EXTENDED");
          return build_mysql_maintenance_sql("CHECKSUM", false, q, words);
      }
      break;
    }
    case ServerFlavour::Postgresql:
      switch (op) {
        case Op::Analyze: return "ANALYZE " + q;
        // Runs outside a transaction block: the engine sends it alone.
        case Op::Optimize: return "VACUUM FULL " + q;
        // Rebuilds the table's indexes; the rows themselves are not repaired.
        case Op::Repair: return "REINDEX TABLE " + q;
        case Op::Check:
        case Op::Checksum: return refuse("PostgreSQL bu bakım işlemini desteklemiyor (CHECK/CHECKSUM yok)");
      }
      break;
    case ServerFlavour::Sqlite:
      switch (op) {
        case Op::Analyze: return "ANALYZE " + q;
        // Names no table: it rebuilds the whole database, whichever table the entry is for.
        case Op::Optimize: return std::string("VACUUM");
        default: return refuse("SQLite bu bakım işlemini desteklemiyor");
      }
    case ServerFlavour::Mssql:
      switch (op) {
        // N'...': a name outside the server's code page is found only so.
        case Op::Check: return "DBCC CHECKTABLE(" + dv::db::quote_literal_doubled(family, table, true) + ")";
        case Op::Analyze: return "UPDATE STATISTICS " + q;
        // ALL covers the indexes of this table, not of the database.
        case Op::Optimize: return "ALTER INDEX ALL ON " + q + " REBUILD";
        default: return refuse("MSSQL bu bakım işlemini desteklemiyor");
      }
    case ServerFlavour::Firebird: return refuse("Firebird bu bakım işlemini desteklemiyor");
  }
  return refuse("Firebird bu bakım işlemini desteklemiyor");
}

std::pair<std::string, bool> maintenance_message(const dv::db::QueryResult& r) {
  const auto type = column_named(r, "Msg_type");
  const auto text = column_named(r, "Msg_text");
  // CHECKSUM TABLE answers with Table and Checksum columns, so it lands here and counts as a
  // success. Its figures reach the caller through the entry's result.
  if (!type || !text || r.rows.empty()) return {"Tamam", true};
  std::string lines;
  bool ok = true;
  // Rows (note, a) and (status, OK) give the lines "note: a" and "status: OK" with a true verdict.
  for (const auto& row : r.rows) {
    const std::string t = cell_text(row, type);
    if (!lines.empty()) lines += '\n';
    lines += t;
    lines += ": ";
    lines += cell_text(row, text);
    // One error row is enough to fail the table, and later rows do not reset it. Warnings and
    // notes leave the verdict alone.
    if (dv::text::ascii_iequals(t, "error")) ok = false;
  }
  return {std::move(lines), ok};
}

std::vector<MaintenanceEntry> run_maintenance(dv::db::DbManager& m, ServerFlavour family,
                                              const dv::db::ConnectionHandle& handle, const std::string& database,
                                              const std::vector<std::string>& tables, MaintenanceOp op,
                                              const MaintenanceOptions& options) {
  std::vector<MaintenanceEntry> out;
  out.reserve(tables.size());
  for (const auto& table : tables) {
    MaintenanceEntry& entry = out.emplace_back();
    entry.table = table;
    auto sql = maintenance_statement(family, op, options, table);
    // A refused operation sends nothing to the server for this table.
    if (!sql) {
      entry.error = std::move(sql).error();
      continue;
    }
    if (mysql_family(family)) {
      auto r = m.run_query(handle, *sql, database);
      if (!r) {
        entry.error = dv::db::format_db_error(r.error());
        continue;
      }
      // Reads the result before it is moved into the entry below.
      auto [message, ok] = maintenance_message(*r);
      entry.message = std::move(message);
      // When the server reports an error row, ok is false while error stays empty: the statement
      // ran, and the reason stands in message.
      entry.ok = ok;
      entry.result = std::move(*r);
      continue;
    }
    // No result is kept on this path, so the entry's JSON has null there.
    auto r = m.execute(handle, *sql, database);
    if (!r) {
      entry.error = dv::db::format_db_error(r.error());
      continue;
    }
    entry.ok = true;
    entry.message = fmt::format("Tamam ({} satır etkilendi)", r->affected_rows);
  }
  return out;
}

std::string maintenance_entries_json(const std::vector<MaintenanceEntry>& entries) {
  std::string out = "[";
  for (const auto& e : entries) {
    // A length above 1 means an entry already follows the bracket, so the first gets no comma and
    // an empty list gives [].
    if (out.size() > 1) out += ',';
    out += "{\"table\":";
    json_string(out, e.table);
    out += e.ok ? ",\"ok\":true,\"message\":" : ",\"ok\":false,\"message\":";
    json_optional(out, e.message);
    out += ",\"result\":";
    // Appends straight to the same string, which avoids building a second JSON tree for the rows
    // here.
    if (e.result) dv::db::write_query_result_json(out, *e.result);
    else out += "null";
    out += ",\"error\":";
    json_optional(out, e.error);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace dv::table_tools
