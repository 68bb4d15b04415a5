// The trigger explorer's statements by family, and the SQL Server templates
// to the byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema_core/trigger_recipes/mssql_templates.h"
#include "schema_core/trigger_recipes/trigger_ddl.h"

namespace dv::schema_core::trigger_recipes {
namespace {

using dv::db::ServerFlavour;
using F = ServerFlavour;

// Folds both outcomes into one string, so that a table of cases can hold statements and refusals
// side by side; the ERR prefix keeps an error from passing as a statement.
std::string text_or_error(const dv::Expected<std::string>& r) { return r ? *r : "ERR " + r.error(); }

// The fields not set here keep their defaults. The bare SQL Server case below shows them: AFTER,
// INSERT and an empty body.
TriggerSpec named(std::string name, std::string table) {
  TriggerSpec s;
  s.name = std::move(name);
  s.table = std::move(table);
  return s;
}

// The expected texts are compared whole, so a changed blank, line break or Turkish letter in a
// template fails here. None of them ends in a newline.
TEST(MssqlTriggerTemplate, TheFourTexts) {
  EXPECT_EQ(text_or_error(mssql_trigger_template("set_based_audit", "orders")),
            "CREATE TRIGGER [trg_orders_audit_set] ON [orders] AFTER INSERT, UPDATE, DELETE AS\n"
            "BEGIN\n"
            "  SET NOCOUNT ON;\n"
            "  -- inserted/deleted sanal tabloları set tabanlı karşılaştırma için kullanılır.\n"
            "  INSERT INTO dbo._audit (tablo, olay, satir_pk, eski_json, yeni_json)\n"
            "  SELECT 'orders', CASE WHEN d.id IS NULL THEN 'insert' WHEN i.id IS NULL THEN 'delete' ELSE 'update' END,\n"
            "         COALESCE(i.id, d.id),\n"
            "         (SELECT d.* FOR JSON PATH, WITHOUT_ARRAY_WRAPPER),\n"
            "         (SELECT i.* FOR JSON PATH, WITHOUT_ARRAY_WRAPPER)\n"
            "  FROM inserted i FULL OUTER JOIN deleted d ON i.id = d.id;\n"
            "END");
  // A dollar sign is accepted in a table name. The name goes in twice: inside the trigger's own
  // name, trg_a$b_soft_delete, and bracketed as the target table.
  EXPECT_EQ(text_or_error(mssql_trigger_template("instead_of_soft_delete", "a$b")),
            "CREATE TRIGGER [trg_a$b_soft_delete] ON [a$b] INSTEAD OF DELETE AS\n"
            "BEGIN\n"
            "  SET NOCOUNT ON;\n"
            "  UPDATE t SET silindi = 1, silinme_zamani = SYSUTCDATETIME()\n"
            "  FROM [a$b] t JOIN deleted d ON t.id = d.id;\n"
            "END");
  // This template and the next consist of SQL comments alone, so running them creates no trigger.
  EXPECT_EQ(text_or_error(mssql_trigger_template("bulk_warning", "orders")),
            "-- UYARI: BULK INSERT ... WITH (FIRE_TRIGGERS) kullanılmazsa [orders] üzerindeki trigger'lar çalışmaz.\n"
            "-- Toplu yükleme sonrası audit/outbox için FIRE_TRIGGERS açık olmalıdır.");
  EXPECT_EQ(text_or_error(mssql_trigger_template("alternatives", "T1")),
            "-- [T1] için trigger alternatifleri:\n"
            "-- 1) Temporal (system-versioned) tablo: geçmişi motor yönetir.\n"
            "-- 2) Change Tracking: yalnızca değişen anahtarları izler.\n"
            "-- 3) CDC: tam değişiklik akışı, ek altyapı gerektirir.");
}

// The row with both a bad key and a bad table, nope and my table, reports the table. Keys are
// matched with their case, so Bulk_Warning is unknown although bulk_warning exists.
TEST(MssqlTriggerTemplate, TheTableIsCheckedBeforeTheKey) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"Bulk_Warning", "orders", "ERR Bilinmeyen MSSQL şablonu: Bulk_Warning"},
      {"nope", "my table", "ERR Güvensiz identifier: my table"},
      {"bulk_warning", "", "ERR Güvensiz identifier: "},
      {"alternatives", "dbo.orders", "ERR Güvensiz identifier: dbo.orders"},
      {"alternatives", "sipariş", "ERR Güvensiz identifier: sipariş"},
      {"alternatives", "a]b", "ERR Güvensiz identifier: a]b"},
  };
  for (const auto& [recipe, table, want] : cases)
    EXPECT_EQ(text_or_error(mssql_trigger_template(recipe, table)), want) << recipe << " " << table;
}

