// cross_validation and derived_total.
#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "schema_core/trigger_recipes/header.h"
#include "schema_core/trigger_recipes/recipe_bodies.h"

namespace dv::schema_core::trigger_recipes {

bool is_missing(const OptText& value) { return !value || dv::text::trim_white_space(*value).empty(); }

std::string required_text(std::string_view label) { return std::string(label) + " zorunludur."; }

// Recomputes the sum from the child rows instead of adding a difference, and COALESCE turns the
// NULL sum of a parent without children into 0. Two keys serve a child that moves: from parent 3
// to parent 7 gives IN (3, 7), and both totals are renewed. Equal keys match one parent, and a
// NULL key matches none.
std::string derived_total_update_sql(const DerivedTotalNames& n, std::string_view first_key,
                                     std::string_view second_key) {
  return "  UPDATE " + n.table + " p SET " + n.total + " = (SELECT COALESCE(SUM(" + n.amount + "), 0) FROM " +
         n.child + " c WHERE c." + n.fk + " = p." + n.pk + ")\n  WHERE p." + n.pk + " IN (" + std::string(first_key) +
         ", " + std::string(second_key) + ");";
}

// The same check runs before insert and before update, so a failing row is refused before it is
// stored.
BodyResult cross_validation_body(const RecipeRequest& r) {
  if (is_missing(r.validation_condition)) return dv::unexpected(required_text("Tarif 5 için doğrulama koşulu"));
  // The user's own expression: one expression, nothing that ends or hides
  // the statement around it.
  const std::string& condition = *r.validation_condition;
  // A plain text search that knows nothing of quotes, so a semicolon inside a string literal is
  // refused as well.
  if (condition.find(';') != std::string::npos || condition.find("--") != std::string::npos ||
      condition.find("/*") != std::string::npos)
    return dv::unexpected(std::string("Doğrulama koşulu tek ifade olmalı; ; -- /* içeremez."));
  // The parentheses make NOT apply to the whole condition: without them, NOT a OR b would negate a
  // alone. A condition that yields NULL raises no error, since IF acts on true only.
  const std::string body = "  IF NOT (" + condition +
                           ") THEN\n    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Çapraz tablo doğrulaması "
                           "başarısız';\n  END IF;";
  RecipeBody out;
  out.trigger_table = r.table;
  out.triggers.push_back({Timing::Before, Event::Insert, body});
  out.triggers.push_back({Timing::Before, Event::Update, body});
  out.warnings.push_back(
      "Doğrulama alt sorgusu her satırda çalışır; referans sütunlarında index olduğundan emin olun.");
  out.warnings.push_back(
      "MSSQL'de aynı kural CHECK ile ifade edilemiyorsa AFTER trigger içinde inserted/deleted ile yazılmalıdır.");
  return out;
}

// Puts three triggers on the child table, each of which updates the parent's total.
BodyResult derived_total_body(const RecipeRequest& r) {
  // The entries refer to the request's own fields. Their order decides which missing field is
  // reported first, and the quoted names below are picked by the same positions.
  const struct {
    const OptText& value;
    std::string_view label;
  } fields[] = {{r.child_table, "Alt tablo"},
                {r.child_amount_column, "Alt tablo tutar sütunu"},
                {r.child_fk_column, "Alt tablo FK sütunu"},
                {r.parent_total_column, "Üst tablo toplam sütunu"},
                {r.parent_pk_column, "Üst tablo PK sütunu"}};
  for (const auto& f : fields)
    if (is_missing(f.value)) return dv::unexpected(required_text(f.label));
  // Triggers on the parent itself would update the table they fire on,
  // which the server refuses for every row.
  if (dv::text::ascii_iequals(*r.child_table, r.table))
    return dv::unexpected(std::string("Alt tablo üst tablo ile aynı olamaz."));

  // Every field is known to be present by now, so reading its value is valid.
  std::string quoted[5];
  for (std::size_t i = 0; i < 5; ++i) {
    auto q = backtick_quote_checked(*fields[i].value);
    if (!q) return dv::unexpected(std::move(q).error());
    quoted[i] = std::move(*q);
  }
  // Filled by position, and all members are strings, so a swapped index would still compile: 3 is
  // the total, 1 the amount, 0 the child table, 2 its foreign key, 4 the parent key. The table is
  // read without a test because callers must pass one that is already safe.
  const DerivedTotalNames n{*backtick_quote_checked(r.table), quoted[3], quoted[1], quoted[0], quoted[2], quoted[4]};
  const std::string new_key = "NEW." + n.fk;
  const std::string old_key = "OLD." + n.fk;

  RecipeBody out;
  out.trigger_table = *r.child_table;
  // An insert has no old row, so the new key fills both places; a child without a parent is
  // skipped.
  out.triggers.push_back({Timing::After, Event::Insert,
                          "  IF NEW." + n.fk + " IS NOT NULL THEN\n" + derived_total_update_sql(n, new_key, new_key) +
                              "\n  END IF;"});
  // No NULL guard here: a child that gains its first parent 7 gives IN (NULL, 7), which still
  // renews parent 7. A guard on either key alone would lose such a move.
  out.triggers.push_back({Timing::After, Event::Update,
                          derived_total_update_sql(n, old_key, new_key) +
                              "\n  -- Kilit sırası: üst tablo satırı alt tablo işleminden sonra kilitlenir; deadlock "
                              "riski için tutarlı sıra kullanın."});
  out.triggers.push_back({Timing::After, Event::Delete,
                          "  IF OLD." + n.fk + " IS NOT NULL THEN\n" + derived_total_update_sql(n, old_key, old_key) +
                              "\n  END IF;"});
  out.warnings.push_back(
      "Toplamlar her satırda alt sorguyla yeniden hesaplanır; yüksek hacimde batch işlemlerde maliyetlidir.");
  out.warnings.push_back("`" + *r.child_table + "." + *r.child_fk_column + "` üzerinde index olmalıdır.");
  return out;
}

}  // namespace dv::schema_core::trigger_recipes
