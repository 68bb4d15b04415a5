// timestamps, archive_deleted and immutable_record.
#include <array>

#include "core/text/ascii.h"
#include "core/text/join.h"
#include "db/quoting/quoting.h"
#include "schema_core/trigger_recipes/header.h"
#include "schema_core/trigger_recipes/recipe_bodies.h"

namespace dv::schema_core::trigger_recipes {

// On insert the creation stamps are filled in where they are NULL, so values given by the
// application survive, while the update stamps are set regardless. An update leaves the creation
// stamps alone.
BodyResult timestamps_body(const RecipeRequest& r) {
  struct Stamp {
    std::string name;
    std::string_view type;
    std::string quoted;
  };
  // The order must match the structured binding below, which names the entries by position.
  std::array<Stamp, 4> stamps{{{r.created_at.value_or("created_at"), "DATETIME", {}},
                               {r.updated_at.value_or("updated_at"), "DATETIME", {}},
                               {r.created_by.value_or("created_by"), "VARCHAR(128)", {}},
                               {r.updated_by.value_or("updated_by"), "VARCHAR(128)", {}}}};
  // All four names go into the triggers, so each is checked even when no column is to be added.
  for (Stamp& s : stamps) {
    auto q = backtick_quote_checked(s.name);
    if (!q) return dv::unexpected(std::move(q).error());
    s.quoted = std::move(*q);
  }
  const auto& [created_at, updated_at, created_by, updated_by] = stamps;

  RecipeBody out;
  out.trigger_table = r.table;
  if (r.create_support_objects) {
    // Read without a test: the table must already be safe when this function is called.
    const std::string table = *backtick_quote_checked(r.table);
    for (const Stamp& s : stamps) {
      bool present = false;
      // Letter case is ignored because MySQL column names ignore it: with CREATED_AT in the list,
      // adding created_at would fail as a duplicate.
      for (const auto& c : r.columns) present = present || dv::text::ascii_iequals(c.name, s.name);
      if (present) continue;
      // Added as nullable, so rows that already exist get no invented stamp.
      out.support.push_back({"alter_table", r.table,
                             "ALTER TABLE " + table + " ADD COLUMN " + s.quoted + " " + std::string(s.type) + " NULL;"});
    }
  }
  // BEFORE triggers are needed, as NEW can no longer be changed once the row is written. COALESCE
  // takes the session's @app_user and falls back to USER() when it is unset.
  out.triggers.push_back(
      {Timing::Before, Event::Insert,
       "  IF NEW." + created_at.quoted + " IS NULL THEN SET NEW." + created_at.quoted + " = NOW(); END IF;\n" +
           "  IF NEW." + created_by.quoted + " IS NULL THEN SET NEW." + created_by.quoted +
           " = COALESCE(@app_user, USER()); END IF;\n" + "  SET NEW." + updated_at.quoted + " = NOW();\n" +
           "  SET NEW." + updated_by.quoted + " = COALESCE(@app_user, USER());"});
  out.triggers.push_back({Timing::Before, Event::Update,
                          "  SET NEW." + updated_at.quoted + " = NOW();\n  SET NEW." + updated_by.quoted +
                              " = COALESCE(@app_user, USER());"});
  out.warnings.push_back(
      "Bağlantı havuzunda @app_user her fiziksel bağlantıda uygulama tarafından ayarlanmalıdır; aksi halde USER() "
      "kullanılır.");
  if (r.create_support_objects)
    out.warnings.push_back("Eksik zaman/kullanıcı sütunları ALTER TABLE ile eklendi; üretimde önce yedek alın.");
  return out;
}

// Copies each deleted row into the archive table through an AFTER DELETE trigger, which reads the
// values from OLD.
BodyResult archive_deleted_body(const RecipeRequest& r) {
  const std::string table = *backtick_quote_checked(r.table);
  // For table orders the default is orders_archive. The finished name is checked, whether given or
  // derived.
  const std::string archive_name = r.archive_table.value_or(r.table + "_archive");
  auto archive = backtick_quote_checked(archive_name);
  if (!archive) return dv::unexpected(std::move(archive).error());
  if (r.columns.empty()) return dv::unexpected(std::string("Arşiv tarifi için tablo sütunları gerekir."));

  RecipeBody out;
  out.trigger_table = r.table;
  // The order matters: the empty copy of the table must exist before archived_at can be added to
  // it.
  if (r.create_support_objects) {
    // Columns only: a copied key would refuse a key deleted a second time.
    out.support.push_back({"create_table", archive_name,
                           "CREATE TABLE IF NOT EXISTS " + *archive + " AS SELECT * FROM " + table + " WHERE 1 = 0"});
    // The default fills this column, since the trigger's INSERT does not mention it.
    out.support.push_back({"alter_table", archive_name,
                           "ALTER TABLE " + *archive +
                               " ADD COLUMN archived_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"});
  }
  // Two lists in step, so that each name meets its own value. The value is built first because the
  // quoted name is moved away afterwards.
  std::vector<std::string> names, values;
  for (const auto& c : r.columns) {
    auto q = backtick_quote_checked(c.name);
    if (!q) return dv::unexpected(std::move(q).error());
    values.push_back("OLD." + *q);
    names.push_back(std::move(*q));
  }
  // Columns id and ad give (`id`, `ad`) VALUES (OLD.`id`, OLD.`ad`). The names are spelled out
  // because the archive has one column more than the source, and a bare VALUES list would not
  // match its count.
  out.triggers.push_back({Timing::After, Event::Delete,
                          "  INSERT INTO " + *archive + " (" + dv::text::join_texts(names, ", ") + ") VALUES (" +
                              dv::text::join_texts(values, ", ") + ");"});
  out.warnings.push_back("Arşiv tablosu " + archive_name + " büyüyebilir; saklama süresi/partisyon planı uygulayın.");
  return out;
}

// Tests the stored value, not the new one: a row may still be changed into a locked state, but
// from then on it is refused. A NULL in the lock column matches no value and leaves the row open.
BodyResult immutable_record_body(const RecipeRequest& r) {
  if (is_missing(r.lock_column)) return dv::unexpected(required_text("Tarif 4 için kilit sütunu"));
  auto lock = backtick_quote_checked(*r.lock_column);
  if (!lock) return dv::unexpected(std::move(lock).error());
  // An empty list would produce IN (), which MySQL does not accept.
  if (r.lock_values.empty()) return dv::unexpected(std::string("Tarif 4 için en az bir kilitli değer girin."));
  std::vector<std::string> values;
  // The values are data, not names, so they become string literals instead of passing the
  // identifier check.
  for (const auto& v : r.lock_values) values.push_back(db::quote_literal_doubled(db::ServerFlavour::Mysql, v));
  const std::string body = "  IF OLD." + *lock + " IN (" + dv::text::join_texts(values, ", ") +
                           ") THEN\n    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kayıt kilitli: değiştirilemez "
                           "veya silinemez';\n  END IF;";
  RecipeBody out;
  out.trigger_table = r.table;
  // One body serves both events because OLD exists for update and delete alike.
  out.triggers.push_back({Timing::Before, Event::Update, body});
  out.triggers.push_back({Timing::Before, Event::Delete, body});
  out.warnings.push_back("SIGNAL MariaDB 10.2+ ve MySQL 5.5+ gerektirir.");
  return out;
}

}  // namespace dv::schema_core::trigger_recipes