// An empty name is reported before the family is looked at, so Firebird gives that error first and
// its own refusal only for a usable name. On PostgreSQL the bad name t-1 wins over the missing
// table.
TEST(DropTriggerStatement, ByFamilyInCheckOrder) {
  // Fields are family, trigger name, table and expected text. Names are trimmed, and a dotted name
  // such as sales.trg_a is quoted as one identifier. The table matters on PostgreSQL alone among
  // these rows: SQLite takes x y without complaint.
  const std::vector<std::tuple<F, std::string, std::string, std::string>> cases = {
      {F::Mariadb, " trg_a ", "", "DROP TRIGGER IF EXISTS `trg_a`"},
      {F::Mysql, "sales.trg_a", "", "DROP TRIGGER IF EXISTS `sales.trg_a`"},
      {F::Sqlite, "t", "x y", "DROP TRIGGER IF EXISTS \"t\""},
      {F::Mssql, "t", "", "DROP TRIGGER IF EXISTS [t]"},
      {F::Postgresql, "t", " orders ", "DROP TRIGGER IF EXISTS \"t\" ON \"orders\""},
      {F::Postgresql, "t", " ", "ERR DROP TRIGGER için hedef tablo adı gerekir"},
      {F::Postgresql, "t", "a-b", "ERR Geçersiz tablo adı: a-b"},
      {F::Postgresql, "t-1", "", "ERR Geçersiz trigger adı: t-1"},
      {F::Mysql, "trg-a", "", "ERR Geçersiz trigger adı: trg-a"},
      {F::Mysql, "\t\n", "", "ERR Trigger adı boş olamaz"},
      {F::Firebird, "t", "", "ERR Firebird trigger silme henüz desteklenmiyor"},
      {F::Firebird, "", "", "ERR Trigger adı boş olamaz"},
  };
  for (const auto& [family, name, table, want] : cases)
    EXPECT_EQ(text_or_error(drop_trigger_statement(family, name, table)), want) << name;
}

// The rows fix the order of the checks: blank name, blank table, malformed name, malformed table,
// and then what the family asks for. So a-b with a blank table reports the table, while a-b with
// c-d reports the name.
TEST(TriggerDdlText, ByFamilyInCheckOrder) {
  TriggerSpec full = named("trg_a", "orders");
  full.timing = TriggerTiming::Before;
  full.event = TriggerEvent::Update;
  full.body = "BEGIN SET NEW.x = 1; END";
  const TriggerSpec bare = named("n", "t");
  // Blank lines around the body are trimmed away, and or_replace leaves no trace in the statement
  // expected for MariaDB.
  TriggerSpec padded = full;
  padded.body = "\n\n  BEGIN END \n\n";
  padded.or_replace = true;
  // PostgreSQL wants an EXECUTE clause as its body; the empty body of bare is refused with a
  // message of its own.
  TriggerSpec pg = full;
  pg.body = "EXECUTE FUNCTION f()";
  pg.event = TriggerEvent::Delete;
  // An empty body is refused on MySQL and SQLite but accepted on SQL Server, where the generator
  // adds its own BEGIN and END. That is why the body of full, which brings its own pair, ends up
  // nested.
  const std::vector<std::tuple<F, TriggerSpec, std::string>> cases = {
      {F::Mysql, full, "CREATE TRIGGER `trg_a` BEFORE UPDATE ON `orders` FOR EACH ROW\nBEGIN SET NEW.x = 1; END"},
      {F::Mariadb, padded, "CREATE TRIGGER `trg_a` BEFORE UPDATE ON `orders` FOR EACH ROW\nBEGIN END"},
      {F::Sqlite, bare, "ERR Trigger gövdesi boş olamaz"},
      {F::Mysql, bare, "ERR Trigger gövdesi boş olamaz"},
      {F::Mssql, bare, "CREATE TRIGGER [n] ON [t] AFTER INSERT AS\nBEGIN\nEND"},
      {F::Mssql, full, "CREATE TRIGGER [trg_a] ON [orders] AFTER UPDATE AS\nBEGIN\nBEGIN SET NEW.x = 1; END\nEND"},
      {F::Postgresql, pg, "CREATE TRIGGER \"trg_a\" BEFORE DELETE ON \"orders\" FOR EACH ROW\nEXECUTE FUNCTION f()"},
      {F::Postgresql, bare, "ERR PostgreSQL trigger'ı için EXECUTE ifadesi gerekir"},
      {F::Firebird, full, "ERR Firebird trigger DDL'i henüz desteklenmiyor"},
      {F::Firebird, named("", "t"), "ERR Trigger adı boş olamaz"},
      {F::Mysql, named("a-b", " "), "ERR Hedef tablo adı boş olamaz"},
      {F::Mysql, named("a-b", "c-d"), "ERR Geçersiz trigger adı: a-b"},
      {F::Mysql, named(" ab ", "c d"), "ERR Geçersiz tablo adı: c d"},
  };
  for (const auto& [family, spec, want] : cases)
    EXPECT_EQ(text_or_error(trigger_ddl_text(family, spec)), want) << spec.name << "/" << spec.table;
  // SQL Server has no BEFORE triggers, and the requested timing does not reach the text: BEFORE
  // and AFTER give the same statement.
  TriggerSpec after = full;
  after.timing = TriggerTiming::After;
  EXPECT_EQ(text_or_error(trigger_ddl_text(F::Mssql, after)), text_or_error(trigger_ddl_text(F::Mssql, full)));
}

}  // namespace
}  // namespace dv::schema_core::trigger_recipes
