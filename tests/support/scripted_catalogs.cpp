/*
 * Plays the catalogs of a MySQL and a SQL Server database holding the same two tables, customers
 * and orders, so that schema introspection can run without a server. Small row makers fill the
 * cells, the script functions group the rows into results by query name, and answer() registers
 * each result under the SQL text that introspection builds for the dialect.
 * edited_catalog_design() then takes a design with these tables and returns a changed copy, giving
 * a before and after to compare.
 */
#include "support/scripted_catalogs.h"

#include <gtest/gtest.h>

#include <map>

#include "schema_live/catalog_queries.h"

namespace dv::test {

namespace sc = dv::schema_core;
using dv::db::CellValue;

namespace {

// These makers fix the type stored in a cell: a flag is a bool in the SQL Server rows, while
// MySQL's NON_UNIQUE is an integer and its IS_NULLABLE a text.
CellValue T(std::string s) { return CellValue{std::move(s)}; }
CellValue I(std::int64_t v) { return CellValue{v}; }
CellValue B(bool v) { return CellValue{v}; }
const CellValue N{};

// Builds the queries with an empty second argument and pairs them with results by name. The map is
// taken by value because operator[] inserts: a query with no entry is answered with a
// default-constructed result, and so is one whose key is misspelt in the script.
void answer(ScriptedSession& s, std::string_view dialect, std::map<std::string, dv::db::QueryResult> by_name) {
  for (const auto& q : dv::schema_live::build_introspection_queries(dialect, {})) s.answer(q.sql, by_name[q.name]);
}

// Cells are positional and must follow the 14 column titles in script_mysql_catalogs(). The full
// type, such as varchar(100), goes into type_text.
dv::db::Row mysql_column(std::string table, std::int64_t pos, std::string name, std::string type, bool nullable,
                         dv::db::CellValue def = N, std::string extra = "") {
  return {T("shop"), T(std::move(table)), I(pos), T(std::move(name)), T(std::move(type)), T(""),
          T(nullable ? "YES" : "NO"), std::move(def), T(std::move(extra)), T(""), N, N, T(""), T("")};
}

dv::db::Row mysql_index(std::string table, std::string name, bool unique, std::int64_t ord, std::string column) {
  // NON_UNIQUE is the inverse of the parameter: a unique index stores 0.
  return {T("shop"), T(std::move(table)), T(std::move(name)), I(unique ? 0 : 1), I(ord), T(std::move(column)), N,
          T("BTREE"), T("A"), T("")};
}

// Follows the 16 titles in script_mssql_catalogs(). The length is in bytes, as SQL Server reports
// it: nvarchar(100) is passed as 200, and -1 stands for max. An identity column gets seed 1 and
// increment 1; other columns leave both cells empty.
dv::db::Row mssql_column(std::string table, std::int64_t pos, std::string name, std::string type,
                         std::int64_t length, bool nullable, bool identity = false, dv::db::CellValue def = N) {
  return {T("dbo"), T(std::move(table)), I(pos), T(std::move(name)), T(std::move(type)), I(length), I(0), I(0),
          B(nullable), B(identity), identity ? I(1) : N, identity ? I(1) : N, N, std::move(def), B(false), N};
}

// Describes an index on a single column, hence the fixed key ordinal of 1. A primary key must be
// passed as unique too, since the two flags are stored independently.
dv::db::Row mssql_index(std::string table, std::string name, bool pk, bool unique, std::string column) {
  return {T("dbo"), T(std::move(table)), T(std::move(name)), B(pk), B(false), B(unique),
          T(pk ? "CLUSTERED" : "NONCLUSTERED"), B(false), N, I(1), B(false), B(false), T(std::move(column))};
}

// A missing name fails the test without stopping it, and the first table is returned instead, so
// the schema must have at least one. The reference holds until the table list is resized.
sc::Table& table(sc::Schema& s, std::string_view name) {
  for (auto& t : s.tables)
    if (t.name == name) return t;
  ADD_FAILURE() << "no table " << name;
  return s.tables.front();
}

sc::Column& column(sc::Table& t, std::string_view name) {
  for (auto& c : t.columns)
    if (c.name == name) return c;
  ADD_FAILURE() << "no column " << name;
  return t.columns.front();
}

}  // namespace

void script_mysql_catalogs(ScriptedSession& s) {
  s.answer("SELECT VERSION() AS v", result_of({"v"}, {{T("8.0.36")}}));
  std::map<std::string, dv::db::QueryResult> r;
  r["columns"] = result_of(
      {"schema_name", "table_name", "attnum", "column_name", "type_text", "DATA_TYPE", "IS_NULLABLE",
       "COLUMN_DEFAULT", "EXTRA", "COLUMN_KEY", "CHARACTER_SET_NAME", "COLLATION_NAME", "COLUMN_COMMENT",
       "GENERATION_EXPRESSION"},
      {mysql_column("customers", 1, "id", "int", false, N, "auto_increment"),
       mysql_column("customers", 2, "email", "varchar(100)", false),
       mysql_column("customers", 3, "name", "varchar(50)", true, T("x")),
       mysql_column("orders", 1, "id", "bigint", false, N, "auto_increment"),
       mysql_column("orders", 2, "customer_id", "int", false),
       mysql_column("orders", 3, "code", "varchar(20)", true),
       mysql_column("orders", 4, "note", "text", true)});
  // The non-unique index fk_orders_customer has the foreign key's name, like the one InnoDB
  // creates by itself to support a key. SQL Server creates none, so the other script has no
  // counterpart.
  r["indexes"] = result_of({"schema_name", "table_name", "index_name", "NON_UNIQUE", "ord", "column_name",
                            "SUB_PART", "INDEX_TYPE", "COLLATION", "INDEX_COMMENT"},
                           {mysql_index("customers", "PRIMARY", true, 1, "id"),
                            mysql_index("customers", "uq_email", true, 1, "email"),
                            mysql_index("orders", "PRIMARY", true, 1, "id"),
                            mysql_index("orders", "fk_orders_customer", false, 1, "customer_id"),
                            mysql_index("orders", "ix_code", false, 1, "code")});
  // The update action comes before the delete action here, and both column names follow both
  // tables. The SQL Server result orders these cells differently, so rows cannot be copied between
  // the two scripts.
  r["foreign_keys"] = result_of({"fk_name", "child_schema", "child_table", "parent_schema", "parent_table",
                                 "child_col", "parent_col", "ord", "on_update", "on_delete"},
                                {{T("fk_orders_customer"), T("shop"), T("orders"), T("shop"), T("customers"),
                                  T("customer_id"), T("id"), I(1), T("NO ACTION"), T("CASCADE")}});
  r["table_options"] =
      result_of({"schema_name", "table_name", "ENGINE", "TABLE_COLLATION", "TABLE_COMMENT"},
                {{T("shop"), T("customers"), T("InnoDB"), T("utf8mb4_0900_ai_ci"), T("")},
                 {T("shop"), T("orders"), T("InnoDB"), T("utf8mb4_0900_ai_ci"), T("")}});
  answer(s, "mysql", r);
  // This query is answered under its own text, apart from the named ones. Both tables use the
  // collation listed here as the default for utf8mb4.
  s.answer(std::string(dv::schema_live::kMysqlDefaultCollations),
           result_of({"charset_name", "collation_name"},
                     {{T("utf8mb4"), T("utf8mb4_0900_ai_ci")}, {T("latin1"), T("latin1_swedish_ci")}}));
}

void script_mssql_catalogs(ScriptedSession& s) {
  std::map<std::string, dv::db::QueryResult> r;
  r["columns"] = result_of(
      {"schema_name", "table_name", "column_id", "column_name", "type_name", "max_length", "precision", "scale",
       "is_nullable", "is_identity", "seed_value", "increment_value", "default_name", "default_def", "is_computed",
       "computed_def"},
      {mssql_column("customers", 1, "id", "int", 4, false, true),
       mssql_column("customers", 2, "email", "nvarchar", 200, false),
       mssql_column("customers", 3, "name", "nvarchar", 100, true, false, T("(N'x')")),
       mssql_column("orders", 1, "id", "bigint", 8, false, true),
       mssql_column("orders", 2, "customer_id", "int", 4, false),
       mssql_column("orders", 3, "code", "nvarchar", 40, true),
       mssql_column("orders", 4, "note", "nvarchar", -1, true)});
  r["indexes"] = result_of({"schema_name", "table_name", "index_name", "is_primary_key", "is_unique_constraint",
                            "is_unique", "type_desc", "has_filter", "filter_definition", "key_ordinal",
                            "is_descending_key", "is_included_column", "column_name"},
                           {mssql_index("customers", "PK_customers", true, true, "id"),
                            mssql_index("customers", "UQ_email", false, true, "email"),
                            mssql_index("orders", "PK_orders", true, true, "id"),
                            mssql_index("orders", "IX_code", false, false, "code")});
  // The delete action comes first, and NO_ACTION has an underscore, as in SQL Server's catalog
  // views. The key cascades on delete, just as in the MySQL script.
  r["foreign_keys"] = result_of({"fk_name", "child_schema", "child_table", "child_col", "parent_schema",
                                 "parent_table", "parent_col", "ord", "on_delete", "on_update"},
                                {{T("FK_orders_customers"), T("dbo"), T("orders"), T("customer_id"), T("dbo"),
                                  T("customers"), T("id"), I(1), T("CASCADE"), T("NO_ACTION")}});
  r["table_options"] = result_of({"schema_name", "table_name", "table_comment"},
                                 {{T("dbo"), T("customers"), N}, {T("dbo"), T("orders"), T("Siparişler")}});
  answer(s, "mssql", r);
}

// Works on its own copy, so the caller's design remains as the starting point. It expects
// customers and orders with a code column and a foreign key; at(0) throws if orders has no key.
// Ids of renamed objects are left as they were.
sc::Schema edited_catalog_design(sc::Schema s) {
  sc::Table& customers = table(s, "customers");
  customers.name = "clients";
  customers.indexes.clear();
  sc::Table& orders = table(s, "orders");
  sc::Column& code = column(orders, "code");
  code.name = "ref";
  // Doubles the length: the scripts give varchar(20) for MySQL and 40 bytes, thus nvarchar(20),
  // for SQL Server.
  code.data_type = s.dialect == "mssql" ? "nvarchar(40)" : "varchar(40)";
  std::erase_if(orders.columns, [](const sc::Column& c) { return c.name == "note"; });
  sc::Column qty;
  qty.name = "qty";
  qty.data_type = "int32";
  qty.default_value = "1";
  // This may reallocate the columns, so the reference code must not be used from here on.
  orders.columns.push_back(qty);
  // The old index list names the column code, which is now ref, so it is replaced rather than
  // extended.
  orders.indexes.clear();
  sc::Index ix;
  ix.name = "ix_ref_qty";
  ix.columns = {"ref", "qty"};
  orders.indexes.push_back(ix);
  // Keys refer to tables by name, so the rename to clients has to be repeated here.
  orders.foreign_keys.at(0).ref_table = "clients";
  orders.foreign_keys.at(0).on_delete = "NO ACTION";
  orders.comment = "Sipariş tablosu";
  return s;
}

}  // namespace dv::test
