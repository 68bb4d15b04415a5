// What a SQLite session holds: its database, tables and views, triggers
// (which stand in for routines) and table definitions, all from
// sqlite_master and the pragma table functions, names bound as parameters.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "db/foreign_key_rows.h"
#include "db/sqlite/create_table_text.h"
#include "db/sqlite/sqlite_engine.h"
#include "db/sqlite/statement.h"

namespace dv::db::sqlite {
namespace {

// Copies the value, because SQLite's pointer lasts only until the next step or conversion. The
// byte count is asked for after the text, so it measures the UTF-8 form. NULL comes back as an
// empty string; callers that must tell the two apart ask sqlite3_column_type first, since the type
// is no longer defined once a value has been converted.
std::string column_text(sqlite3_stmt* st, int col) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, col))) : std::string();
}

// Prepares sql with the given text parameters and calls row for each row.
template <class RowFn>
dv::Expected<void> each_row(DatabaseHandle& db, std::string_view sql,
                            std::initializer_list<std::string_view> params, RowFn&& row) {
  auto st = Statement::prepare(db, sql);
  if (!st) return dv::unexpected(std::move(st).error());
  // SQLite numbers its parameters from 1.
  int i = 1;
  for (auto p : params) {
    // The views must stay valid until the last step; callers pass literals or strings that outlive
    // the call.
    if (auto b = st->bind_text(i++, p); !b) return b;
  }
  // An error can come after some rows were already handed to the callback, so a caller must check
  // the result before it uses what it gathered.
  for (;;) {
    auto step = st->step();
    if (!step) return dv::unexpected(std::move(step).error());
    if (*step == Statement::Step::Done) return {};
    // The callback gets the statement positioned on a row and should only read columns; stepping
    // it there would skip rows of this loop.
    row(st->raw());
  }
}

// The names of one trigger query, or the driver's text.
dv::Expected<std::vector<std::string>> names_of(SqlitePool& pool, std::string_view sql) {
  // The lease belongs to this function, so it ends before the caller turns the names into entries.
  // Errors stay in the driver's form and the callers wrap them with DbError::query.
  auto lease = pool.acquire();
  if (!lease) return dv::unexpected(std::move(lease).error());
  std::vector<std::string> names;
  auto r = each_row(**lease, sql, {}, [&](sqlite3_stmt* st) { names.push_back(column_text(st, 0)); });
  if (!r) return dv::unexpected(std::move(r).error());
  return names;
}

// The foreign keys of TABLE, in SQLite's id order. SQLite keeps no
// constraint names, so each key is named after its table and id; a key
// declared without parent columns refers to the parent's primary key.
dv::Expected<std::vector<ForeignKeyDef>> foreign_keys_of(DatabaseHandle& db, const std::string& table) {
  // Rows are gathered first and completed later, because a key without parent columns needs a
  // second query. seq is the column's position within its key, counted from 0, and to_key marks
  // the rows that still need their parent column.
  struct Pair {
    std::int64_t id;
    std::int64_t seq;
    ForeignKeyRow row;
    bool to_key;
  };
  std::vector<Pair> pairs;
  auto r = each_row(db,
                    "SELECT id, seq, \"table\", \"from\", \"to\", on_delete, on_update FROM "
                    "pragma_foreign_key_list(?) ORDER BY id, seq",
                    {table}, [&](sqlite3_stmt* st) {
                      Pair p{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), {}, false};
                      // Rows of a composite key share one id and so one name: both columns of key
                      // 0 of "orders" become "fk_orders_0". The ORDER BY keeps them next to each
                      // other and in key order for add_foreign_key_row.
                      p.row.name = fmt::format("fk_{}_{}", table, p.id);
                      p.row.referenced_table = column_text(st, 2);
                      p.row.column = column_text(st, 3);
                      // The type is read before column_text touches the same column; NULL here
                      // means the declaration named no parent column.
                      p.to_key = sqlite3_column_type(st, 4) == SQLITE_NULL;
                      p.row.referenced_column = column_text(st, 4);
                      p.row.on_delete = column_text(st, 5);
                      p.row.on_update = column_text(st, 6);
                      pairs.push_back(std::move(p));
                    });
  if (!r) return dv::unexpected(std::move(r).error());
  std::vector<ForeignKeyDef> keys;
  for (auto& p : pairs) {
    if (p.to_key) {
      // Walks the parent's primary key in key order and keeps the column whose position equals
      // seq. With a parent key (a, b), the row with seq 1 gets b. If the parent table is missing
      // or its key is shorter, no row matches and the name stays empty.
      std::int64_t at = 0;
      auto k = each_row(db, "SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk",
                        {p.row.referenced_table}, [&](sqlite3_stmt* st) {
                          if (at++ == p.seq) p.row.referenced_column = column_text(st, 0);
                        });
      if (!k) return dv::unexpected(std::move(k).error());
    }
    add_foreign_key_row(keys, std::move(p.row));
  }
  return keys;
}

