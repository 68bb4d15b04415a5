// Short builders for the designs of the schema tests: the one set of them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "schema_core/model/model.h"

namespace dv::schema_core::testing {

// The id comes from the name alone, so the id columns of two tables both get c_id: it tells
// columns apart within a table, not within a design.
inline Column col(std::string name, std::string type, bool nullable = false) {
  Column c;
  // Must come before the move, which may leave the name empty.
  c.id = "c_" + name;
  c.name = std::move(name);
  c.data_type = std::move(type);
  c.nullable = nullable;
  return c;
}

// Marks the column only; the key comes from tbl(), whose default names a column called id.
inline Column identity(std::string name, std::string type = "int64") {
  Column c = col(std::move(name), std::move(type));
  c.auto_increment = true;
  return c;
}

// The key's names are not checked against COLS: a table without an id column must pass its own
// key, or {} for none.
inline Table tbl(std::string name, std::vector<Column> cols, std::vector<std::string> pk = {"id"}) {
  Table t;
  t.id = "t_" + name;
  t.name = std::move(name);
  t.columns = std::move(cols);
  if (!pk.empty()) t.primary_key = PrimaryKey{std::nullopt, std::move(pk), std::nullopt};
  return t;
}

// COLS and REF_COLS pair up by position. The constraint's name stays unset; a test that needs one
// sets it on the result.
inline ForeignKey fk(std::string id, std::vector<std::string> cols, std::string ref_table,
                     std::vector<std::string> ref_cols, std::optional<std::string> on_delete = std::nullopt,
                     std::optional<std::string> on_update = std::nullopt) {
  ForeignKey k;
  k.id = std::move(id);
  k.columns = std::move(cols);
  k.ref_table = std::move(ref_table);
  k.ref_columns = std::move(ref_cols);
  k.on_delete = std::move(on_delete);
  k.on_update = std::move(on_update);
  return k;
}

// An index without a name gets the id i_, so two such indexes in one table share it.
inline Index idx(std::optional<std::string> name, std::vector<std::string> cols, bool unique = false) {
  Index ix;
  ix.id = "i_" + name.value_or("");
  ix.name = std::move(name);
  ix.columns = std::move(cols);
  ix.unique = unique;
  return ix;
}

// The id and name are fixed, so designs built here differ just by dialect and tables.
inline Schema design(std::string dialect, std::vector<Table> tables) {
  Schema s;
  s.id = "s";
  s.name = "design";
  s.dialect = std::move(dialect);
  s.tables = std::move(tables);
  return s;
}

// customers and orders, the orders keyed to their customer (CASCADE) and
// indexed by it: a small design that applies on every dialect.
inline Schema customers_orders(std::string dialect) {
  Table orders = tbl("orders", {identity("id"), col("customer_id", "int64")});
  orders.foreign_keys.push_back(fk("fk1", {"customer_id"}, "customers", {"id"}, "CASCADE"));
  orders.indexes.push_back(idx("ix_orders_customer", {"customer_id"}));
  return design(std::move(dialect), {tbl("customers", {identity("id"), col("email", "string(100)")}), orders});
}

}  // namespace dv::schema_core::testing
