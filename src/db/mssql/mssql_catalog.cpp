// The catalogue of a SQL Server database: databases, tables, routines,
// triggers, users and table definitions.
#include <fmt/format.h>

#include <algorithm>

#include "core/text/blank.h"
#include "core/text/unicode.h"
#include "db/foreign_key_rows.h"
#include "db/mssql/mssql_engine.h"

namespace dv::db::mssql {

namespace {

// {0} is the database prefix, repeated before each catalogue view so that all of them are read
// from the same database. list_routines reads the eight columns by position, so their order must
// match its indexes. Each list is joined with FOR XML PATH and STUFF cuts the leading
// two-character separator; TYPE with .value() turns XML entities back into plain characters.
// parameter_id > 0 leaves out a function's return value, which has id 0. The dependency list
// merges what the routine uses with what uses it, and UNION removes duplicates.
constexpr char kRoutinesSql[] =
    "SELECT o.name, o.type, dp.name, CASE WHEN m.execute_as_principal_id IS NULL THEN 'CALLER' ELSE dp_exec.name END, "
    "CONVERT(nvarchar(19), o.create_date, 120), CONVERT(nvarchar(19), o.modify_date, 120), params.parameter_list , "
    "deps.dependency_list FROM {0}sys.objects o JOIN {0}sys.schemas s ON s.schema_id = o.schema_id LEFT JOIN "
    "{0}sys.database_principals dp ON dp.principal_id = s.principal_id LEFT JOIN {0}sys.sql_modules m ON m.object_id = "
    "o.object_id LEFT JOIN {0}sys.database_principals dp_exec ON dp_exec.principal_id = m.execute_as_principal_id "
    "OUTER APPLY ( SELECT STUFF(( SELECT ', ' + CASE WHEN p.is_output = 1 THEN 'OUT ' ELSE 'IN ' END + p.name + ' ' + "
    "t.name FROM {0}sys.parameters p JOIN {0}sys.types t ON t.user_type_id = p.user_type_id WHERE p.object_id = "
    "o.object_id AND p.parameter_id > 0 ORDER BY p.parameter_id FOR XML PATH(''), TYPE ).value('.', "
    "'nvarchar(max)'), 1, 2, '') AS parameter_list ) params OUTER APPLY ( SELECT STUFF(( SELECT N'; ' + dependency "
    "FROM ( SELECT DISTINCT N'Uses ' + COALESCE(d.referenced_class_desc, N'OBJECT') + N': ' + "
    "COALESCE(QUOTENAME(d.referenced_schema_name) + N'.', N'') + QUOTENAME(COALESCE(d.referenced_entity_name, "
    "referenced_object.name)) AS dependency FROM {0}sys.sql_expression_dependencies d LEFT JOIN {0}sys.objects "
    "referenced_object ON referenced_object.object_id = d.referenced_id WHERE d.referencing_id = o.object_id AND "
    "COALESCE(d.referenced_entity_name, referenced_object.name) IS NOT NULL UNION SELECT DISTINCT N'Used by ' + "
    "caller.type_desc + N': ' + QUOTENAME(caller_schema.name) + N'.' + QUOTENAME(caller.name) FROM "
    "{0}sys.sql_expression_dependencies d JOIN {0}sys.objects caller ON caller.object_id = d.referencing_id JOIN "
    "{0}sys.schemas caller_schema ON caller_schema.schema_id = caller.schema_id WHERE d.referenced_id = o.object_id "
    ") routine_dependencies ORDER BY dependency FOR XML PATH(''), TYPE ).value('.', 'nvarchar(max)'), 1, 2, '') AS "
    "dependency_list ) deps WHERE o.type IN ('P', 'FN', 'IF', 'TF', 'TR') AND o.is_ms_shipped = 0 ORDER BY o.name";

// Null when the row is shorter than expected, so the readers below treat a missing column like one
// of the wrong kind.
const CellValue* cell_at(const Row& row, std::size_t i) { return i < row.size() ? &row[i] : nullptr; }

// Gives nullopt for a missing cell, a NULL or a cell of another kind; numbers are not converted
// here, unlike in mssql_cell_text.
std::optional<std::string> text_at(const Row& row, std::size_t i) {
  const CellValue* c = cell_at(row, i);
  if (!c || cell_kind(*c) != CellKind::Text) return std::nullopt;
  return std::get<std::string>(*c);
}

// Accepts only integer cells: a number that arrives as text or as a double gives nullopt.
std::optional<std::int64_t> int_at(const Row& row, std::size_t i) {
  const CellValue* c = cell_at(row, i);
  if (!c || cell_kind(*c) != CellKind::Int) return std::nullopt;
  return std::get<std::int64_t>(*c);
}

// The rows of one catalogue statement on the held connection.
DbResult<std::vector<Row>> catalogue_rows(MssqlClient& client, const std::string& sql,
                                          const std::vector<CellValue>& params = {}) {
  auto r = mssql_run_statement(client, sql, params);
  if (!r) return db_fail(r.error());
  // The rows are moved out of the result; its other parts are dropped with it.
  return std::move(r->rows);
}

// Maps sys.objects.type in column 1 to the kind shown: TR is a trigger, P a procedure, and the
// remaining types the query lets through (FN, IF, TF) are functions.
std::string routine_kind(const Row& row) {
  auto t = text_at(row, 1);
  // A row without a type text counts as a procedure. This check also guards the dereference of t
  // below.
  if (!cell_at(row, 1) || cell_kind(*cell_at(row, 1)) != CellKind::Text) return "procedure";
  // CHAR(2) pads one-letter types with a blank: "P " is a procedure.
  const std::string_view k = dv::text::trim_end(*t);
  if (k == "TR") return "trigger";
  if (k == "P") return "procedure";
  return "function";
}

}  // namespace

// Names normally arrive as text; an integer cell is written in decimal. NULL and the other kinds
// give nullopt, which the listing methods take as a reason to skip the row.
std::optional<std::string> mssql_cell_text(const CellValue& cell) {
  if (cell_kind(cell) == CellKind::Text) return std::get<std::string>(cell);
  if (cell_kind(cell) == CellKind::Int) return std::to_string(std::get<std::int64_t>(cell));
  return std::nullopt;
}

// Builds the qualifier put before catalogue views, such as "[shop]." for shop. A blank name gives
// an empty prefix, so the query then reads the connection's current database. Identifiers cannot
// be bound as parameters, hence the quoting here.
std::string mssql_database_prefix(const std::string& database) {
  if (dv::text::trim_white_space(database).empty()) return {};
  std::string out = "[";
  // A closing bracket is doubled so that it cannot end the quoted name early: a]b becomes [a]]b].
  for (char c : database) out += c == ']' ? std::string("]]") : std::string(1, c);
  return out + "].";
}

// Expects the column order of the query in get_table_def: name, type, nullability, default,
// character length, precision, scale, identity flag. Missing or NULL cells fall back to an empty
// name or type, not nullable, no default and no identity.
ColumnDef mssql_column_def(const Row& row, const std::vector<std::string>& primary_keys) {
  ColumnDef d;
  const CellValue* first = cell_at(row, 0);
  d.name = first ? mssql_cell_text(*first).value_or("") : "";
  const std::string base = text_at(row, 1).value_or("");
  d.nullable = text_at(row, 2) == std::optional<std::string>("YES");
  d.default_value = text_at(row, 3);
  // Each is nullopt when the catalogue reports NULL, as it does for the character length of a
  // number or the precision of a string. The branches below rely on that to tell the families
  // apart.
  const auto length = int_at(row, 4), precision = int_at(row, 5), scale = int_at(row, 6);
  // Integer, float and money types report a precision that is no part of
  // their type text.
  static const std::vector<std::string> kNoPrecision = {"tinyint", "smallint", "int",   "bigint",
                                                         "float",   "real",     "money", "smallmoney"};
  const bool takes_precision = std::find(kNoPrecision.begin(), kNoPrecision.end(), base) == kNoPrecision.end();
  std::string type = base;
  // A length of -1 is how SQL Server reports the max types: varchar with -1 becomes varchar(max).
  if (length && *length == -1) {
    type = base + "(max)";
  } else if (length && *length >= 0) {
    // Length is tried before precision: nvarchar with length 50 becomes nvarchar(50).
    type = fmt::format("{}({})", base, *length);
  } else if (precision && *precision >= 0 && takes_precision) {
    // A zero or missing scale is left out: decimal with 10 and 2 gives decimal(10,2), with 10 and
    // 0 it gives decimal(10).
    type = scale && *scale > 0 ? fmt::format("{}({},{})", base, *precision, *scale)
                               : fmt::format("{}({})", base, *precision);
  }
  // The type is kept as server text instead of being mapped to a structured kind, so the length
  // and precision built above are part of the raw string.
  d.data_type.kind = DataType::Kind::Raw;
  d.data_type.raw = type;
  d.auto_increment = int_at(row, 7) == std::optional<std::int64_t>(1);
  // An exact, case-sensitive comparison; both names come from the catalogue.
  d.primary_key = std::find(primary_keys.begin(), primary_keys.end(), d.name) != primary_keys.end();
  return d;
}

DbResult<std::vector<DatabaseEntry>> MssqlEngine::list_databases(const ConnectionHandle& h) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  // State 0 is ONLINE: databases that are offline, restoring or recovering are left out.
  auto rows = catalogue_rows(*client, "SELECT name FROM sys.databases WHERE state = 0 ORDER BY name");
  if (!rows) return db_fail(rows.error());
  std::vector<DatabaseEntry> out;
  for (const Row& r : *rows) {
    auto name = r.empty() ? std::nullopt : mssql_cell_text(r[0]);
    if (name) out.push_back({std::move(*name), std::nullopt});
  }
  return out;
}

