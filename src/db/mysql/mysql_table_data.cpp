// The data grid of a table: one page of rows, the row count under the
// grid's filter, and the grid's edits written back in one transaction.
#include <chrono>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "db/grid_edits/grid_edits.h"
#include "db/mysql/mysql_engine.h"
#include "db/mysql/mysql_statements.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

ServerFlavour family_of(const ConnectionHandle& h) {
  return detect_server_flavour(EngineKind::Mysql, h.server_version).first;
}

std::string qualified(ServerFlavour family, const std::string& database, const std::string& table) {
  return quote_identifier_by_family(family, database) + "." + quote_identifier_by_family(family, table);
}

// The rows of a catalog question about one table, its database and name
// bound in that order; none when it fails.
std::optional<QueryResult> table_catalog(MysqlConnection& c, const char* sql, const std::string& database,
                                         const std::string& table) {
  const CellValue db{database};
  const CellValue name{table};
  QueryResult r;
  if (!mysql_run_bound(c, sql, {&db, &name}, &r)) return std::nullopt;
  return r;
}

// Whether one INSERT or UPDATE of many rows refuses exactly the rows that
// single statements would refuse and leaves nothing behind when it does:
// only for a transactional table under a strict mode. Otherwise a bad value
// past its first row is bent with a warning, and a MyISAM table keeps the
// rows before the failing one.
bool mysql_inserts_fail_alike(MysqlConnection& c, const std::string& database, const std::string& table) {
  auto r = table_catalog(c,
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

// Whether KEY holds every column of a primary or unique key of NOT NULL
// columns, so that a key's values match one row at most.
bool mysql_key_is_unique(MysqlConnection& c, const std::string& database, const std::string& table,
                         const std::vector<std::string>& key) {
  auto r = table_catalog(c,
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
  auto r = table_catalog(c, "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                         database, table);
  if (!r || r->rows.size() != 1 || r->rows[0].empty()) return false;
  const auto* engine = std::get_if<std::string>(&r->rows[0][0]);
  if (!engine) return false;
  for (std::string_view kept : {"MyISAM", "Aria", "MEMORY"}) {
    if (text::ascii_iequals(*engine, kept)) return true;
  }
  return false;
}

// The most updates one statement carries: its CASE is searched for every
// row, so longer ones cost more per row than their round trips saved.
constexpr std::size_t kRunUpdates = 100;

// The grid's rows of the table, without the page.
std::string table_select(const ConnectionHandle& h, const TableDataQuery& q) {
  return "SELECT * FROM " + qualified(family_of(h), q.database, q.table) + grid_user_clause(" WHERE ", q.where_clause) +
         grid_user_clause(" ORDER BY ", q.order_by);
}

}  // namespace

std::string mysql_table_page_sql(const ConnectionHandle& h, const TableDataQuery& q) {
  return table_select(h, q) + fmt::format(" LIMIT {} OFFSET {}", q.limit, q.offset);
}

DbResult<QueryResult> MysqlEngine::get_table_data(const ConnectionHandle& h, const TableDataQuery& query) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  const auto start = std::chrono::steady_clock::now();
  auto r = mysql_select(**pool, mysql_table_page_sql(h, query), {});
  if (!r) return db_fail(std::move(r).error());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  r->execution_time_ms = ms.count() > 0 ? static_cast<u128>(ms.count()) : 0;
  return r;
}

DbResult<std::string> MysqlEngine::get_table_data_json(const ConnectionHandle& h, const TableDataQuery& query) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  return mysql_select_json(**pool, mysql_table_page_sql(h, query), std::chrono::steady_clock::now());
}

DbResult<bool> MysqlEngine::stream_table_rows(const ConnectionHandle& h, const TableDataQuery& query,
                                              RowPageSink& sink) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = mysql_acquire(**pool);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  // The server gives up on a reader that takes no rows for this long; the
  // sink may be writing a batch elsewhere meanwhile.
  if (!c.run_plain("SET SESSION net_write_timeout = 3600")) return db_fail(DbError::query(c.error()));
  auto read = mysql_stream_rows(c, table_select(h, query), query.limit, sink);
  if (!c.run_plain("SET SESSION net_write_timeout = @@GLOBAL.net_write_timeout")) lease->discard();
  if (!read) return db_fail(DbError::query(std::move(read).error()));
  return true;
}

