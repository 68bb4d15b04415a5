// Short cell constructors and one-line texts of model records, so that a
// case table reads like the catalog rows and the model it expects.
#pragma once

#include <string>

#include "db/records.h"
#include "support/cell_text.h"
#include "schema_core/model/model.h"

namespace dv::schema_live::testing {

using namespace dv::test::cells;

// Model records are turned into short strings so that tests can compare whole lists with plain
// text. The summary overloads cover one record type each, and the list helpers at the end apply
// them in order, so a difference in sequence shows as well. Optional parts add text only when set,
// in a fixed order, which means an expected string also asserts that everything it leaves out is
// absent.
inline std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// "type [NOT NULL] [DEFAULT d] [flags]".
inline std::string summary(const schema_core::Column& c) {
  // Nullable is the silent case: a plain nullable column is just its type, such as "INTEGER". The
  // column's name is left out.
  std::string out = c.data_type + (c.nullable ? "" : " NOT NULL");
  if (c.default_value) out += " DEFAULT " + *c.default_value;
  if (c.unsigned_) out += " UNSIGNED";
  if (c.auto_increment) out += " AUTO";
  if (c.identity_always) out += " ALWAYS";
  if (c.identity_seed) out += " SEED " + std::to_string(*c.identity_seed);
  if (c.identity_increment) out += " BY " + std::to_string(*c.identity_increment);
  // STORED is written only along with an expression; the stored flag alone leaves no trace in the
  // text.
  if (c.generated_expression) out += " AS " + *c.generated_expression + (c.generated_stored ? " STORED" : "");
  if (c.raw_dialect) out += " [" + *c.raw_dialect + "]";
  if (c.charset) out += " CHARSET " + *c.charset;
  if (c.collation) out += " COLLATE " + *c.collation;
  if (c.comment) out += " COMMENT " + *c.comment;
  return out;
}

// "name(cols) [UNIQUE] [DESC d] [INCLUDE i] [WHERE f] [USING t] [CLUSTERED|NONCLUSTERED]".
inline std::string summary(const schema_core::Index& ix) {
  std::string out = ix.name.value_or("<none>") + "(" + joined(ix.columns) + ")";
  if (ix.unique) out += " UNIQUE";
  // Descending columns are listed again by name, so (a,b) with b descending reads "ix(a,b) DESC
  // b".
  if (!ix.descending.empty()) out += " DESC " + joined(ix.descending);
  if (!ix.include.empty()) out += " INCLUDE " + joined(ix.include);
  if (ix.filter) out += " WHERE " + *ix.filter;
  if (ix.index_type) out += " USING " + *ix.index_type;
  // Three states: unset writes nothing, while an explicit false writes NONCLUSTERED.
  if (ix.clustered) out += *ix.clustered ? " CLUSTERED" : " NONCLUSTERED";
  return out;
}

// "name(cols)->parent(cols) [ON DELETE a] [ON UPDATE a] [DEFERRABLE]".
inline std::string summary(const schema_core::ForeignKey& fk) {
  // A composite key reads "fk(a,b)->parent(x,y)"; columns pair up by position, so their order
  // matters in the expected text.
  std::string out = fk.name.value_or("<none>") + "(" + joined(fk.columns) + ")->" + fk.ref_table + "(" +
                    joined(fk.ref_columns) + ")";
  if (fk.on_delete) out += " ON DELETE " + *fk.on_delete;
  if (fk.on_update) out += " ON UPDATE " + *fk.on_update;
  if (fk.deferrable) out += " DEFERRABLE";
  return out;
}

// "name(cols) [CLUSTERED|NONCLUSTERED]", with the clustered state left out when the model does not
// hold one.
inline std::string summary(const schema_core::PrimaryKey& pk) {
  std::string out = pk.name.value_or("<none>") + "(" + joined(pk.columns) + ")";
  if (pk.clustered) out += *pk.clustered ? " CLUSTERED" : " NONCLUSTERED";
  return out;
}

// "name: expression", with the expression exactly as the model holds it.
inline std::string summary(const schema_core::CheckConstraint& ck) {
  return ck.name.value_or("<none>") + ": " + ck.expression;
}

// Works for any record type that has a summary overload, and keeps the order of the items.
template <class T>
std::vector<std::string> summaries(const std::vector<T>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(summary(i));
  return out;
}

// "name: summary" of each column.
inline std::vector<std::string> column_lines(const schema_core::Table& t) {
  // The name is added here because the column summary does not contain it: "id: INTEGER NOT NULL".
  std::vector<std::string> out;
  for (const auto& c : t.columns) out.push_back(c.name + ": " + summary(c));
  return out;
}

}  // namespace dv::schema_live::testing