// Lists tables and views together in name order. Only the bare name is returned, without its
// schema.
DbResult<std::vector<ObjectEntry>> MssqlEngine::list_tables(const ConnectionHandle& h, const std::string& database) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  auto rows = catalogue_rows(*client, fmt::format("SELECT TABLE_NAME, TABLE_TYPE FROM {}INFORMATION_SCHEMA.TABLES "
                                                  "WHERE TABLE_TYPE IN ('BASE TABLE', 'VIEW') ORDER BY TABLE_NAME",
                                                  mssql_database_prefix(database)));
  if (!rows) return db_fail(rows.error());
  std::vector<ObjectEntry> out;
  for (const Row& r : *rows) {
    auto name = r.empty() ? std::nullopt : mssql_cell_text(r[0]);
    if (!name) continue;
    auto type = text_at(r, 1);
    // The WHERE clause admits just BASE TABLE and VIEW, so whatever is not a view is a table.
    out.push_back({std::move(*name), type && type->find("VIEW") != std::string::npos ? "view" : "table"});
  }
  return out;
}

// One query returns procedures, functions and triggers with their details, so no further round
// trip is made per routine. The text columns stay nullopt where the catalogue has NULL, for
// example when a routine has no parameters.
DbResult<std::vector<RoutineEntry>> MssqlEngine::list_routines(const ConnectionHandle& h,
                                                               const std::string& database) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  // Only the prefix is formatted in. A literal brace added to kRoutinesSql would have to be
  // doubled, as fmt reads single ones as placeholders.
  auto rows = catalogue_rows(*client, fmt::format(kRoutinesSql, mssql_database_prefix(database)));
  if (!rows) return db_fail(rows.error());
  std::vector<RoutineEntry> out;
  for (const Row& r : *rows) {
    auto name = r.empty() ? std::nullopt : mssql_cell_text(r[0]);
    if (!name) continue;
    RoutineEntry e;
    e.name = std::move(*name);
    e.kind = routine_kind(r);
    e.definer = text_at(r, 2);
    e.sql_security = text_at(r, 3);
    e.created_at = text_at(r, 4);
    e.modified_at = text_at(r, 5);
    e.parameters = text_at(r, 6);
    e.dependencies = text_at(r, 7);
    out.push_back(std::move(e));
  }
  return out;
}

