#include "schema_live/introspect.h"

#include "core/text/ascii.h"
#include "db/cell_text.h"
#include "db/manager/manager.h"
#include "schema_core/dialect/dialect_rules.h"
#include "schema_live/catalog_cells.h"
#include "schema_live/catalog_queries.h"
#include "schema_live/catalog_schema.h"
#include "schema_live/manager_session.h"
#include "schema_live/sqlite_schema.h"

namespace dv::schema_live {

namespace sc = dv::schema_core;

namespace {

constexpr std::string_view kFirebirdRefusal = "Firebird/Interbase için şema tasarımcısı DDL üretimi desteklenmiyor.";
// SQLite's internal tables, such as sqlite_sequence, are left out by the name test.
constexpr std::string_view kSqliteListing =
    "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name";

Expected<sc::Schema> introspect_catalog(SchemaSession& session, const std::string& dialect,
                                        const db::OptText& database, const IntrospectScope& scope) {
  const auto queries = build_introspection_queries(dialect, scope.tables);
  if (queries.empty()) return unexpected(dialect + " için introspection desteklenmiyor.");
  CatalogResults results;
  for (const auto& q : queries) {
    auto r = session.run_query(q.sql, database);
    if (r) {
      results.insert_or_assign(q.name, std::move(*r));
    } else if (!q.optional) {
      return unexpected("Katalog sorgusu '" + q.name + "' başarısız: " + db::format_db_error(r.error()));
    }
  }
  return build_schema_from_catalog(dialect, database.value_or(""), results);
}

bool in_scope(const IntrospectScope& scope, std::string_view name) {
  // A scope without tables means the whole database, not nothing.
  if (scope.tables.empty()) return true;
  for (const auto& t : scope.tables)
    if (text::ascii_iequals(t, name)) return true;
  return false;
}

Expected<sc::Schema> introspect_sqlite_session(SchemaSession& session, const db::OptText& database,
                                               const IntrospectScope& scope) {
  auto listing = session.run_query(std::string(kSqliteListing), std::nullopt);
  if (!listing) return unexpected(db::format_db_error(listing.error()));
  SqliteAnswers answers;
  // The scope is applied here by name, because the listing itself is not narrowed; the catalog
  // route passes its tables to the query builder instead.
  for (const auto& name : db::first_column_texts(listing->rows)) {
    if (!in_scope(scope, name)) continue;
    SqliteTableAnswers table;
    const std::string quoted = sc::sqlite_rules().quote_ident(name);
    for (const auto& [key, pragma] : {std::pair{"table_xinfo", "table_xinfo"},
                                      std::pair{"foreign_keys", "foreign_key_list"},
                                      std::pair{"index_list", "index_list"}}) {
      auto r = session.run_query("PRAGMA " + std::string(pragma) + "(" + quoted + ")", std::nullopt);
      if (!r) return unexpected("PRAGMA " + std::string(key) + "(" + name + ") hatası: " + db::format_db_error(r.error()));
      table.insert_or_assign(key, std::move(*r));
    }
    const db::QueryResult& list = table.at("index_list");
    std::vector<std::pair<std::string, bool>> indexes;  // name, partial
    for (const auto& row : list.rows) {
      // The second column of index_list is the index name, so a shorter row has none to read.
      if (row.size() < 2) continue;
      auto index = db::cell_to_text(row[1]);
      if (!index) continue;
      // Looked up by column name, so an answer without that column counts as not partial.
      const bool partial = catalog_int(CatalogRow{list.columns, row}, "partial").value_or(0) != 0;
      indexes.emplace_back(std::move(*index), partial);
    }
    for (const auto& [index, partial] : indexes) {
      // A failed answer is no error from here on: its entry is left out, unlike the three
      // statements above, which end the read.
      if (auto r = session.run_query("PRAGMA index_info(" + sc::sqlite_rules().quote_ident(index) + ")", std::nullopt))
        table.insert_or_assign("index_info:" + index, std::move(*r));
      // The WHERE of a partial index is only in its stored CREATE text.
      if (!partial) continue;
      // Here the index name is a value to compare with, so it is written as a string literal, not
      // as a quoted identifier.
      if (auto r = session.run_query("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = " +
                                         sc::sql_string_literal_for_dialect("sqlite", index),
                                     std::nullopt))
        table.insert_or_assign("index_sql:" + index, std::move(*r));
    }
    answers.insert_or_assign(name, std::move(table));
  }
  // The listing goes along whole, so it can name tables that the scope left without an answer.
  return introspect_sqlite(database.value_or(""), *listing, answers);
}

}  // namespace

Expected<std::string> live_dialect(SchemaSession& session, const db::OptText& database) {
  auto kind = session.engine_kind();
  if (!kind) return unexpected(db::format_db_error(kind.error()));
  switch (*kind) {
    case db::EngineKind::Mssql: return std::string("mssql");
    case db::EngineKind::Postgres: return std::string("postgres");
    case db::EngineKind::Sqlite: return std::string("sqlite");
    case db::EngineKind::Interbase: return unexpected(std::string(kFirebirdRefusal));
    // MariaDB shares this engine kind, so the version text has to tell the two apart.
    case db::EngineKind::Mysql: break;
  }
  auto version = session.run_query("SELECT VERSION() AS v", database);
  if (!version) return unexpected(db::format_db_error(version.error()));
  std::string text;
  // A missing row or a NULL version leaves the text empty, which is then taken as mysql.
  if (!version->rows.empty() && !version->rows.front().empty())
    text = db::cell_to_text(version->rows.front().front()).value_or("");
  return std::string(text::ascii_lower(text).find("mariadb") != std::string::npos ? "mariadb" : "mysql");
}

Expected<sc::Schema> introspect_live_schema(SchemaSession& session, const db::OptText& database,
                                            const IntrospectScope& scope) {
  auto dialect = live_dialect(session, database);
  if (!dialect) return unexpected(std::move(dialect).error());
  if (*dialect == "sqlite") return introspect_sqlite_session(session, database, scope);
  return introspect_catalog(session, *dialect, database, scope);
}

Expected<sc::Schema> introspect_schema(db::DbManager& manager, const db::ConnectionHandle& handle,
                                       const db::OptText& database, const db::OptText& scope_json) {
  // A scope that cannot be read ends the call here, before a session is made.
  auto scope = read_scope_argument(scope_json);
  if (!scope) return unexpected(std::move(scope).error());
  ManagerSession session(manager, handle);
  return introspect_live_schema(session, database, *scope);
}

}  // namespace dv::schema_live
