// numbering, outbox and normalize.
#include "core/text/ascii.h"
#include "core/text/join.h"
#include "db/quoting/quoting.h"
#include "schema_core/trigger_recipes/header.h"
#include "schema_core/trigger_recipes/recipe_bodies.h"

namespace dv::schema_core::trigger_recipes {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// Builds a BEFORE INSERT trigger that fills an empty number column from a counter table with one
// row per year. The first insert of a year stores LAST_INSERT_ID(1); later ones hit the primary
// key and store son_deger + 1 through LAST_INSERT_ID. That value belongs to the connection, so
// reading it back gives this insert's number even while others count. With the default prefix, the
// seventh row of a year gets FTR, the year and 000007. A number supplied by the writer is kept.
BodyResult numbering_body(const RecipeRequest& r) {
  if (is_missing(r.number_column)) return dv::unexpected(required_text("Numara sütunu"));
  const std::string prefix = r.number_prefix.value_or("FTR");
  const std::string counter_name = r.counter_table.value_or(r.table + "_counter");
  auto column = backtick_quote_checked(*r.number_column);
  if (!column) return dv::unexpected(std::move(column).error());
  // counter_name stays unquoted for the statement's object name, while the quoted form goes into
  // the SQL.
  auto counter = backtick_quote_checked(counter_name);
  if (!counter) return dv::unexpected(std::move(counter).error());
  if (contains(prefix, "'") || contains(prefix, ";"))
    return dv::unexpected(std::string("Numara ön eki güvenli değil."));

  RecipeBody out;
  out.trigger_table = r.table;
  // The trigger refers to the counter table either way. When support objects are not requested,
  // that table must already exist.
  if (r.create_support_objects) {
    out.support.push_back({"create_table", counter_name,
                           "CREATE TABLE IF NOT EXISTS " + *counter +
                               " (\n  yil INT NOT NULL,\n  son_deger BIGINT NOT NULL DEFAULT 0,\n  PRIMARY KEY "
                               "(yil)\n) ENGINE=InnoDB;"});
  }
  // LPAD cuts a longer value: a seventh digit widens the pad instead.
  out.triggers.push_back(
      {Timing::Before, Event::Insert,
       "  DECLARE v_yil INT;\n  DECLARE v_deger BIGINT;\n  IF NEW." + *column + " IS NULL OR NEW." + *column +
           " = '' THEN\n    SET v_yil = YEAR(NOW());\n    INSERT INTO " + *counter +
           " (yil, son_deger) VALUES (v_yil, LAST_INSERT_ID(1))\n      ON DUPLICATE KEY UPDATE son_deger = "
           "LAST_INSERT_ID(son_deger + 1);\n    SET v_deger = LAST_INSERT_ID();\n    SET NEW." +
           *column + " = CONCAT(" + db::quote_literal_doubled(db::ServerFlavour::Mysql, prefix) +
           ", '-', v_yil, '-', LPAD(v_deger, GREATEST(6, CHAR_LENGTH(v_deger)), '0'));\n  END IF;"});
  out.warnings.push_back("Sayaç `INSERT ... ON DUPLICATE KEY UPDATE` + LAST_INSERT_ID ile eşzamanlılık güvenlidir.");
  out.warnings.push_back("Yıl dönümünde sayaç yeni satır açar; eski yıl numaraları değişmez.");
  return out;
}

// Builds three AFTER triggers that copy each changed row as JSON into one outbox table. Running
// AFTER means the JSON holds the values as stored, including what BEFORE triggers changed.
BodyResult outbox_body(const RecipeRequest& r) {
  const std::string outbox_name = r.outbox_table.value_or("_outbox");
  auto outbox = backtick_quote_checked(outbox_name);
  if (!outbox) return dv::unexpected(std::move(outbox).error());
  // JSON_OBJECT needs its keys spelled out, so the columns must be known when the trigger is
  // generated. A column added to the table later is not in the JSON until the trigger is generated
  // again.
  if (r.columns.empty()) return dv::unexpected(std::string("Outbox tarifi için tablo sütunları gerekir."));
  std::vector<std::string> old_pairs, new_pairs;
  for (const auto& c : r.columns) {
    auto q = backtick_quote_checked(c.name);
    if (!q) return dv::unexpected(std::move(q).error());
    // The name is needed twice, as a string for the JSON key and as an identifier for the value:
    // column id gives 'id', OLD.`id`.
    const std::string key = db::quote_literal_doubled(db::ServerFlavour::Mysql, c.name);
    old_pairs.push_back(key + ", OLD." + *q);
    new_pairs.push_back(key + ", NEW." + *q);
  }
  const std::string old_json = "JSON_OBJECT(" + dv::text::join_texts(old_pairs, ", ") + ")";
  const std::string new_json = "JSON_OBJECT(" + dv::text::join_texts(new_pairs, ", ") + ")";

  RecipeBody out;
  out.trigger_table = r.table;
  // The index on (islendi, id) lets a consumer read the rows with islendi = 0 in id order without
  // scanning those already handled.
  if (r.create_support_objects) {
    out.support.push_back(
        {"create_table", outbox_name,
         "CREATE TABLE IF NOT EXISTS " + *outbox +
             " (\n  id BIGINT AUTO_INCREMENT PRIMARY KEY,\n  tablo VARCHAR(128) NOT NULL,\n  olay VARCHAR(16) NOT "
             "NULL,\n  satir_pk VARCHAR(255) NULL,\n  eski_json JSON NULL,\n  yeni_json JSON NULL,\n  olusturma "
             "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n  islendi TINYINT NOT NULL DEFAULT 0,\n  INDEX "
             "ix_outbox_bekleyen (islendi, id)\n) ENGINE=InnoDB;"});
  }
  // An INSERT trigger has no OLD row and a DELETE trigger no NEW row, and the server refuses a
  // trigger that names the absent one. That side is therefore the SQL word NULL.
  const struct {
    Event event;
    std::string_view word;
    std::string old_value, new_value;
  } events[] = {{Event::Insert, "insert", "NULL", new_json},
                {Event::Update, "update", old_json, new_json},
                {Event::Delete, "delete", old_json, "NULL"}};
  for (const auto& e : events) {
    out.triggers.push_back({Timing::After, e.event,
                            "  INSERT INTO " + *outbox + " (tablo, olay, eski_json, yeni_json) VALUES (" +
                                db::quote_literal_doubled(db::ServerFlavour::Mysql, r.table) + ", '" +
                                std::string(e.word) + "', " + e.old_value + ", " + e.new_value + ");"});
  }
  out.warnings.push_back(
      "Outbox tüketicisi `islendi = 0` satırlarını sırayla işlemeli ve işledikten sonra işaretlemelidir.");
  out.warnings.push_back("Büyük JSON yükü için satır boyutu ve saklama süresi planlanmalıdır.");
  return out;
}

// Builds BEFORE INSERT and BEFORE UPDATE triggers that trim the chosen columns and lower-case
// those with mail-like names. They have to be BEFORE triggers, since NEW cannot be assigned once
// the row is written.
BodyResult normalize_body(const RecipeRequest& r) {
  std::vector<std::string> targets = r.normalize_columns;
  // Columns are searched by name only when the request lists none. A listed column is taken
  // whatever its name.
  if (targets.empty()) {
    for (const auto& c : r.columns) {
      const std::string lower = dv::text::ascii_lower(c.name);
      if (contains(lower, "email") || contains(lower, "e_posta") || contains(lower, "eposta"))
        targets.push_back(c.name);
    }
  }
  if (targets.empty())
    return dv::unexpected(std::string("Normalize edilecek sütun bulunamadı; e-posta benzeri sütun yok."));
  std::vector<std::string> lines;
  for (const auto& t : targets) {
    auto q = backtick_quote_checked(t);
    if (!q) return dv::unexpected(std::move(q).error());
    const std::string lower = dv::text::ascii_lower(t);
    // "posta" covers both e_posta and eposta. A listed column such as full_name matches neither
    // word and is only trimmed, keeping its case. NULL stays NULL in both forms.
    const bool mail = contains(lower, "email") || contains(lower, "posta");
    lines.push_back("  SET NEW." + *q + " = " + (mail ? "LOWER(TRIM(NEW." + *q + "))" : "TRIM(NEW." + *q + ")") +
                    ";");
  }
  // One statement per target, shared by both events, so an update cannot bring back the spacing
  // that an insert removed.
  const std::string body = dv::text::join_texts(lines, "\n");
  RecipeBody out;
  out.trigger_table = r.table;
  out.triggers.push_back({Timing::Before, Event::Insert, body});
  out.triggers.push_back({Timing::Before, Event::Update, body});
  out.warnings.push_back(
      "Kural yalnızca trigger kurulduktan sonra yazılan satırlara uygulanır; mevcut veriyi UPDATE ile normalize "
      "edin.");
  out.warnings.push_back(
      "MariaDB 10.2+ generated column alternatifi daha hafiftir; uygulama yazımını değiştirebiliyorsanız onu tercih "
      "edin.");
  return out;
}

}  // namespace dv::schema_core::trigger_recipes
