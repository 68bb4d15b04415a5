/*
 * Builds the SQL text for identity columns and runs none of it. The table name is spliced in as
 * given, so the caller quotes it; column names arrive bare and are quoted here.
 */
#include "export/transfer/identity_steps.h"

#include "db/quoting/quoting.h"

namespace dv::export_ {

using dv::db::ServerFlavour;

std::vector<std::string> identity_columns(const dv::db::TableDef& def) {
  std::vector<std::string> out;
  for (const auto& c : def.columns) {
    if (c.auto_increment) out.push_back(c.name);
  }
  return out;
}

std::string identity_insert_statement(const std::string& qualified_table, bool on) {
  return "SET IDENTITY_INSERT " + qualified_table + (on ? " ON" : " OFF");
}

// The sequence lookup takes both names as string literals, while MAX needs the column as an
// identifier. With a maximum of 42 the next id is 43; for an empty table HAVING drops the only
// row, so setval never sees NULL.
std::string postgres_sequence_resync(const std::string& qualified_table, const std::string& column) {
  const std::string col = dv::db::quote_identifier_by_family(ServerFlavour::Postgresql, column);
  return "SELECT setval(pg_get_serial_sequence(" +
         dv::db::quote_literal_doubled(ServerFlavour::Postgresql, qualified_table) + ", " +
         dv::db::quote_literal_doubled(ServerFlavour::Postgresql, column) + "), MAX(" + col + ")) FROM " +
         qualified_table + " HAVING MAX(" + col + ") IS NOT NULL";
}

std::string firebird_identity_restart(const std::string& qualified_table, const std::string& column,
                                      std::int64_t maximum) {
  return "ALTER TABLE " + qualified_table + " ALTER COLUMN " +
         dv::db::quote_identifier_by_family(ServerFlavour::Firebird, column) + " RESTART WITH " +
         std::to_string(maximum);
}

}  // namespace dv::export_
