#include "db/mysql/mysql_table_writes.h"

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "db/grid_edits/grid_edits.h"
#include "db/mysql/mysql_statements.h"
#include "db/quoting/quoting.h"

namespace dv::db::mysql {

std::optional<QueryResult> mysql_table_catalog(MysqlConnection& c, const char* sql, const std::string& database,
                                               const std::string& table) {
  const CellValue db{database};
  const CellValue name{table};
  QueryResult r;
  if (!mysql_run_bound(c, sql, {&db, &name}, &r)) return std::nullopt;
  return r;
}

namespace {

// Whether KEY holds every column of a primary or unique key of NOT NULL
// columns, so that a key's values match one row at most.
bool mysql_key_is_unique(MysqlConnection& c, const std::string& database, const std::string& table,
                         const std::vector<std::string>& key) {
  auto r = mysql_table_catalog(c,
                         "SELECT INDEX_NAME, COLUMN_NAME, NULLABLE FROM information_schema.STATISTICS "
                         "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND NON_UNIQUE = 0",
                         database, table);
  if (!r) return false;
  std::map<std::string, bool> covered;  // by index
  for (const auto& row : r->rows) {
    const auto* index = row.size() == 3 ? std::get_if<std::string>(&row[0]) : nullptr;
    const auto* column = row.size() == 3 ? std::get_if<std::string>(&row[1]) : nullptr;
    const auto* nullable = row.size() == 3 ? std::get_if<std::string>(&row[2]) : nullptr;
    if (!index || !column) continue;
    bool in_key = false;
    for (const auto& k : key) in_key = in_key || text::ascii_iequals(k, *column);
    auto at = covered.emplace(*index, true).first;
    at->second = at->second && in_key && !(nullable && *nullable == "YES");
  }
  for (const auto& [index, all] : covered) {
    if (all) return true;
  }
  return false;
}

// Whether the table's engine keeps its writes through a ROLLBACK.
bool mysql_table_keeps_writes(MysqlConnection& c, const std::string& database, const std::string& table) {
  auto r = mysql_table_catalog(c, "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                         database, table);
  if (!r || r->rows.size() != 1 || r->rows[0].empty()) return false;
  const auto* engine = std::get_if<std::string>(&r->rows[0][0]);
  if (!engine) return false;
  for (std::string_view kept : {"MyISAM", "Aria", "MEMORY"}) {
    if (text::ascii_iequals(*engine, kept)) return true;
  }
  return false;
}

// The texts and bytes one INSERT of many rows carries at most: past 64 KiB
// the server took about twice as long a row (batches of 5,000 rows of ten
// columns: 4.6-6.2 s a million rows at 16-64 KiB, 9.2-10.3 s at 128 KiB
// and more).
constexpr std::size_t kRunInsertBytes = std::size_t{64} << 10;

// The most updates one statement carries: its CASE is searched for every
// row, so longer ones cost more per row than their round trips saved.
constexpr std::size_t kRunUpdates = 100;

}  // namespace

ServerFlavour mysql_family(const ConnectionHandle& h) {
  return detect_server_flavour(EngineKind::Mysql, h.server_version).first;
}

std::string mysql_qualified_table(ServerFlavour family, const std::string& database, const std::string& table) {
  return quote_identifier_by_family(family, database) + "." + quote_identifier_by_family(family, table);
}

// Otherwise a bad value past its first row is bent with a warning, and a
// MyISAM table keeps the rows before the failing one.
bool mysql_inserts_fail_alike(MysqlConnection& c, const std::string& database, const std::string& table) {
  auto r = mysql_table_catalog(c,
                         "SELECT @@SESSION.sql_mode, ENGINE FROM information_schema.TABLES "
                         "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND TABLE_TYPE = 'BASE TABLE'",
                         database, table);
  if (!r || r->rows.size() != 1 || r->rows[0].size() != 2) return false;
  const auto* mode = std::get_if<std::string>(&r->rows[0][0]);
  const auto* engine = std::get_if<std::string>(&r->rows[0][1]);
  if (!mode || !engine) return false;
  const bool strict = mode->find("STRICT_TRANS_TABLES") != std::string::npos ||
                      mode->find("STRICT_ALL_TABLES") != std::string::npos;
  return strict && text::ascii_iequals(*engine, "InnoDB");
}

std::optional<std::string> mysql_write_changes(MysqlConnection& c, ServerFlavour family, const std::string& database,
                                               const std::string& table, std::span<const DataChange> changes,
                                               MysqlTableWrites& known, std::uint64_t& total,
                                               std::optional<std::size_t>* refused) {
  const GridDialect dialect{family, " <=> ?"};
  const std::string quoted_table = mysql_qualified_table(family, database, table);
  auto apply_one = [&](std::size_t i) -> std::optional<std::string> {
    const DataChange& change = changes[i];
    auto st = grid_change_statement(dialect, quoted_table, change);
    if (!st) return std::move(st).error();
    auto ran = mysql_run_bound(c, st->sql, st->cells, nullptr);
    if (!ran) return std::move(ran).error();
    // An update counts the rows it changed; the rows its key matched tell
    // whether the key stood for one row.
    const std::uint64_t matched = change.kind == "update" ? c.rows_matched().value_or(ran->affected_rows)
                                                          : ran->affected_rows;
    total += ran->affected_rows;
    if (grid_change_keyed(change) && matched > 1) return grid_change_matches_many(i + 1, change, matched);
    return std::nullopt;
  };
  // The statement of many rows, or false where its rows go one by one;
  // a failure is the call's.
  auto together = [&](const GridStatement& st) -> dv::Expected<bool> {
    auto ran = mysql_run_bound(c, st.sql, st.cells, nullptr);
    if (ran) {
      total += ran->affected_rows;
      return true;
    }
    // The server undid that statement alone: its rows one by one fail
    // where and as they always did. A lost connection or a transaction
    // the server ended (a deadlock) has nothing to go on with.
    if (c.lost() || !c.run_plain("DO 0") || !c.in_transaction()) return dv::unexpected(std::move(ran).error());
    return false;
  };
  for (std::size_t i = 0; i < changes.size();) {
    std::size_t run = grid_insert_run(changes, i, kInsertRunMarkers, kRunInsertBytes);
    std::optional<GridStatement> many;
    if (run > 1) {
      if (!known.rows_together) known.rows_together = mysql_inserts_fail_alike(c, database, table);
      if (*known.rows_together) many = grid_insert_rows_statement(dialect, quoted_table, changes, i, run);
    } else if ((run = grid_update_run(changes, i, kRunUpdates, kInsertRunMarkers, kInsertRunBytes)) > 1) {
      if (!known.rows_together) known.rows_together = mysql_inserts_fail_alike(c, database, table);
      std::vector<std::string> key;
      for (const auto& k : changes[i].key) key.push_back(k.column);
      auto at = known.unique_keys.find(key);
      if (at == known.unique_keys.end())
        at = known.unique_keys.emplace(key, mysql_key_is_unique(c, database, table, key)).first;
      if (*known.rows_together && at->second) many = grid_update_rows_statement(dialect, quoted_table, changes, i, run);
    }
    if (many) {
      auto done = together(*many);
      if (!done) return std::move(done).error();
      if (*done) {
        i += run;
        continue;
      }
    }
    for (const std::size_t end = i + run; i < end; ++i) {
      if (auto e = apply_one(i)) {
        if (refused) *refused = i;
        return e;
      }
    }
  }
  return std::nullopt;
}

std::string mysql_kept_writes(MysqlConnection& c, const std::string& database, const std::string& table,
                              std::uint64_t written) {
  if (written == 0 || !mysql_table_keeps_writes(c, database, table)) return {};
  return fmt::format("\nGeri alınamayan yazılar: {} ({} satır)", table, written);
}

}  // namespace dv::db::mysql