DbResult<std::uint64_t> MysqlEngine::count_table_rows(const ConnectionHandle& h, const std::string& database,
                                                      const std::string& table, const OptText& where_clause) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto r = mysql_select(
      **pool, "SELECT COUNT(*) FROM " + qualified(family_of(h), database, table) + grid_user_clause(" WHERE ", where_clause),
      {});
  if (!r) return db_fail(std::move(r).error());
  const auto* n = !r->rows.empty() && !r->rows[0].empty() ? std::get_if<std::int64_t>(&r->rows[0][0]) : nullptr;
  if (!n) return db_fail(DbError::query("Satır sayısı okunamadı"));
  return *n < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(*n);
}

DbResult<std::uint64_t> MysqlEngine::apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                                          const std::string& table, const std::vector<DataChange>& changes) {
  return apply_one_change_set(*this, h, database, table, changes);
}

DbResult<std::vector<std::uint64_t>> MysqlEngine::apply_data_change_sets(const ConnectionHandle& h,
                                                                        const std::string& database,
                                                                        const std::vector<DataChangeSet>& sets) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  MysqlConnection& c = **lease;
  if (!c.run_plain("BEGIN")) return db_fail(DbError::query(c.error()));
  std::vector<std::uint64_t> counts(sets.size(), 0);
  // Rolled back on that connection before it serves anything else; what a
  // table without transactions kept is told.
  auto fail = [&](std::string text) -> DbResult<std::vector<std::uint64_t>> {
    if (!c.run_plain("ROLLBACK")) {
      lease->discard();
      return db_fail(DbError::query(std::move(text)));
    }
    for (std::size_t s = 0; s < sets.size(); ++s) {
      if (counts[s] > 0 && mysql_table_keeps_writes(c, database, sets[s].table))
        text += fmt::format("\nGeri alınamayan yazılar: {} ({} satır)", sets[s].table, counts[s]);
    }
    return db_fail(DbError::query(std::move(text)));
  };
  const ServerFlavour family = family_of(h);
  const GridDialect dialect{family, " <=> ?"};
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const auto& changes = sets[s].changes;
    const std::string quoted_table = qualified(family, database, sets[s].table);
    std::uint64_t& total = counts[s];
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
    std::optional<bool> rows_together;  // asked once, when a run first comes
    std::map<std::vector<std::string>, bool> unique_keys;  // asked once per key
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
      std::size_t run = grid_insert_run(changes, i, kInsertRunMarkers, kInsertRunBytes);
      std::optional<GridStatement> many;
      if (run > 1) {
        if (!rows_together) rows_together = mysql_inserts_fail_alike(c, database, sets[s].table);
        if (*rows_together) many = grid_insert_rows_statement(dialect, quoted_table, changes, i, run);
      } else if ((run = grid_update_run(changes, i, kRunUpdates, kInsertRunMarkers, kInsertRunBytes)) > 1) {
        if (!rows_together) rows_together = mysql_inserts_fail_alike(c, database, sets[s].table);
        std::vector<std::string> key;
        for (const auto& k : changes[i].key) key.push_back(k.column);
        auto known = unique_keys.find(key);
        if (known == unique_keys.end())
          known = unique_keys.emplace(key, mysql_key_is_unique(c, database, sets[s].table, key)).first;
        if (*rows_together && known->second) many = grid_update_rows_statement(dialect, quoted_table, changes, i, run);
      }
      if (many) {
        auto done = together(*many);
        if (!done) return fail(std::move(done).error());
        if (*done) {
          i += run;
          continue;
        }
      }
      for (const std::size_t end = i + run; i < end; ++i) {
        if (auto e = apply_one(i)) return fail(std::move(*e));
      }
    }
  }
  if (!c.run_plain("COMMIT")) return fail(c.error());
  return counts;
}

}  // namespace dv::db