// Returns the source text the server stores for the object. routine_type does not narrow the
// lookup; it is copied into the result and used in the error text.
DbResult<RoutineDefinition> MssqlEngine::get_routine_def(const ConnectionHandle& h, const std::string& database,
                                                         const std::string& routine_type, const std::string& name) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  // OBJECT_ID and OBJECT_DEFINITION look in the connection's current database, so it has to be
  // switched before the query. The other listings qualify their views with a prefix instead.
  if (auto u = mssql_use_database(*client, database); !u) return db_fail(u.error());
  // The name is bound as @P1, so quotes in it need no escaping.
  auto rows = catalogue_rows(*client, "SELECT OBJECT_DEFINITION(OBJECT_ID(@P1))", {CellValue(name)});
  if (!rows) return db_fail(rows.error());
  std::optional<std::string> def;
  if (!rows->empty() && !rows->front().empty()) def = mssql_cell_text(rows->front()[0]);
  // The query yields one row even for an unknown object, with NULL in it. An encrypted module, or
  // one whose definition the login may not see, gives NULL too and so ends in the same not-found
  // error.
  if (!def)
    return db_fail(DbError::query(
        fmt::format("`{}` adlı `{}` nesnesi `{}` veritabanında bulunamadı", name, routine_type, database)));
  return RoutineDefinition{name, routine_type, std::move(*def)};
}