// The indexes of TABLE from the file's index list, by name, each with its
// columns in key order (an expression has no column name and is left out).
// Those SQLite made for a PRIMARY KEY or UNIQUE constraint are listed too,
// under its sqlite_autoindex_ names.
dv::Expected<std::vector<IndexDef>> indexes_of(DatabaseHandle& db, const std::string& table) {
  // The join gives one row per index column, so an index with three columns arrives as three rows.
  std::vector<IndexDef> out;
  auto r = each_row(db,
                    "SELECT il.name, il.\"unique\", ii.name FROM pragma_index_list(?) AS il, "
                    "pragma_index_info(il.name) AS ii ORDER BY il.name, ii.seqno",
                    {table}, [&](sqlite3_stmt* st) {
                      std::string name = column_text(st, 0);
                      // A new definition starts when the name changes, which works only because
                      // the rows are sorted by index name. Rows (ix_a, x), (ix_a, y), (ix_b, z)
                      // give ix_a with two columns and ix_b with one.
                      if (out.empty() || out.back().name != name) {
                        IndexDef def;
                        def.name = std::move(name);
                        def.unique = sqlite3_column_int64(st, 1) != 0;
                        out.push_back(std::move(def));
                      }
                      // The definition was added before this test, so an index made only of
                      // expressions is still listed, with no columns.
                      if (sqlite3_column_type(st, 2) != SQLITE_NULL) out.back().columns.push_back(column_text(st, 2));
                    });
  if (!r) return dv::unexpected(std::move(r).error());
  return out;
}

}  // namespace

// A session has one database here, so the list holds a single entry. Only an unknown session is an
// error; if no connection can be leased, the entry is still returned without a table count.
DbResult<std::vector<DatabaseEntry>> SqliteEngine::list_databases(const ConnectionHandle& h) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  DatabaseEntry entry;
  // A session with no recorded path is shown as an in-memory database.
  entry.name = paths_.get(h.session_id).value_or(":memory:");
  if (auto lease = (*pool)->acquire()) {
    std::optional<std::uint32_t> count;
    auto r = each_row(**lease,
                      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", {},
                      [&](sqlite3_stmt* st) {
                        if (count) return;
                        auto n = sqlite3_column_int64(st, 0);
                        // Clamping comes before the narrowing cast: 5,000,000,000 would become
                        // 4,294,967,295 instead of wrapping round to 705,032,704.
                        count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 0, UINT32_MAX));
                      });
    // A failing count is not reported; the entry then has none.
    if (r) entry.table_count = count;
  }
  return std::vector<DatabaseEntry>{std::move(entry)};
}

// The database argument is ignored, as the session itself decides which file is read. A failed
// session lookup is passed on as it is, while lease and query failures are wrapped as query
// errors.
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
                      // The WHERE clause lets through two types only, so whatever is not a view is
                      // a table.
                      out.push_back(ObjectEntry{column_text(st, 0), column_text(st, 1) == "view" ? "view" : "table"});
                    });
  if (!r) return db_fail(DbError::query(std::move(r).error()));
  return out;
}

// Triggers fill the routine list, and the kind set here is the one routine type that
// get_routine_def accepts, so an entry's name and kind can be passed straight to it.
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

// Reads the same triggers as list_routines, but without the name filter, and returns them as
// object entries. Its query errors carry a prefix naming this operation.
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
  // Checked before a connection is leased, so an unsupported type costs no lease.
  if (routine_type != "trigger") {
    return db_fail(DbError::query(fmt::format("SQLite `{}` nesne türü desteklenmiyor (yalnızca trigger)", routine_type)));
  }
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  // An empty optional means that no such trigger exists, which is different from a row whose text
  // is NULL and reads as an empty string.
  std::optional<std::string> sql;
  // The name is compared with SQLite's default collation, so its case must match the stored name
  // exactly.
  auto r = each_row(**lease, "SELECT sql FROM sqlite_master WHERE type = ? AND name = ?", {"trigger", name},
                    [&](sqlite3_stmt* st) {
                      if (!sql) sql = column_text(st, 0);
                    });
  if (!r) return db_fail(DbError::query(std::move(r).error()));
  if (!sql) return db_fail(DbError::query(fmt::format("`{}` adlı trigger bulunamadı", name)));
  return RoutineDefinition{name, routine_type, std::move(*sql)};
}

