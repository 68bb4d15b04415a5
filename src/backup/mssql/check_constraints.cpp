/*
 * Reads the CHECK constraints of a database's user tables from the catalog and writes the ALTER
 * TABLE statements that recreate them, grouped by table. A constraint yields one statement, or two
 * when it is disabled.
 */
#include <fmt/format.h>

#include "backup/mssql/constraints.h"
#include "backup/mssql/names.h"
#include "db/quoting/quoting.h"

namespace dv::backup {

dv::Expected<std::vector<std::string>> build_mssql_check_constraints(const MssqlCatalog& catalog) {
  auto r = catalog.query(fmt::format(
      "SELECT s.name, t.name, cc.name, cc.definition, cc.is_not_trusted, cc.is_disabled, cc.is_not_for_replication "
      "FROM {0}.sys.check_constraints cc JOIN {0}.sys.tables t ON t.object_id = cc.parent_object_id JOIN "
      "{0}.sys.schemas s ON s.schema_id = t.schema_id WHERE t.is_ms_shipped = 0 ORDER BY t.object_id, cc.object_id",
      catalog.qualifier()));
  if (!r) return dv::unexpected("MSSQL CHECK constraint metaverisi alınamadı: " + r.error().message());
  std::vector<std::string> out;
  for (const auto& row : r->rows) {
    const std::string* schema = text_at(row, 0);
    const std::string* table = text_at(row, 1);
    const std::string* name = text_at(row, 2);
    const std::string* definition = text_at(row, 3);
    // One missing name or definition fails the whole build, so that no constraint is silently left
    // out.
    if (!schema || !table || !name || !definition)
      return dv::unexpected(std::string("MSSQL CHECK constraint metaverisi eksik."));
    // An untrusted constraint is added WITH NOCHECK, which skips the rows already in the table;
    // WITH CHECK would fail on a row that breaks it.
    const std::string target = quote_mssql_qualified(*schema, *table);
    const std::string n = db::quote_identifier_by_family(db::ServerFlavour::Mssql, *name);
    // The definition carries its own parentheses.
    out.push_back(fmt::format("ALTER TABLE {} {} ADD CONSTRAINT {} CHECK{} {};", target,
                              flag_at(row, 4) ? "WITH NOCHECK" : "WITH CHECK", n,
                              flag_at(row, 6) ? " NOT FOR REPLICATION" : "", *definition));
    // Has to follow the ADD, as it names a constraint that must already exist.
    if (flag_at(row, 5)) out.push_back(fmt::format("ALTER TABLE {} NOCHECK CONSTRAINT {};", target, n));
  }
  return out;
}

}  // namespace dv::backup
