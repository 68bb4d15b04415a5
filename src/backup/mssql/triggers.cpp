/*
 * Turns the catalog rows of table triggers into script texts that recreate them. The reader runs
 * one query and hands its rows to the builder, which takes cells by position, so the column order
 * of the SELECT and the row indexes must change together. Any trigger that cannot be reproduced in
 * full fails the whole list instead of being left out.
 */
#include <fmt/format.h>

#include "backup/mssql/cell_integers.h"
#include "backup/mssql/constraints.h"
#include "backup/mssql/modules.h"
#include "backup/mssql/names.h"
#include "core/text/ascii.h"
#include "db/quoting/quoting.h"

namespace dv::backup {

namespace {

using Fail = dv::Unexpected<std::string>;

}  // namespace

dv::Expected<std::vector<std::string>> build_mssql_trigger_scripts(const std::vector<dv::db::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    // Class 1 is a trigger on an object. The query sorts by class, so a database-level trigger
    // (class 0) is met before any script has been built.
    if (row.empty() || cell_to_i64(row[0]) != 1)
      return Fail{std::string("Veritabanı düzeyindeki DDL trigger'ları S1 tarafından henüz desteklenmiyor; eksik "
                              "yedeği önlemek için işlem durduruldu.")};
    const std::string* schema = text_at(row, 1);
    const std::string* table = text_at(row, 2);
    const std::string* name = text_at(row, 3);
    // The LEFT JOINs keep triggers whose parent is not in sys.tables, such as those on a view.
    // Their schema and table are NULL and they stop the run here; an inner join would drop them
    // unnoticed.
    if (!schema || !table || !name) return Fail{std::string("MSSQL trigger metaverisi eksik.")};
    const std::string* definition = text_at(row, 4);
    if (!definition)
      return Fail{fmt::format(
          "{}.{} trigger'ı ({}) şifreli veya tanımı okunamıyor; eksik yedeği önlemek için işlem durduruldu.", *schema,
          *table, *name)};
    std::string upper = *definition;
    for (char& c : upper) c = dv::text::ascii_upper(c);
    if (flag_at(row, 6) && upper.find("NOT FOR REPLICATION") == std::string::npos)
      return Fail{fmt::format("{}.{} trigger'ında NOT FOR REPLICATION tanımı alınamadı.", *schema, *name)};
    std::string text = definition_with_options(flag_at(row, 7), flag_at(row, 8), *definition);
    // GO ends the batch first, because everything after CREATE TRIGGER in the same batch would
    // belong to the trigger's body.
    if (flag_at(row, 5))
      text +=
          fmt::format("\nGO\nDISABLE TRIGGER {} ON {}", db::quote_identifier_by_family(db::ServerFlavour::Mssql, *name),
                      quote_mssql_qualified(*schema, *table));
    out.push_back(std::move(text));
  }
  return out;
}

dv::Expected<std::vector<std::string>> read_mssql_trigger_scripts(const MssqlCatalog& catalog) {
  auto r = catalog.query(fmt::format(
      "SELECT tr.parent_class, s.name, t.name, tr.name, m.definition, tr.is_disabled, tr.is_not_for_replication, "
      "m.uses_ansi_nulls, m.uses_quoted_identifier FROM {0}.sys.triggers tr LEFT JOIN {0}.sys.tables t ON "
      "t.object_id = tr.parent_id LEFT JOIN {0}.sys.schemas s ON s.schema_id = t.schema_id LEFT JOIN "
      "{0}.sys.sql_modules m ON m.object_id = tr.object_id WHERE tr.is_ms_shipped = 0 ORDER BY tr.parent_class, "
      "s.name, t.name, tr.name",
      catalog.qualifier()));
  if (!r) return Fail{"MSSQL trigger metaverisi alınamadı: " + r.error().message()};
  return build_mssql_trigger_scripts(r->rows);
}

}  // namespace dv::backup