DbResult<std::vector<ObjectEntry>> MssqlEngine::list_triggers(const ConnectionHandle& h,
                                                              const std::string& database) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  // sys.triggers is read by itself, so this list also holds database-level DDL triggers, which
  // have no row in sys.objects and so do not show up in list_routines.
  auto rows = catalogue_rows(
      *client, fmt::format("SELECT name FROM {}sys.triggers ORDER BY name", mssql_database_prefix(database)));
  if (!rows) return db_fail(rows.error());
  std::vector<ObjectEntry> out;
  for (const Row& r : *rows) {
    auto name = r.empty() ? std::nullopt : mssql_cell_text(r[0]);
    if (name) out.push_back({std::move(*name), "trigger"});
  }
  return out;
}

DbResult<std::vector<UserEntry>> MssqlEngine::list_users(const ConnectionHandle& h) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  // Types S, U and G are SQL users, Windows users and Windows groups; roles are not listed. The
  // view has no database prefix, so it describes the connection's current database. The second
  // column is 1 for the principal whose name equals the login's own name.
  auto rows = catalogue_rows(*client,
                             "SELECT name, CASE WHEN name = SUSER_SNAME() THEN 1 ELSE 0 END FROM "
                             "sys.database_principals WHERE type IN ('S', 'U', 'G') AND name NOT LIKE '##%' ORDER BY "
                             "name");
  if (!rows) return db_fail(DbError::unknown("get_users: " + rows.error().message()));
  std::vector<UserEntry> out;
  for (const Row& r : *rows) {
    auto name = r.empty() ? std::nullopt : mssql_cell_text(r[0]);
    if (!name) continue;
    auto local = int_at(r, 1);
    // A missing or non-integer flag counts as false.
    out.push_back({std::move(*name), "", local && *local != 0});
  }
  return out;
}

// Answers an empty list without touching the connection.
DbResult<std::vector<DiagramEntry>> MssqlEngine::list_diagrams(const ConnectionHandle&, const std::string&) {
  return std::vector<DiagramEntry>{};
}