// SQLite stores no diagrams, so this succeeds with an empty list and does not look at the session.
DbResult<std::vector<DiagramEntry>> SqliteEngine::list_diagrams(const ConnectionHandle&, const std::string&) {
  return std::vector<DiagramEntry>{};
}

// SQLite has no user accounts; the empty list is a success, even for an unknown session.
DbResult<std::vector<UserEntry>> SqliteEngine::list_users(const ConnectionHandle&) { return std::vector<UserEntry>{}; }

DbResult<TableDef> SqliteEngine::get_table_def(const ConnectionHandle& h, const std::string&,
                                               const std::string& table) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));

  TableDef def;
  def.name = table;
  // Both are filled by the column callback and decide which of the later queries are needed at
  // all.
  std::size_t key_columns = 0;
  bool computed = false;
  // The extended list also names the generated columns (hidden 2: computed
  // when read, 3: stored); 1 marks a virtual table's hidden column.
  auto r = each_row(**lease,
                    "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?) "
                    "WHERE hidden <> 1",
                    {table}, [&](sqlite3_stmt* st) {
                      ColumnDef c;
                      c.name = column_text(st, 0);
                      c.data_type.kind = DataType::Kind::Raw;
                      // The declared type is kept as written, for example "VARCHAR(20)", and may
                      // be empty because SQLite allows columns without a type.
                      c.data_type.raw = column_text(st, 1);
                      c.nullable = sqlite3_column_int64(st, 2) == 0;
                      // pk is the column's position in the primary key, counted from 1, and 0 for
                      // a column outside it.
                      c.primary_key = sqlite3_column_int64(st, 4) > 0;
                      // The default is SQL text, so a string default keeps its quotes. NULL in
                      // this column means that no default was declared, and c.default_value is
                      // then left unset.
                      if (sqlite3_column_type(st, 3) != SQLITE_NULL) c.default_value = column_text(st, 3);
                      const std::int64_t hidden = sqlite3_column_int64(st, 5);
                      c.generated = hidden == 2 || hidden == 3;
                      c.generated_stored = hidden == 3;
                      computed = computed || c.generated;
                      if (c.primary_key) ++key_columns;
                      def.columns.push_back(std::move(c));
                    });
  if (!r) return db_fail(DbError::query(std::move(r).error()));
  if (computed) {
    std::string sql;
    auto read = each_row(**lease, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                         {table}, [&](sqlite3_stmt* st) { sql = column_text(st, 0); });
    if (!read) return db_fail(DbError::query(std::move(read).error()));
    for (auto& c : def.columns) {
      if (c.generated) c.generated_expression = generated_column_expression(sql, c.name);
    }
  }

  // Only the single INTEGER PRIMARY KEY column of a rowid table is an alias
  // of the rowid and numbered by SQLite; the columns of a composite key, or
  // of a WITHOUT ROWID table, are not.
  if (key_columns == 1) {
    bool without_rowid = false;
    (void)each_row(**lease, "SELECT wr FROM pragma_table_list(?)", {table},
                   [&](sqlite3_stmt* st) { without_rowid = without_rowid || sqlite3_column_int64(st, 0) != 0; });
    for (auto& c : def.columns) {
      // SQLite makes the alias only for the exact type name INTEGER, in any case: "Integer"
      // passes, while "INT" and "BIGINT" do not.
      c.auto_increment = c.primary_key && !without_rowid && text::ascii_iequals(c.data_type.raw, "integer");
    }
  }
  // Both helpers take the connection already leased here, so no second lease is needed while this
  // one is held.
  auto indexes = indexes_of(**lease, table);
  if (!indexes) return db_fail(DbError::query(std::move(indexes).error()));
  def.indexes = std::move(*indexes);
  auto keys = foreign_keys_of(**lease, table);
  if (!keys) return db_fail(DbError::query(std::move(keys).error()));
  def.foreign_keys = std::move(*keys);
  return def;
}

}  // namespace dv::db::sqlite
