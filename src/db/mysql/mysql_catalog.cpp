// What a MySQL/MariaDB database holds: databases, tables and views,
// routines, triggers, events and accounts, from the server's catalog with
// every name bound as a parameter.
#include "db/mysql/mysql_catalog.h"

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "db/mysql/mysql_engine.h"
#include "db/mysql/mysql_statements.h"

namespace dv::db::mysql {

namespace {

// The one marker is the database. The order of the columns matters, since list_tables reads the
// name from column 0 and the type from column 1.
constexpr const char* kTables =
    "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME";
// Both markers take the database. Grouping folds a routine's parameters into one text. A
// function's return value is the row without a parameter name: GROUP_CONCAT skips it as NULL and
// MAX picks its type. A function taking "a int" and returning char(3) gives "IN a int" and
// "char(3)". The left join keeps routines without parameters, with NULL in both columns.
constexpr const char* kRoutines =
    "SELECT r.ROUTINE_NAME, r.ROUTINE_TYPE, r.DEFINER, r.SECURITY_TYPE, DATE_FORMAT(r.CREATED, '%Y-%m-%d "
    "%H:%i:%s'), DATE_FORMAT(r.LAST_ALTERED, '%Y-%m-%d %H:%i:%s'), GROUP_CONCAT( CASE WHEN p.PARAMETER_NAME IS "
    "NOT NULL THEN CONCAT_WS(' ', COALESCE(p.PARAMETER_MODE, 'IN'), p.PARAMETER_NAME, p.DTD_IDENTIFIER) END "
    "ORDER BY p.ORDINAL_POSITION SEPARATOR ', '), MAX(CASE WHEN p.PARAMETER_NAME IS NULL THEN p.DTD_IDENTIFIER "
    "END) FROM information_schema.ROUTINES r LEFT JOIN information_schema.PARAMETERS p ON p.SPECIFIC_SCHEMA = "
    "r.ROUTINE_SCHEMA AND p.SPECIFIC_NAME = r.ROUTINE_NAME AND p.SPECIFIC_SCHEMA = ? WHERE r.ROUTINE_SCHEMA = ? "
    "GROUP BY r.ROUTINE_NAME, r.ROUTINE_TYPE, r.DEFINER, r.SECURITY_TYPE, r.CREATED, r.LAST_ALTERED ORDER BY "
    "r.ROUTINE_NAME";
// A trigger lives in its table's schema: naming the table's schema too lets
// MariaDB read that schema alone instead of every one.
constexpr const char* kTriggers =
    "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = ? AND EVENT_OBJECT_SCHEMA = ? "
    "ORDER BY TRIGGER_NAME";
// One marker here against two in kTriggers, so the copies given for this statement must be 1.
constexpr const char* kEvents =
    "SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = ? ORDER BY EVENT_NAME";
constexpr const char* kAccounts =
    "\n            SELECT USER, HOST, CASE WHEN CURRENT_USER() = CONCAT(USER, '@', HOST) THEN 1 ELSE 0 END AS IS_LOCAL\n"
    "            FROM mysql.user\n"
    "            ORDER BY USER, HOST\n        ";

// The names of column 0 of every row.
dv::Expected<std::vector<std::string>> first_column(const QueryResult& r) {
  // One cell that is not text, NULL included, fails the whole list. No row is skipped, so the
  // result has as many names as there are rows.
  std::vector<std::string> out;
  out.reserve(r.rows.size());
  for (const auto& row : r.rows) {
    auto name = mysql_row_text(row, 0);
    if (!name) return dv::unexpected(std::move(name).error());
    out.push_back(std::move(*name));
  }
  return out;
}

// One catalog statement with the database bound COPIES times; a failure of
// the statement or of a row is a Query error with LABEL before the text.
DbResult<QueryResult> catalog_select(MysqlConnection& c, const char* sql, const std::string& database, int copies,
                                     std::string_view label = {}) {
  // The vector holds the database name COPIES times, and that number must equal the markers in the
  // statement: kRoutines with 2 copies gets the name twice.
  auto r = mysql_select(c, sql, std::vector<CellValue>(static_cast<std::size_t>(copies), database));
  if (!r) return db_fail(DbError::query(std::string(label) + r.error().detail()));
  return r;
}

// A connection for the catalog statements of one call, its failure as
// catalog_select reports a failed statement.
DbResult<MysqlPool::Lease> catalog_lease(MysqlPool& pool, std::string_view label = {}) {
  // The caller keeps the lease while it runs its statements, so they share one connection and do
  // not acquire one each.
  auto lease = pool.acquire();
  if (!lease) return db_fail(DbError::query(std::string(label) + lease.error()));
  return std::move(*lease);
}

// Runs a statement and keeps its first column. An error from catalog_select already carries the
// label and is passed on unchanged, while a reading error from first_column is plain text and gets
// it here.
DbResult<std::vector<std::string>> names_of(MysqlConnection& c, const char* sql, const std::string& database,
                                            int copies, std::string_view label) {
  auto r = catalog_select(c, sql, database, copies, label);
  if (!r) return db_fail(std::move(r).error());
  auto names = first_column(*r);
  if (!names) return db_fail(DbError::query(std::string(label) + names.error()));
  return std::move(*names);
}

}  // namespace

// An index past the end of the row gives the same error as a NULL or a number, so a short row
// cannot be read out of bounds. The message counts columns from 1: index 0 is reported as column
// 1.
dv::Expected<std::string> mysql_row_text(const Row& row, std::size_t index) {
  if (index < row.size()) {
    if (const auto* s = std::get_if<std::string>(&row[index])) return *s;
    if (const auto* b = std::get_if<Bytes>(&row[index])) return std::string(b->begin(), b->end());
  }
  return dv::unexpected(fmt::format("katalog satırının {}. sütunu metin değil", index + 1));
}

// Only a NULL that is really in the row gives an empty value. A missing column falls through to
// mysql_row_text and is an error, so a result of the wrong shape is not taken for NULLs.
dv::Expected<std::optional<std::string>> mysql_row_opt_text(const Row& row, std::size_t index) {
  if (index < row.size() && std::holds_alternative<std::monostate>(row[index])) return std::optional<std::string>{};
  auto t = mysql_row_text(row, index);
  if (!t) return dv::unexpected(std::move(t).error());
  return std::optional<std::string>(std::move(*t));
}

DbResult<std::vector<DatabaseEntry>> MysqlEngine::list_databases(const ConnectionHandle& h) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  // A single statement needs no lease kept by this call, so it goes to the pool itself. Its error
  // is passed on as it is, whereas an unreadable name becomes a Query error.
  auto r = mysql_select(**pool, "SHOW DATABASES", {});
  if (!r) return db_fail(std::move(r).error());
  auto names = first_column(*r);
  if (!names) return db_fail(DbError::query(std::move(names).error()));
  std::vector<DatabaseEntry> out;
  out.reserve(names->size());
  for (auto& n : *names) out.push_back(DatabaseEntry{std::move(n), std::nullopt});
  return out;
}

