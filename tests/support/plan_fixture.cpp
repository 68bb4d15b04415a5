/*
 * Builds one design of five tables that puts several demands on a DDL plan: comment text to
 * escape, a cascade, and keys that no plain creation order can satisfy. Beyond the dialect itself,
 * only the list of database schemas differs between dialects.
 */
#include "plan_fixture.h"

#include "support/design_builders.h"

namespace dv::test {

using namespace dv::schema_core;
using namespace dv::schema_core::testing;

Schema plan_fixture_schema(const std::string& dialect) {
  Table customers = tbl("customers", {identity("id"), col("email", "varchar(200)")});
  customers.schema = "sales";
  // The apostrophe has to be escaped in SQL text, and ü and ş are outside ASCII.
  customers.comment = "Müşteri's list";
  customers.columns[1].comment = "e-posta";
  customers.indexes = {idx("ux_customers_email", {"email"}, true)};

  Table orders = tbl("orders", {identity("id"), col("customer_id", "int64"), col("placed_at", "datetime")});
  orders.schema = "sales";
  orders.foreign_keys = {fk("fk-orders-customer", {"customer_id"}, "customers", {"id"}, "CASCADE")};
  orders.foreign_keys[0].name = "fk_orders_customer";
  orders.indexes = {idx("ix_orders_placed", {"placed_at"})};

  // One key per table: two would make it a junction table to the checker.
  Table employees = tbl("employees", {col("id", "int32"), col("dept_id", "int32", true)});
  employees.foreign_keys = {fk("fk-employees-dept", {"dept_id"}, "departments", {"id"})};
  employees.comment = "";
  // Closes a cycle: employees.dept_id points here and head_id points back, so whichever table is
  // made first has a key to one that does not exist yet.
  Table departments = tbl("departments", {col("id", "int32"), col("head_id", "int32", true)});
  departments.foreign_keys = {fk("fk-departments-head", {"head_id"}, "employees", {"id"})};

  Table categories = tbl("categories", {col("id", "int32"), col("parent_id", "int32", true)});
  categories.foreign_keys = {fk("fk-categories-parent", {"parent_id"}, "categories", {"id"})};

  Schema s = design(dialect, {customers, orders, employees, departments, categories});
  // customers and orders name sales on every dialect; for SQLite just this list is left out.
  if (dialect != "sqlite") s.db_schemas = {"sales"};
  return s;
}

}  // namespace dv::test
