/*
 * Assembles four fixed SQL Server texts around a checked table name: two triggers and two
 * comment-only notes. The public function quotes the table first, derives and quotes a trigger
 * name where the text needs one, and hands both to a helper that only joins strings.
 */
#include "schema_core/trigger_recipes/mssql_templates.h"

#include "schema_core/trigger_recipes/header.h"

namespace dv::schema_core::trigger_recipes {

namespace {

// The full join sets old and new rows side by side by id: a missing old row is an insert, a
// missing new row a delete, both present an update. An update that changes id from 1 to 2
// therefore logs a delete and an insert. The literal name goes between quotes as it is, so the
// caller must have checked it.
std::string set_based_audit(const std::string& name, const std::string& table, std::string_view literal_name) {
  return "CREATE TRIGGER " + name + " ON " + table +
         " AFTER INSERT, UPDATE, DELETE AS\n"
         "BEGIN\n"
         "  SET NOCOUNT ON;\n"
         "  -- inserted/deleted sanal tabloları set tabanlı karşılaştırma için kullanılır.\n"
         "  INSERT INTO dbo._audit (tablo, olay, satir_pk, eski_json, yeni_json)\n"
         "  SELECT '" +
         std::string(literal_name) +
         "', CASE WHEN d.id IS NULL THEN 'insert' WHEN i.id IS NULL THEN 'delete' ELSE 'update' END,\n"
         "         COALESCE(i.id, d.id),\n"
         "         (SELECT d.* FOR JSON PATH, WITHOUT_ARRAY_WRAPPER),\n"
         "         (SELECT i.* FOR JSON PATH, WITHOUT_ARRAY_WRAPPER)\n"
         "  FROM inserted i FULL OUTER JOIN deleted d ON i.id = d.id;\n"
         "END";
}

// The trigger replaces the delete, so the rows stay and are marked through a join on id.
std::string soft_delete(const std::string& name, const std::string& table) {
  return "CREATE TRIGGER " + name + " ON " + table +
         " INSTEAD OF DELETE AS\n"
         "BEGIN\n"
         "  SET NOCOUNT ON;\n"
         "  UPDATE t SET silindi = 1, silinme_zamani = SYSUTCDATETIME()\n"
         "  FROM " +
         table +
         " t JOIN deleted d ON t.id = d.id;\n"
         "END";
}

}  // namespace

dv::Expected<std::string> mssql_trigger_template(std::string_view recipe, std::string_view table) {
  auto t = bracket_quote_checked(table);
  if (!t) return t;
  const std::string plain(table);
  if (recipe == "set_based_audit") {
    // For table orders this gives [trg_orders_audit_set].
    auto n = bracket_quote_checked("trg_" + plain + "_audit_set");
    if (!n) return n;
    // The table passed the check above, so it holds no quote.
    return set_based_audit(*n, *t, plain);
  }
  if (recipe == "instead_of_soft_delete") {
    auto n = bracket_quote_checked("trg_" + plain + "_soft_delete");
    if (!n) return n;
    return soft_delete(*n, *t);
  }
  if (recipe == "bulk_warning") {
    return "-- UYARI: BULK INSERT ... WITH (FIRE_TRIGGERS) kullanılmazsa " + *t +
           " üzerindeki trigger'lar çalışmaz.\n"
           "-- Toplu yükleme sonrası audit/outbox için FIRE_TRIGGERS açık olmalıdır.";
  }
  if (recipe == "alternatives") {
    return "-- " + *t +
           " için trigger alternatifleri:\n"
           "-- 1) Temporal (system-versioned) tablo: geçmişi motor yönetir.\n"
           "-- 2) Change Tracking: yalnızca değişen anahtarları izler.\n"
           "-- 3) CDC: tam değişiklik akışı, ek altyapı gerektirir.";
  }
  return dv::unexpected("Bilinmeyen MSSQL şablonu: " + std::string(recipe));
}

}  // namespace dv::schema_core::trigger_recipes