DbResult<std::vector<ObjectEntry>> MysqlEngine::list_tables(const ConnectionHandle& h, const std::string& database) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = catalog_lease(**pool);
  if (!lease) return db_fail(std::move(lease).error());
  auto r = catalog_select(**lease, kTables, database, 1);
  if (!r) return db_fail(std::move(r).error());
  std::vector<ObjectEntry> out;
  out.reserve(r->rows.size());
  for (const auto& row : r->rows) {
    auto name = mysql_row_text(row, 0);
    auto type = mysql_row_text(row, 1);
    // When both cells are unreadable, the name's error is the one reported.
    if (!name || !type) return db_fail(DbError::query(!name ? name.error() : type.error()));
    // Only the exact type VIEW counts as a view. BASE TABLE becomes "table", and so does SYSTEM
    // VIEW, the type MySQL gives the tables of information_schema.
    out.push_back(ObjectEntry{std::move(*name), *type == "VIEW" ? "view" : "table"});
  }
  return out;
}

// Collects routines, then triggers, then events into one list over one connection. It is all or
// nothing: a failure in a later group also discards the entries already collected, and the label
// in the error tells which group failed.
DbResult<std::vector<RoutineEntry>> MysqlEngine::list_routines(const ConnectionHandle& h,
                                                               const std::string& database) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  constexpr std::string_view kRoutineLabel = "Rutin metaverisi alınamadı: ";
  auto lease = catalog_lease(**pool, kRoutineLabel);
  if (!lease) return db_fail(std::move(lease).error());
  auto routines = catalog_select(**lease, kRoutines, database, 2, kRoutineLabel);
  if (!routines) return db_fail(std::move(routines).error());
  std::vector<RoutineEntry> out;
  out.reserve(routines->rows.size());
  for (const auto& row : routines->rows) {
    RoutineEntry e;
    auto name = mysql_row_text(row, 0);
    auto type = mysql_row_text(row, 1);
    if (!name || !type) return db_fail(DbError::query(std::string(kRoutineLabel) + (!name ? name.error() : type.error())));
    e.name = std::move(*name);
    // The type is compared without regard to case, and anything other than a function is listed as
    // a procedure.
    e.kind = text::ascii_iequals(*type, "function") ? "function" : "procedure";
    // The order here must follow the columns of kRoutines from index 2 on: definer is column 2 and
    // return_type column 7. A change to that SELECT list needs the same change here, or values
    // land in the wrong members without an error, since all of them are optional text.
    std::optional<std::string>* members[] = {&e.definer,    &e.sql_security, &e.created_at,
                                             &e.modified_at, &e.parameters,  &e.return_type};
    for (std::size_t i = 0; i < std::size(members); ++i) {
      auto v = mysql_row_opt_text(row, 2 + i);
      if (!v) return db_fail(DbError::query(std::string(kRoutineLabel) + v.error()));
      *members[i] = std::move(*v);
    }
    out.push_back(std::move(e));
  }
  struct Group {
    const char* kind;
    const char* sql;
    int copies;
    std::string_view label;
  };
  // The number in each entry is the count of markers in its statement: 2 for kTriggers, which
  // names the schema twice, and 1 for kEvents.
  const Group groups[] = {
      {"trigger", kTriggers, 2, "Trigger metaverisi alınamadı: "},
      {"event", kEvents, 1, "Event metaverisi alınamadı: "},
  };
  for (const auto& [kind, sql, copies, label] : groups) {
    auto names = names_of(**lease, sql, database, copies, label);
    if (!names) return db_fail(std::move(names).error());
    for (auto& n : *names) {
      // Only the name and the kind are set for triggers and events. Their statements select
      // nothing else, so the definer, dates and other details are left at their defaults.
      RoutineEntry e;
      e.name = std::move(n);
      e.kind = kind;
      out.push_back(std::move(e));
    }
  }
  return out;
}

