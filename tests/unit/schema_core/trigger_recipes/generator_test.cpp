// The frame every recipe shares: table and dialect checks, trigger names,
// header lines, ordering, script, undo script and metadata.
#include <gtest/gtest.h>

#include "schema_core/trigger_recipes/generator.h"
#include "schema_core/trigger_recipes/header.h"
#include "recipe_fixture.h"

namespace dv::schema_core::trigger_recipes {
namespace {

using test::create_text;
using test::request;

// Each row is bound to fail, so the message alone shows which check spoke first. `created_at` is
// unsafe in all rows: a table or dialect error has to win over it, and a row that gets past both
// checks is recognised by the column's own message.
TEST(RecipeGenerator, TableAndDialectAreCheckedFirst) {
  // The empty table is paired with "mssql" and still expects the table message, so the table is
  // looked at before the dialect. The dialect is compared as written: "mssql" is refused, while
  // "MSSQL" goes through and reaches the column check.
  const struct {
    const char* what;
    std::string table;
    std::optional<std::string> dialect;
    std::string error;  // empty: generated
  } cases[] = {
      {"unsafe table", "or-ders", std::nullopt, "Güvensiz tablo adı: or-ders"},
      {"empty table", "", "mssql", "Güvensiz tablo adı: "},
      {"mssql", "t", "mssql", "MSSQL için tarifler set tabanlı şablonlarla üretilir; `mssql_template` kullanın."},
      {"sqlserver", "t", "sqlserver", "MSSQL için tarifler set tabanlı şablonlarla üretilir; `mssql_template` kullanın."},
      {"sql server", "t", "sql server",
       "MSSQL için tarifler set tabanlı şablonlarla üretilir; `mssql_template` kullanın."},
      {"capitals are another word", "t", "MSSQL", ""},
      {"postgres gets the same text", "t", "postgres", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = request(RecipeKind::Timestamps, c.table);
    r.dialect = c.dialect;
    // An unsafe column would fail later: the table and dialect come first.
    r.created_at = "bad name";
    auto out = generate_trigger_recipe(std::move(r));
    // An empty expected error means that the table and dialect were accepted, not that a script
    // came out: the request then stops at the unsafe column.
    if (c.error.empty()) {
      EXPECT_EQ(out.error(), "Güvensiz identifier: bad name");
    } else {
      EXPECT_EQ(out.error(), c.error);
    }
  }
}

// A name is "trg_", the table, the recipe and two letters for timing and event. Characters outside
// the plain identifier set become "_", one for each character and not for each byte: the two-byte
// "ş" adds a single underscore, so "trg_", "_" and "_total_au" join into "trg___total_au".
TEST(RecipeGenerator, TriggerNames) {
  EXPECT_EQ(recipe_trigger_name("orders", "timestamps", Timing::Before, Event::Insert), "trg_orders_timestamps_bi");
  EXPECT_EQ(recipe_trigger_name("order$2024", "outbox", Timing::After, Event::Delete), "trg_order_2024_outbox_ad");
  EXPECT_EQ(recipe_trigger_name("ş", "total", Timing::After, Event::Update), "trg___total_au");

  // With 60 letters the full name is 4 + 60 + 14 = 78 characters, past the 64 that MySQL allows
  // for an identifier, so it has to be shortened.
  const std::string table(60, 'a');
  const std::string bi = recipe_trigger_name(table, "timestamps", Timing::Before, Event::Insert);
  const std::string bu = recipe_trigger_name(table, "timestamps", Timing::Before, Event::Update);
  ASSERT_EQ(bi.size(), 64u);
  ASSERT_EQ(bu.size(), 64u);
  const std::string full = "trg_" + table + "_timestamps_bi";
  // The cut keeps the first 55 characters, then "_" and 8 digits of a hash: 55 + 1 + 8 = 64.
  EXPECT_EQ(bi.substr(0, 56), full.substr(0, 55) + "_");
  // The hash takes the uncut name for both of its arguments. The "_bi" and "_bu" endings are lost
  // in the cut, so the two names agree in their first 56 characters and these digits alone keep
  // them apart. Hashing the shortened name instead would make them collide.
  EXPECT_EQ(bi.substr(56), trigger_body_hash(full, full).substr(0, 8));
  EXPECT_NE(bi, bu);
  // 64 characters exactly stay as they are.
  const std::string fits(64 - std::string("trg__normalize_bi").size(), 'b');
  // The fixed parts "trg_", "_normalize" and "_bi" take 17 characters, so `fits` has 47 and the
  // name lands on the limit. One letter more would bring in the shortened form.
  EXPECT_EQ(recipe_trigger_name(fits, "normalize", Timing::Before, Event::Insert).size(), 64u);
  EXPECT_EQ(recipe_trigger_name(fits, "normalize", Timing::Before, Event::Insert), "trg_" + fits + "_normalize_bi");
}

// Reads the header back out of the generated statement and recomputes both hashes from the
// outside, so that the writer, the parser and the hash functions have to agree on the same bytes.
TEST(RecipeGenerator, EachTriggerCarriesAHeaderThatVouchesForItsText) {
  auto r = request(RecipeKind::Timestamps, "order$2024");
  r.columns = {{"id", "INT", false}};
  auto out = generate_trigger_recipe(std::move(r));
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->statements.size(), 2u);
  for (const auto& s : out->statements) {
    SCOPED_TRACE(s.object);
    const auto header = parse_recipe_header(s.sql);
    ASSERT_TRUE(header);
    // The hash cannot cover the header line that contains it, so it is taken over the text after
    // the first line break. Anything added to the trigger text after hashing would break the match
    // below.
    const std::string create = create_text(s);
    EXPECT_EQ(header->recipe, "timestamps");
    EXPECT_EQ(header->version, 1u);
    EXPECT_EQ(header->table, "order$2024");
    EXPECT_EQ(header->hash, trigger_body_hash(s.object, create));
    EXPECT_EQ(header->schema_hash, recipe_schema_fingerprint({{"id", "INT", false}}));
    // The name parsed from the SQL has to equal `object`, because the hash is computed with that
    // name as its first input.
    EXPECT_EQ(extract_trigger_name(create), s.object);
    // Only the trigger's name has "$" replaced; the ON clause must keep the table's real name, or
    // the trigger would be created on another table.
    EXPECT_NE(create.find("ON `order$2024` FOR EACH ROW\nBEGIN\n"), std::string::npos);
  }
  EXPECT_EQ(out->trigger_names, (std::vector<std::string>{"trg_order_2024_timestamps_bi", "trg_order_2024_timestamps_bu"}));
  // The drops follow the order of the statements, and the last one ends with its semicolon and no
  // line break.
  EXPECT_EQ(out->undo_script,
            "DROP TRIGGER IF EXISTS `trg_order_2024_timestamps_bi`;\nDROP TRIGGER IF EXISTS `trg_order_2024_timestamps_bu`;");
  // The separator stands between statements only, so the script's last statement carries no
  // semicolon.
  EXPECT_EQ(out->script, out->statements[0].sql + ";\n\n" + out->statements[1].sql);
  EXPECT_EQ(out->metadata.table, "order$2024");
}

TEST(RecipeGenerator, ScriptSeparatorsAndTheRecipeHashIgnoreHeaders) {
  auto with_support = request(RecipeKind::Numbering, "invoices");
  with_support.number_column = "no";
  with_support.create_support_objects = true;
  auto out = generate_trigger_recipe(std::move(with_support));
  ASSERT_TRUE(out) << out.error();
  // The counter table's own semicolon and the separator.
  EXPECT_NE(out->script.find(") ENGINE=InnoDB;;\n\n-- dravolin:"), std::string::npos);
  // Undo lists the triggers and leaves the counter table alone, so the numbers already given out
  // are still on record after an undo.
  EXPECT_EQ(out->undo_script, "DROP TRIGGER IF EXISTS `trg_invoices_numbering_bi`;");

  // The two requests differ in nothing but the type of `id`. The timestamps triggers do not
  // mention that column, so their CREATE text is the same and any difference must come from the
  // header.
  auto a = request(RecipeKind::Timestamps);
  a.columns = {{"id", "INT", false}};
  auto b = request(RecipeKind::Timestamps);
  b.columns = {{"id", "BIGINT", false}};
  auto out_a = generate_trigger_recipe(std::move(a));
  auto out_b = generate_trigger_recipe(std::move(b));
  ASSERT_TRUE(out_a && out_b);
  // The recipe hash stays equal while the schema hash changes; the statements still differ as
  // text, since their header lines carry the schema hash.
  EXPECT_EQ(out_a->metadata.hash, out_b->metadata.hash);
  EXPECT_NE(out_a->metadata.schema_hash, out_b->metadata.schema_hash);
  EXPECT_NE(out_a->statements[0].sql, out_b->statements[0].sql);

  // The hash is over the names and the script without its header lines.
  std::string filtered;
  // Rebuilds the script from the header-free texts with the same ";\n\n" separator that the
  // generator uses between statements.
  for (std::size_t i = 0; i < out_a->statements.size(); ++i) {
    if (i) filtered += ";\n\n";
    filtered += create_text(out_a->statements[i]);
  }
  // The trigger names go in as one string, joined by a comma without a space and in statement
  // order. Changing the separator or the order changes the hash.
  EXPECT_EQ(out_a->metadata.hash, trigger_body_hash("trg_orders_timestamps_bi,trg_orders_timestamps_bu", filtered));
  EXPECT_EQ(out_a->metadata.recipe, "timestamps");
  EXPECT_EQ(out_a->metadata.version, 1u);
}

// Columns are always filled in because the outbox recipe refuses a request without them, and that
// refusal would hide the ordering error under test. The outbox yields three triggers, insert,
// update and delete in that order, so one anchor can match at most one of them.
RecipeRequest outbox_ordered(std::optional<std::string> position, std::optional<std::string> timing,
                             std::optional<std::string> event, std::string anchor = "trg_x") {
  auto r = request(RecipeKind::Outbox);
  r.columns = {{"id", "INT", false}};
  r.order_anchor = std::move(anchor);
  r.order_position = std::move(position);
  r.order_timing = std::move(timing);
  r.order_event = std::move(event);
  return r;
}

TEST(RecipeGenerator, OrderingChangesOnlyTheTriggerOfTheAnchorsTimingAndEvent) {
  // A blank anchor switches ordering off instead of being refused as an unsafe name. This output
  // is the baseline for the comparisons below.
  auto plain = generate_trigger_recipe(outbox_ordered(std::nullopt, std::nullopt, std::nullopt, "  "));
  ASSERT_TRUE(plain) << plain.error();
  // The keywords are given in mixed case and the anchor with spaces around it: both are normalised
  // before use.
  auto out = generate_trigger_recipe(outbox_ordered("FOLLOWS", "after", "insert", " trg_x "));
  ASSERT_TRUE(out) << out.error();
  const std::string create = create_text(out->statements[0]);
  // MySQL expects the ordering clause between FOR EACH ROW and the body, so the text is cut at
  // BEGIN to check its exact place.
  EXPECT_EQ(create.substr(0, create.find("\nBEGIN")),
            "CREATE TRIGGER `trg_orders_outbox_ai` AFTER INSERT ON `orders` FOR EACH ROW FOLLOWS `trg_x`");
  const auto header = parse_recipe_header(out->statements[0].sql);
  ASSERT_TRUE(header);
  // The header's hash must already include the FOLLOWS clause. If the clause were inserted without
  // hashing again, the header would no longer match its own trigger.
  EXPECT_EQ(header->hash, trigger_body_hash("trg_orders_outbox_ai", create));
  EXPECT_NE(out->statements[0].sql, plain->statements[0].sql);
  // The update and delete triggers stay identical to the baseline down to their header lines.
  EXPECT_EQ(out->statements[1].sql, plain->statements[1].sql);
  EXPECT_EQ(out->statements[2].sql, plain->statements[2].sql);
  // Ordering adds one warning, behind those of the recipe itself.
  ASSERT_EQ(out->warnings.size(), plain->warnings.size() + 1);
  EXPECT_EQ(out->warnings.back(), "1 trigger FOLLOWS `trg_x` olarak sıralandı (AFTER INSERT).");

  // The delete trigger is the third statement, so this also shows that the match is made by timing
  // and event and not by position in the list.
  auto precedes = generate_trigger_recipe(outbox_ordered("precedes", "AFTER", "Delete"));
  ASSERT_TRUE(precedes) << precedes.error();
  EXPECT_NE(precedes->statements[2].sql.find("FOR EACH ROW PRECEDES `trg_x`\nBEGIN"), std::string::npos);
  // Without a position: follows.
  auto fallback = generate_trigger_recipe(outbox_ordered(std::nullopt, "after", "update"));
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback->warnings.back(), "1 trigger FOLLOWS `trg_x` olarak sıralandı (AFTER UPDATE).");
}

// The rows leave later fields wrong on purpose, so a message proves the order: anchor name,
// position, timing, event, and last the search for a matching trigger.
TEST(RecipeGenerator, OrderingRefusalsInTheirOrder) {
  // Messages show the normalised value: "After" comes back as 'after', "during" as DURING. Empty
  // text is not treated alike everywhere: an empty event counts as not given, while an empty
  // position is an invalid one and does not fall back to follows.
  const struct {
    const char* what;
    RecipeRequest r;
    std::string error;
  } cases[] = {
      {"unsafe anchor before a bad position", outbox_ordered("after", "x", "y", "trg-x"),
       "Güvensiz sıralama trigger adı: trg-x"},
      {"position", outbox_ordered("After", "x", "y"),
       "Geçersiz sıralama konumu 'after'; follows veya precedes olmalı."},
      {"empty position", outbox_ordered("", "x", "y"), "Geçersiz sıralama konumu ''; follows veya precedes olmalı."},
      {"no timing", outbox_ordered("follows", std::nullopt, "y"),
       "Sıralama için çapanın zamanlaması (BEFORE/AFTER) gerekli."},
      {"bad timing", outbox_ordered("follows", "during", "y"), "Geçersiz sıralama zamanlaması: DURING"},
      {"no event", outbox_ordered("follows", "after", ""),
       "Sıralama için çapanın olayı (INSERT/UPDATE/DELETE) gerekli."},
      {"bad event", outbox_ordered("follows", "after", "truncate"), "Geçersiz sıralama olayı: TRUNCATE"},
      {"no trigger of that timing", outbox_ordered("follows", "before", "insert"),
       "Sıralama çapası 'trg_x' için BEFORE INSERT üreten bir trigger yok. FOLLOWS/PRECEDES yalnızca aynı tablo, "
       "zamanlama ve olayda kullanılabilir."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.r;
    EXPECT_EQ(generate_trigger_recipe(std::move(r)).error(), c.error);
  }
  // The recipe's own checks come before the ordering's.
  auto r = outbox_ordered("after", "x", "y");
  // The position is still wrong here, yet the missing columns are reported: the recipe has to
  // produce its triggers before one of them can be ordered.
  r.columns.clear();
  EXPECT_EQ(generate_trigger_recipe(std::move(r)).error(), "Outbox tarifi için tablo sütunları gerekir.");
}

// The condition is copied into the trigger body, and a lower-case "follows" inside it is enough
// for the refusal. The search therefore covers the generated text, not just the place where the
// clause would go.
TEST(RecipeGenerator, AConditionThatAlreadyOrdersIsRefused) {
  auto r = request(RecipeKind::CrossValidation);
  r.validation_condition = "NEW.a follows NEW.b";
  r.order_anchor = "trg_x";
  // Timing and event match the recipe's first trigger, so the search for a trigger succeeds and
  // the refusal can only come from the word in its text.
  r.order_timing = "before";
  r.order_event = "insert";
  EXPECT_EQ(generate_trigger_recipe(std::move(r)).error(), "'trg_orders_crossval_bi' zaten FOLLOWS/PRECEDES içeriyor.");
}

}  // namespace
}  // namespace dv::schema_core::trigger_recipes
