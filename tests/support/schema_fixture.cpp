/*
 * Builds one small schema of three tables by hand and renders it through the DDL statement
 * builders under whichever dialect rules the caller passes. The table functions feed
 * fixture_schema(), which each renderer calls afresh, so nothing is shared between calls. One
 * renderer writes create, alter and drop texts under title lines, to be compared as a whole; the
 * other returns just the statements that build the schema, ordered so that tables exist before the
 * indexes and keys added to them. A change to a table here therefore shows up in both outputs.
 */
#include "schema_fixture.h"

#include "schema_core/ddl/naming.h"
#include "schema_core/ddl/statements.h"
#include "support/design_builders.h"

namespace dv::test {

namespace {

using namespace dv::schema_core;

using testing::col;

Column with_default(Column c, std::string value) {
  c.default_value = std::move(value);
  return c;
}

// The primary key, unique index and check have no name, which leaves naming to the builders. The
// texts exercise escaping: a doubled quote, a backslash right before the closing quote
// ('C:\dir\'), an apostrophe in a column comment and a line break in the table comment.
Table customers() {
  Table t;
  t.id = "tbl-customers";
  t.name = "customers";
  t.schema = "sales";
  Column id = col("id", "bigint", false);
  id.auto_increment = true;
  id.identity_seed = 100;
  id.identity_increment = 5;
  Column name = col("full_name", "varchar(100)", false);
  name.comment = "Müşteri's name";
  t.columns = {id,
               name,
               with_default(col("note", "varchar(200)", true), "'it''s'"),
               with_default(col("path", "varchar(100)", true), "'C:\\dir\\'"),
               with_default(col("created_at", "datetime", true), "now"),
               with_default(col("updated_at", "datetime(6)", true), "NOW"),
               with_default(col("active", "bool", false), "true")};
  t.primary_key = PrimaryKey{std::nullopt, {"id"}, std::nullopt};
  t.indexes = {Index{"ix-name", std::nullopt, {"full_name"}, true, std::nullopt, {}, std::nullopt, {}, std::nullopt}};
  t.check_constraints = {CheckConstraint{"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9", std::nullopt, "full_name <> ''"}};
  t.comment = "Müşteri\nlistesi";
  return t;
}

// customer_id is bigint to match customers.id, which the foreign key refers to by table and column
// name. The expression of total and the filter of ix_positive_qty hold column names as plain text,
// so renaming qty or price means editing those strings too.
Table order_items() {
  Table t;
  t.id = "tbl-order-items";
  t.name = "order_items";
  t.schema = "sales";
  Column id = col("id", "int", false);
  id.auto_increment = true;
  id.identity_always = true;
  Column total = col("total", "decimal(12,2)", true);
  total.generated_expression = "qty * price";
  total.generated_stored = true;
  t.columns = {id, col("customer_id", "bigint", false), with_default(col("qty", "int", false), "1"),
               col("price", "decimal(10,2)", true), total};
  t.primary_key = PrimaryKey{std::nullopt, {"id"}, std::nullopt};
  t.foreign_keys = {ForeignKey{"fk-customer", std::nullopt, {"customer_id"}, "customers", {"id"}, "cascade",
                               "restrict", false}};
  t.indexes = {
      Index{"ix-customer", std::nullopt, {"customer_id", "qty"}, false, std::string("BTREE"), {}, std::nullopt,
            {"qty"}, std::nullopt},
      Index{"ix-positive", std::string("ix_positive_qty"), {"qty"}, false, std::nullopt, {"price"},
            std::string("qty > 0"), {}, std::nullopt},
  };
  return t;
}

// The table name has 32 characters and each column 28, so an index name joined from all three
// needs at least 88 and passes PostgreSQL's 63 bytes. The primary key is named explicitly and so
// stays short.
Table shipments() {
  Table t;
  t.id = "tbl-shipments";
  t.name = "shipment_tracking_events_archive";
  t.schema = "sales";
  t.columns = {col("carrier_reference_identifier", "varchar(40)", false),
               col("event_recorded_timestamp_utc", "timestamp(3)", false)};
  t.primary_key = PrimaryKey{std::string("pk_shipments"), {"carrier_reference_identifier"}, false};
  t.indexes = {Index{"ix-long", std::nullopt, {"carrier_reference_identifier", "event_recorded_timestamp_utc"}, false,
                     std::nullopt, {}, std::nullopt, {}, true}};
  t.without_rowid = true;
  return t;
}

}  // namespace

Schema fixture_schema() {
  Schema s;
  s.id = "fixture";
  s.name = "fixture";
  s.dialect = "postgres";
  s.tables = {customers(), order_items(), shipments()};
  s.db_schemas = {"sales"};
  return s;
}

std::string fixture_ddl_script(const DialectRules& rules) {
  const Schema s = fixture_schema();
  std::string out;
  auto add = [&](const std::string& title, const std::string& text) { out += "-- " + title + "\n" + text + "\n\n"; };
  const bool inline_fks = !rules.supports_add_foreign_key();
  for (const Table& t : s.tables) {
    // The flags are, in order: if-not-exists, strict, inline foreign keys.
    add("create_table_statement " + t.name, create_table_statement(rules, t, s.naming, {false, false, inline_fks}));
    add("create_table_statement if-not-exists, strict " + t.name,
        create_table_statement(rules, t, s.naming, {true, true, true}));
    for (const Index& ix : t.indexes) {
      add("create_index_statement " + ix.id, create_index_statement(rules, t, ix, s.naming, false));
      add("create_index_statement if-not-exists " + ix.id, create_index_statement(rules, t, ix, s.naming, true));
      // Dropping takes a finished name, so it is derived with the same naming options and rules
      // that creation uses.
      add("drop_index_statement " + ix.id,
          drop_index_statement(rules, t, index_constraint_name(t.name, ix, s.naming, rules)));
    }
    for (const ForeignKey& fk : t.foreign_keys) {
      add("foreign_key_clause " + fk.id, foreign_key_clause(rules, t, fk, s.naming));
      add("alter_add_statement " + fk.id, alter_add_statement(rules, t, fk, s.naming));
      add("drop_constraint_statement " + fk.id,
          drop_constraint_statement(rules, t, fk_constraint_name(t.name, fk, s.naming, rules)));
    }
    add("drop_table_statement " + t.name, drop_table_statement(rules, t));
  }
  return out;
}

std::vector<std::string> fixture_create_statements(const DialectRules& rules) {
  const Schema s = fixture_schema();
  std::vector<std::string> out;
  const bool inline_fks = !rules.supports_add_foreign_key();
  for (const Table& t : s.tables) out.push_back(create_table_statement(rules, t, s.naming, {false, false, inline_fks}));
  // A unique index without included columns or filter is skipped, because CREATE TABLE already
  // writes it as a constraint. Here that leaves out ix-name and keeps ix-customer, ix-positive and
  // ix-long: seven statements with a separate foreign key, six with it inline.
  for (const Table& t : s.tables)
    for (const Index& ix : t.indexes)
      if (!ix.unique || !ix.include.empty() || ix.filter) out.push_back(create_index_statement(rules, t, ix, s.naming, false));
  if (!inline_fks)
    for (const Table& t : s.tables)
      for (const ForeignKey& fk : t.foreign_keys) out.push_back(alter_add_statement(rules, t, fk, s.naming));
  return out;
}

std::string fixture_create_script(const DialectRules& rules) {
  std::string script;
  for (const auto& s : fixture_create_statements(rules)) script += s + "\n";
  return script;
}

}  // namespace dv::test
