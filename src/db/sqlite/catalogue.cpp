// What a SQLite session holds: its database, tables and views, triggers
// (which stand in for routines) and column definitions, all from
// sqlite_master and the pragma table functions, names bound as parameters.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "db/sqlite/sqlite_engine.h"
#include "db/sqlite/statement.h"

namespace dv::db {
namespace {

using sqlite::Statement;

std::string column_text(sqlite3_stmt* st, int col) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, col))) : std::string();
}

// Prepares sql with the given text parameters and calls row for each row.
template <class RowFn>
dv::Expected<void> each_row(sqlite::DatabaseHandle& db, std::string_view sql,
                            std::initializer_list<std::string_view> params, RowFn&& row) {
  auto st = Statement::prepare(db, sql);
  if (!st) return dv::unexpected(std::move(st).error());
  int i = 1;
  for (auto p : params) {
    if (auto b = st->bind_text(i++, p); !b) return b;
  }
  for (;;) {
    auto step = st->step();
    if (!step) return dv::unexpected(std::move(step).error());
    if (*step == Statement::Step::Done) return {};
    row(st->raw());
  }
}

// The names of one trigger query, or the driver's text.
dv::Expected<std::vector<std::string>> names_of(SqlitePool& pool, std::string_view sql) {
  auto lease = pool.acquire();
  if (!lease) return dv::unexpected(std::move(lease).error());
  std::vector<std::string> names;
  auto r = each_row(**lease, sql, {}, [&](sqlite3_stmt* st) { names.push_back(column_text(st, 0)); });
  if (!r) return dv::unexpected(std::move(r).error());
  return names;
}

}  // namespace

DbResult<std::vector<DatabaseEntry>> SqliteEngine::list_databases(const ConnectionHandle& h) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  DatabaseEntry entry;
  entry.name = paths_.get(h.session_id).value_or(":memory:");
  if (auto lease = (*pool)->acquire()) {
    std::optional<std::uint32_t> count;
    auto r = each_row(**lease,
                      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", {},
                      [&](sqlite3_stmt* st) {
                        if (count) return;
                        auto n = sqlite3_column_int64(st, 0);
                        count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 0, UINT32_MAX));
                      });
    // A failing count is not reported; the entry then has none.
    if (r) entry.table_count = count;
  }
  return std::vector<DatabaseEntry>{std::move(entry)};
}

DbResult<std::vector<ObjectEntry>> SqliteEngine::list_tables(const ConnectionHandle& h, const std::string&) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  std::vector<ObjectEntry> out;
  auto r = each_row(**lease,
                    "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE "
                    "'sqlite_%' ORDER BY name",
                    {}, [&](sqlite3_stmt* st) {
                      out.push_back(ObjectEntry{column_text(st, 0), column_text(st, 1) == "view" ? "view" : "table"});
                    });
  if (!r) return db_fail(DbError::query(std::move(r).error()));
  return out;
}

DbResult<std::vector<RoutineEntry>> SqliteEngine::list_routines(const ConnectionHandle& h, const std::string&) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto names = names_of(**pool,
                        "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  if (!names) return db_fail(DbError::query(std::move(names).error()));
  std::vector<RoutineEntry> out;
  out.reserve(names->size());
  for (auto& n : *names) {
    RoutineEntry e;
    e.name = std::move(n);
    e.kind = "trigger";
    out.push_back(std::move(e));
  }
  return out;
}

DbResult<std::vector<ObjectEntry>> SqliteEngine::list_triggers(const ConnectionHandle& h, const std::string&) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto names = names_of(**pool, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
  if (!names) return db_fail(DbError::query("list_triggers query hatası: " + std::move(names).error()));
  std::vector<ObjectEntry> out;
  out.reserve(names->size());
  for (auto& n : *names) out.push_back(ObjectEntry{std::move(n), "trigger"});
  return out;
}

DbResult<RoutineDefinition> SqliteEngine::get_routine_def(const ConnectionHandle& h, const std::string&,
                                                          const std::string& routine_type, const std::string& name) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  if (routine_type != "trigger") {
    return db_fail(DbError::query(fmt::format("SQLite `{}` nesne türü desteklenmiyor (yalnızca trigger)", routine_type)));
  }
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  std::optional<std::string> sql;
  auto r = each_row(**lease, "SELECT sql FROM sqlite_master WHERE type = ? AND name = ?", {"trigger", name},
                    [&](sqlite3_stmt* st) {
                      if (!sql) sql = column_text(st, 0);
                    });
  if (!r) return db_fail(DbError::query(std::move(r).error()));
  if (!sql) return db_fail(DbError::query(fmt::format("`{}` adlı trigger bulunamadı", name)));
  return RoutineDefinition{name, routine_type, std::move(*sql)};
}

DbResult<std::vector<DiagramEntry>> SqliteEngine::list_diagrams(const ConnectionHandle&, const std::string&) {
  return std::vector<DiagramEntry>{};
}

DbResult<std::vector<UserEntry>> SqliteEngine::list_users(const ConnectionHandle&) { return std::vector<UserEntry>{}; }

DbResult<TableDef> SqliteEngine::get_table_def(const ConnectionHandle& h, const std::string&,
                                               const std::string& table) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));

  TableDef def;
  def.name = table;
  std::size_t key_columns = 0;
  auto r = each_row(**lease, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", {table},
                    [&](sqlite3_stmt* st) {
                      ColumnDef c;
                      c.name = column_text(st, 0);
                      c.data_type.kind = DataType::Kind::Raw;
                      c.data_type.raw = column_text(st, 1);
                      c.nullable = sqlite3_column_int64(st, 2) == 0;
                      c.primary_key = sqlite3_column_int64(st, 4) > 0;
                      if (sqlite3_column_type(st, 3) != SQLITE_NULL) c.default_value = column_text(st, 3);
                      if (c.primary_key) ++key_columns;
                      def.columns.push_back(std::move(c));
                    });
  if (!r) return db_fail(DbError::query(std::move(r).error()));

  // Only the single INTEGER PRIMARY KEY column of a rowid table is an alias
  // of the rowid and numbered by SQLite; the columns of a composite key, or
  // of a WITHOUT ROWID table, are not.
  if (key_columns == 1) {
    bool without_rowid = false;
    (void)each_row(**lease, "SELECT wr FROM pragma_table_list(?)", {table},
                   [&](sqlite3_stmt* st) { without_rowid = without_rowid || sqlite3_column_int64(st, 0) != 0; });
    for (auto& c : def.columns) {
      c.auto_increment = c.primary_key && !without_rowid && text::ascii_iequals(c.data_type.raw, "integer");
    }
  }
  return def;
}

}  // namespace dv::db