// Uses the same statement as list_routines, so both show the same triggers in the same order, but
// under an error label of its own.
DbResult<std::vector<ObjectEntry>> MysqlEngine::list_triggers(const ConnectionHandle& h, const std::string& database) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  constexpr std::string_view kLabel = "list_triggers query hatası: ";
  auto lease = catalog_lease(**pool, kLabel);
  if (!lease) return db_fail(std::move(lease).error());
  auto names = names_of(**lease, kTriggers, database, 2, kLabel);
  if (!names) return db_fail(std::move(names).error());
  std::vector<ObjectEntry> out;
  out.reserve(names->size());
  for (auto& n : *names) out.push_back(ObjectEntry{std::move(n), "trigger"});
  return out;
}

DbResult<std::vector<UserEntry>> MysqlEngine::list_users(const ConnectionHandle& h) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto r = mysql_select(**pool, kAccounts, {});
  // Failures here are reported as Unknown errors, unlike the Query errors of the other catalog
  // lists.
  if (!r) return db_fail(DbError::unknown("get_users: " + r.error().detail()));
  std::vector<UserEntry> out;
  out.reserve(r->rows.size());
  for (const auto& row : r->rows) {
    auto user = mysql_row_text(row, 0);
    auto host = mysql_row_text(row, 1);
    // The flag must arrive as a 64-bit integer. A short row or a value of another type leaves the
    // pointer null, which the check below turns into an error instead of reading it as false.
    const auto* local = row.size() > 2 ? std::get_if<std::int64_t>(&row[2]) : nullptr;
    if (!user || !host || !local)
      return db_fail(DbError::unknown("get_users: " + (!user   ? user.error()
                                                        : !host ? host.error()
                                                                : std::string("IS_LOCAL bir tamsayı değil"))));
    out.push_back(UserEntry{std::move(*user), std::move(*host), *local == 1});
  }
  return out;
}

}  // namespace dv::db::mysql