// Combines three catalogue queries on one connection: columns, primary key columns, then foreign
// keys. The key names must be collected before the columns are converted, since mssql_column_def
// marks primary keys from them. A table name that matches nothing gives a definition with no
// columns, not an error.
DbResult<TableDef> MssqlEngine::get_table_def(const ConnectionHandle& h, const std::string& database,
                                              const std::string& table) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  const std::string prefix = mssql_database_prefix(database);
  // The order of the selected columns is the one mssql_column_def indexes; ORDINAL_POSITION keeps
  // them as declared in the table.
  auto columns = catalogue_rows(
      *client,
      fmt::format("SELECT COLUMN_NAME, DATA_TYPE, IS_NULLABLE, COLUMN_DEFAULT, CHARACTER_MAXIMUM_LENGTH, "
                  "NUMERIC_PRECISION, NUMERIC_SCALE, COLUMNPROPERTY(OBJECT_ID(QUOTENAME(TABLE_SCHEMA) + '.' + "
                  "QUOTENAME(TABLE_NAME)), COLUMN_NAME, 'IsIdentity') FROM {}INFORMATION_SCHEMA.COLUMNS WHERE "
                  "TABLE_NAME = @P1 ORDER BY ORDINAL_POSITION",
                  prefix),
      {CellValue(table)});
  if (!columns) return db_fail(columns.error());
  std::vector<std::string> keys;
  auto key_rows = catalogue_rows(
      *client,
      fmt::format("SELECT kcu.COLUMN_NAME FROM {0}INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc JOIN "
                  "{0}INFORMATION_SCHEMA.KEY_COLUMN_USAGE kcu ON tc.CONSTRAINT_NAME = kcu.CONSTRAINT_NAME AND "
                  "tc.TABLE_SCHEMA = kcu.TABLE_SCHEMA AND tc.TABLE_NAME = kcu.TABLE_NAME WHERE tc.CONSTRAINT_TYPE = "
                  "'PRIMARY KEY' AND tc.TABLE_NAME = @P1",
                  prefix),
      {CellValue(table)});
  // A failed key query does not fail the call: keys stays empty and no column is marked primary.
  // The column and foreign key queries do end the call on error.
  if (key_rows) {
    for (const Row& r : *key_rows) {
      auto name = r.empty() ? std::nullopt : mssql_cell_text(r[0]);
      if (name) keys.push_back(std::move(*name));
    }
  }
  TableDef def;
  def.name = table;
  for (const Row& r : *columns) {
    if (r.empty() || !mssql_cell_text(r[0])) continue;
    def.columns.push_back(mssql_column_def(r, keys));
  }
  // Each column of a key paired with the one at its position in the
  // referenced key.
  auto references = catalogue_rows(
      *client,
      fmt::format("SELECT rc.CONSTRAINT_NAME, kcu.COLUMN_NAME, pk.TABLE_SCHEMA, pk.TABLE_NAME, pk.COLUMN_NAME, "
                  "rc.DELETE_RULE, rc.UPDATE_RULE, kcu.TABLE_SCHEMA FROM {0}INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS "
                  "rc JOIN {0}INFORMATION_SCHEMA.KEY_COLUMN_USAGE kcu ON kcu.CONSTRAINT_SCHEMA = rc.CONSTRAINT_SCHEMA "
                  "AND kcu.CONSTRAINT_NAME = rc.CONSTRAINT_NAME JOIN {0}INFORMATION_SCHEMA.KEY_COLUMN_USAGE pk ON "
                  "pk.CONSTRAINT_SCHEMA = rc.UNIQUE_CONSTRAINT_SCHEMA AND pk.CONSTRAINT_NAME = "
                  "rc.UNIQUE_CONSTRAINT_NAME AND pk.ORDINAL_POSITION = kcu.ORDINAL_POSITION WHERE kcu.TABLE_NAME = "
                  "@P1 ORDER BY rc.CONSTRAINT_NAME, kcu.ORDINAL_POSITION",
                  prefix),
      {CellValue(table)});
  if (!references) return db_fail(references.error());
  for (const Row& r : *references) {
    // The first five columns (constraint, column, referenced schema, table and column) are
    // required and a row lacking one is skipped. Delete rule, update rule and the table's own
    // schema, at 5 to 7, may be missing.
    std::optional<std::string> t[5];
    for (std::size_t i = 0; i < std::size(t); ++i) t[i] = text_at(r, i);
    if (!t[0] || !t[1] || !t[2] || !t[3] || !t[4]) continue;
    // A key over two columns arrives as two rows with the same constraint name, adjacent and in
    // key order thanks to the ORDER BY. The table's own schema is passed along with the referenced
    // one so that the referenced table's name can be formed from both.
    add_foreign_key_row(def.foreign_keys,
                        ForeignKeyRow{std::move(*t[0]), std::move(*t[1]),
                                      referenced_table_name(text_at(r, 7).value_or(""), *t[2], std::move(*t[3])),
                                      std::move(*t[4]), text_at(r, 5), text_at(r, 6)});
  }
  return def;
}

}  // namespace dv::db::mssql
