// The eight recipe bodies: statements, texts, warnings and the order of
// their checks.
#include <gtest/gtest.h>

#include "recipe_fixture.h"
#include "schema_core/trigger_recipes/recipe.h"

namespace dv::schema_core::trigger_recipes {
namespace {

using test::columns;
using test::create_text;
using test::kinds;
using test::request;
using Strings = std::vector<std::string>;

const std::string kAppUser =
    "Bağlantı havuzunda @app_user her fiziksel bağlantıda uygulama tarafından ayarlanmalıdır; aksi halde USER() "
    "kullanılır.";
const std::string kAltered = "Eksik zaman/kullanıcı sütunları ALTER TABLE ile eklendi; üretimde önce yedek alın.";

// On failure this reports the generator's message and hands back an empty output, so the test goes
// on. An ASSERT on the number of statements then stops it before it indexes into an empty list.
RecipeOutput generated(RecipeRequest r) {
  auto out = generate_trigger_recipe(std::move(r));
  EXPECT_TRUE(out) << out.error();
  return out ? std::move(*out) : RecipeOutput{};
}

// The insert trigger fills the created stamps only where they are NULL, so values sent by the
// caller survive, but it overwrites the updated stamps every time. The user is @app_user if the
// session has set it, otherwise USER().
TEST(TimestampsRecipe, DefaultNamesAndTheTwoTriggers) {
  const auto out = generated(request(RecipeKind::Timestamps));
  ASSERT_EQ(out.statements.size(), 2u);
  EXPECT_EQ(create_text(out.statements[0]),
            "CREATE TRIGGER `trg_orders_timestamps_bi` BEFORE INSERT ON `orders` FOR EACH ROW\nBEGIN\n"
            "  IF NEW.`created_at` IS NULL THEN SET NEW.`created_at` = NOW(); END IF;\n"
            "  IF NEW.`created_by` IS NULL THEN SET NEW.`created_by` = COALESCE(@app_user, USER()); END IF;\n"
            "  SET NEW.`updated_at` = NOW();\n"
            "  SET NEW.`updated_by` = COALESCE(@app_user, USER());\nEND");
  // The update trigger does not touch the created stamps, so they keep what the insert gave them.
  EXPECT_EQ(create_text(out.statements[1]),
            "CREATE TRIGGER `trg_orders_timestamps_bu` BEFORE UPDATE ON `orders` FOR EACH ROW\nBEGIN\n"
            "  SET NEW.`updated_at` = NOW();\n"
            "  SET NEW.`updated_by` = COALESCE(@app_user, USER());\nEND");
  EXPECT_EQ(out.warnings, Strings{kAppUser});
  EXPECT_EQ(out.recipe, "timestamps");
}

TEST(TimestampsRecipe, SupportColumnsOnlyForTheMissingStamps) {
  auto r = request(RecipeKind::Timestamps);
  r.create_support_objects = true;
  // "CREATED_AT" counts as present in spite of its letter case, which leaves `updated_at` and
  // `created_by` to be added, one ALTER TABLE for each and ahead of the triggers that use them.
  r.columns = columns({"CREATED_AT", "updated_by", "id"});
  auto out = generated(r);
  EXPECT_EQ(kinds(out), (Strings{"alter_table", "alter_table", "create_trigger", "create_trigger"}));
  EXPECT_EQ(out.statements[0].sql, "ALTER TABLE `orders` ADD COLUMN `updated_at` DATETIME NULL;");
  EXPECT_EQ(out.statements[1].sql, "ALTER TABLE `orders` ADD COLUMN `created_by` VARCHAR(128) NULL;");
  EXPECT_EQ(out.statements[0].object, "orders");
  EXPECT_EQ(out.warnings, (Strings{kAppUser, kAltered}));

  r.columns = columns({"created_at", "updated_at", "created_by", "updated_by"});
  out = generated(r);
  EXPECT_EQ(kinds(out), (Strings{"create_trigger", "create_trigger"}));
  // The ALTER TABLE warning depends on the request for support objects, not on whether a column
  // was missing: it stays even though no ALTER was generated.
  EXPECT_EQ(out.warnings, (Strings{kAppUser, kAltered}));

  // A column given with a space is not present under another name.
  r.columns = columns({"created_at "});
  // "created_at " with its space matches none of the four names, so four ALTER statements join the
  // two triggers.
  EXPECT_EQ(generated(r).statements.size(), 6u);

  // The stamp names are checked before they are placed in any SQL, with or without support
  // objects.
  r.created_by = "user name";
  EXPECT_EQ(generate_trigger_recipe(std::move(r)).error(), "Güvensiz identifier: user name");
}

// The trigger names the source's columns on both sides of the INSERT, so it does not depend on the
// archive having the same columns in the same order.
TEST(ArchiveRecipe, CopiesTheDeletedRowIntoAnArchiveOfTheColumnsOnly) {
  auto r = request(RecipeKind::ArchiveDeleted);
  r.columns = columns({"id", "total"});
  auto out = generated(r);
  EXPECT_EQ(kinds(out), Strings{"create_trigger"});
  EXPECT_EQ(create_text(out.statements[0]),
            "CREATE TRIGGER `trg_orders_archive_ad` AFTER DELETE ON `orders` FOR EACH ROW\nBEGIN\n"
            "  INSERT INTO `orders_archive` (`id`, `total`) VALUES (OLD.`id`, OLD.`total`);\nEND");
  EXPECT_EQ(out.warnings,
            Strings{"Arşiv tablosu orders_archive büyüyebilir; saklama süresi/partisyon planı uygulayın."});

  r.create_support_objects = true;
  out = generated(r);
  // The order matters when the script is run: the archive must exist before it can be altered, and
  // both come before the trigger that writes to it. WHERE 1 = 0 takes over the column layout
  // without any rows.
  EXPECT_EQ(kinds(out), (Strings{"create_table", "alter_table", "create_trigger"}));
  // Not LIKE: the archive must not copy the source's keys.
  EXPECT_EQ(out.statements[0].sql, "CREATE TABLE IF NOT EXISTS `orders_archive` AS SELECT * FROM `orders` WHERE 1 = 0");
  // The extra column needs its default: the trigger's INSERT does not mention archived_at, so the
  // default is what records the time of deletion and what satisfies NOT NULL.
  EXPECT_EQ(out.statements[1].sql,
            "ALTER TABLE `orders_archive` ADD COLUMN archived_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP");
  EXPECT_EQ(out.statements[0].object, "orders_archive");
  EXPECT_EQ(out.statements[1].object, "orders_archive");

  // The archive name is checked first, then that there are columns, then the columns themselves.
  // An empty archive name is refused; the default name takes over only when none is given.
  const struct {
    const char* what;
    std::optional<std::string> archive;
    std::vector<RecipeColumn> cols;
    std::string error;
  } refused[] = {
      {"unsafe archive before empty columns", "a-b", {}, "Güvensiz identifier: a-b"},
      {"empty archive name", "", columns({"id"}), "Güvensiz identifier: "},
      {"no columns, support objects or not", std::nullopt, {}, "Arşiv tarifi için tablo sütunları gerekir."},
      {"unsafe column", std::nullopt, columns({"id", "unit price"}), "Güvensiz identifier: unit price"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    // The copy still asks for support objects, so the refusals also hold when a CREATE TABLE would
    // come first.
    auto bad = r;
    bad.archive_table = c.archive;
    bad.columns = c.cols;
    EXPECT_EQ(generate_trigger_recipe(std::move(bad)).error(), c.error);
  }
}

// The test is on the OLD value, so an open record may still be changed to a locked status; from
// the next statement on it can be neither updated nor deleted.
TEST(ImmutableRecipe, LockedValuesRefuseUpdateAndDelete) {
  auto r = request(RecipeKind::ImmutableRecord);
  r.lock_column = "status";
  // The values cover both characters that need doubling in a MySQL literal: O'Brien becomes
  // 'O''Brien' and the backslash in the third value comes out twice.
  r.lock_values = {"O'Brien", "closed", "a\\b"};
  auto out = generated(r);
  ASSERT_EQ(out.statements.size(), 2u);
  // Both triggers share this text; they differ in name and event alone.
  const std::string body =
      " FOR EACH ROW\nBEGIN\n  IF OLD.`status` IN ('O''Brien', 'closed', 'a\\\\b') THEN\n"
      "    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kayıt kilitli: değiştirilemez veya silinemez';\n  END IF;\nEND";
  EXPECT_EQ(create_text(out.statements[0]), "CREATE TRIGGER `trg_orders_immutable_bu` BEFORE UPDATE ON `orders`" + body);
  EXPECT_EQ(create_text(out.statements[1]), "CREATE TRIGGER `trg_orders_immutable_bd` BEFORE DELETE ON `orders`" + body);
  EXPECT_EQ(out.warnings, Strings{"SIGNAL MariaDB 10.2+ ve MySQL 5.5+ gerektirir."});
  EXPECT_EQ(out.recipe, "immutable");

  // The column is dealt with completely before the values are looked at. A column of spaces counts
  // as not given, yet " status" is not trimmed into a usable name but refused as it stands.
  const struct {
    const char* what;
    std::optional<std::string> column;
    Strings values;
    std::string error;
  } refused[] = {
      {"not given", std::nullopt, {"x"}, "Tarif 4 için kilit sütunu zorunludur."},
      {"blank before no values", "  ", {}, "Tarif 4 için kilit sütunu zorunludur."},
      {"untrimmed", " status", {"x"}, "Güvensiz identifier:  status"},
      {"unsafe before no values", "st-atus", {}, "Güvensiz identifier: st-atus"},
      {"no values", "status", {}, "Tarif 4 için en az bir kilitli değer girin."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    auto bad = r;
    bad.lock_column = c.column;
    bad.lock_values = c.values;
    EXPECT_EQ(generate_trigger_recipe(std::move(bad)).error(), c.error);
  }
}

// The condition is copied unchanged, leading space included, and wrapped in NOT ( ... ). The
// brackets matter: NOT binds more tightly than AND and OR, so without them "a OR b" would be read
// as "(NOT a) OR b".
TEST(CrossValidationRecipe, TheUsersExpressionAsOneCondition) {
  auto r = request(RecipeKind::CrossValidation);
  r.validation_condition = " NEW.qty <= (SELECT s.qty FROM stock s WHERE s.id = NEW.item_id)";
  auto out = generated(r);
  ASSERT_EQ(out.statements.size(), 2u);
  const std::string body =
      " FOR EACH ROW\nBEGIN\n  IF NOT ( NEW.qty <= (SELECT s.qty FROM stock s WHERE s.id = NEW.item_id)) THEN\n"
      "    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Çapraz tablo doğrulaması başarısız';\n  END IF;\nEND";
  EXPECT_EQ(create_text(out.statements[0]), "CREATE TRIGGER `trg_orders_crossval_bi` BEFORE INSERT ON `orders`" + body);
  EXPECT_EQ(create_text(out.statements[1]), "CREATE TRIGGER `trg_orders_crossval_bu` BEFORE UPDATE ON `orders`" + body);
  EXPECT_EQ(out.warnings.size(), 2u);

  // The condition becomes part of the trigger body, where a semicolon would end the IF early and a
  // comment mark would hide the closing bracket. The check is a plain search of the text, so ';'
  // and '--' are refused even inside a string literal.
  const std::string one = "Doğrulama koşulu tek ifade olmalı; ; -- /* içeremez.";
  const struct {
    std::optional<std::string> condition;
    std::string error;
  } refused[] = {
      {std::nullopt, "Tarif 5 için doğrulama koşulu zorunludur."},
      {"   ", "Tarif 5 için doğrulama koşulu zorunludur."},
      {"NEW.a = 1; DROP TABLE x", one},
      {"NEW.a = ';'", one},
      {"NEW.a = '--'", one},
      {"NEW.a /* x */ = 1", one},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.condition.value_or("(none)"));
    auto bad = r;
    bad.validation_condition = c.condition;
    EXPECT_EQ(generate_trigger_recipe(std::move(bad)).error(), c.error);
  }
}

// A complete request that generates without error. The request's own table, orders, is the parent
// that holds the total; the triggers go on the child, order_lines. Tests for refusals spoil one or
// two fields of it.
RecipeRequest totals() {
  auto r = request(RecipeKind::DerivedTotal);
  r.child_table = "order_lines";
  r.child_amount_column = "amount";
  r.child_fk_column = "order_id";
  r.parent_total_column = "total";
  r.parent_pk_column = "id";
  return r;
}

// The total is summed afresh from the child rows instead of being adjusted by a difference, so an
// earlier wrong total is put right by the next change. COALESCE turns the missing sum into 0 once
// a parent has lost its last line.
TEST(DerivedTotalRecipe, ChildTriggersRecomputeTheParents) {
  const auto out = generated(totals());
  ASSERT_EQ(out.statements.size(), 3u);
  // All three triggers use this one statement with two keys. Insert and delete know a single
  // parent and pass its key twice.
  const auto update = [](const char* a, const char* b) {
    return std::string("  UPDATE `orders` p SET `total` = (SELECT COALESCE(SUM(`amount`), 0) FROM `order_lines` c "
                       "WHERE c.`order_id` = p.`id`)\n  WHERE p.`id` IN (") +
           a + ", " + b + ");";
  };
  EXPECT_EQ(create_text(out.statements[0]),
            "CREATE TRIGGER `trg_order_lines_total_ai` AFTER INSERT ON `order_lines` FOR EACH ROW\nBEGIN\n"
            "  IF NEW.`order_id` IS NOT NULL THEN\n" +
                update("NEW.`order_id`", "NEW.`order_id`") + "\n  END IF;\nEND");
  // An update may move a line to another parent: from order 1 to order 2 the list is IN (1, 2) and
  // both totals are recomputed. There is no NULL guard as in the other two, since a NULL in the
  // list matches no row and the other key still has to be handled.
  EXPECT_EQ(create_text(out.statements[1]),
            "CREATE TRIGGER `trg_order_lines_total_au` AFTER UPDATE ON `order_lines` FOR EACH ROW\nBEGIN\n" +
                update("OLD.`order_id`", "NEW.`order_id`") +
                "\n  -- Kilit sırası: üst tablo satırı alt tablo işleminden sonra kilitlenir; deadlock riski için "
                "tutarlı sıra kullanın.\nEND");
  EXPECT_EQ(create_text(out.statements[2]),
            "CREATE TRIGGER `trg_order_lines_total_ad` AFTER DELETE ON `order_lines` FOR EACH ROW\nBEGIN\n"
            "  IF OLD.`order_id` IS NOT NULL THEN\n" +
                update("OLD.`order_id`", "OLD.`order_id`") + "\n  END IF;\nEND");
  // The header names the table the trigger sits on, the child, while the metadata of the whole
  // output names the table of the request, the parent.
  EXPECT_NE(out.statements[0].sql.find(";table=order_lines;"), std::string::npos);
  EXPECT_EQ(out.metadata.table, "orders");
  EXPECT_EQ(out.warnings,
            (Strings{"Toplamlar her satırda alt sorguyla yeniden hesaplanır; yüksek hacimde batch işlemlerde "
                     "maliyetlidir.",
                     "`order_lines.order_id` üzerinde index olmalıdır."}));
}

// All five fields are checked for presence before any name is checked for safety, so the missing
// key is reported ahead of the child table "a-b". The comparison with the parent comes next and
// ignores letter case: "ORDERS" is the same table as orders. Unsafe names come last, the amount
// column before the key column.
TEST(DerivedTotalRecipe, PresenceChecksThenTheSameTableThenQuoting) {
  const struct {
    const char* what;
    void (*change)(RecipeRequest&);
    std::string error;
  } cases[] = {
      {"no child table", [](RecipeRequest& r) { r.child_table.reset(); }, "Alt tablo zorunludur."},
      {"blank amount", [](RecipeRequest& r) { r.child_amount_column = " "; }, "Alt tablo tutar sütunu zorunludur."},
      {"no fk, later fields present", [](RecipeRequest& r) { r.child_fk_column.reset(); },
       "Alt tablo FK sütunu zorunludur."},
      {"no total", [](RecipeRequest& r) { r.parent_total_column = ""; }, "Üst tablo toplam sütunu zorunludur."},
      {"no pk with an unsafe child table",
       [](RecipeRequest& r) {
         r.parent_pk_column.reset();
         r.child_table = "a-b";
       },
       "Üst tablo PK sütunu zorunludur."},
      {"child is the parent", [](RecipeRequest& r) { r.child_table = "ORDERS"; }, "Alt tablo üst tablo ile aynı olamaz."},
      {"unsafe child table", [](RecipeRequest& r) { r.child_table = "order lines"; },
       "Güvensiz identifier: order lines"},
      {"unsafe amount before unsafe pk",
       [](RecipeRequest& r) {
         r.child_amount_column = "a-b";
         r.parent_pk_column = "c-d";
       },
       "Güvensiz identifier: a-b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from a fresh valid request for each row, so one row's change cannot carry over into
    // the next.
    auto r = totals();
    c.change(r);
    EXPECT_EQ(generate_trigger_recipe(std::move(r)).error(), c.error);
  }
}

// A number is built as prefix, year and counter. One that the caller supplies is kept; NULL and
// empty text both ask for a new one.
TEST(NumberingRecipe, YearlyCounterWithAPrefixThatWidensPastSixDigits) {
  auto r = request(RecipeKind::Numbering, "invoices");
  r.number_column = "invoice_no";
  auto out = generated(r);
  EXPECT_EQ(kinds(out), Strings{"create_trigger"});
  // The first row of a year stores LAST_INSERT_ID(1), later ones store the old value plus 1;
  // either way the value is remembered for this connection, so reading it back cannot pick up a
  // number taken by another session. LPAD pads to 6 but would also cut a longer value, hence
  // GREATEST: 42 becomes 000042, and 1234567 has length 7 and stays whole.
  EXPECT_EQ(create_text(out.statements[0]),
            "CREATE TRIGGER `trg_invoices_numbering_bi` BEFORE INSERT ON `invoices` FOR EACH ROW\nBEGIN\n"
            "  DECLARE v_yil INT;\n  DECLARE v_deger BIGINT;\n"
            "  IF NEW.`invoice_no` IS NULL OR NEW.`invoice_no` = '' THEN\n"
            "    SET v_yil = YEAR(NOW());\n"
            "    INSERT INTO `invoices_counter` (yil, son_deger) VALUES (v_yil, LAST_INSERT_ID(1))\n"
            "      ON DUPLICATE KEY UPDATE son_deger = LAST_INSERT_ID(son_deger + 1);\n"
            "    SET v_deger = LAST_INSERT_ID();\n"
            "    SET NEW.`invoice_no` = CONCAT('FTR', '-', v_yil, '-', LPAD(v_deger, GREATEST(6, "
            "CHAR_LENGTH(v_deger)), '0'));\n"
            "  END IF;\nEND");
  EXPECT_EQ(out.warnings,
            (Strings{"Sayaç `INSERT ... ON DUPLICATE KEY UPDATE` + LAST_INSERT_ID ile eşzamanlılık güvenlidir.",
                     "Yıl dönümünde sayaç yeni satır açar; eski yıl numaraları değişmez."}));

  r.create_support_objects = true;
  r.number_prefix = "";
  r.counter_table = "seq";
  out = generated(r);
  EXPECT_EQ(kinds(out), (Strings{"create_table", "create_trigger"}));
  EXPECT_EQ(out.statements[0].object, "seq");
  // The primary key on the year is what makes ON DUPLICATE KEY UPDATE take effect. Without it each
  // insert would add a new row holding 1, and the numbers would repeat.
  EXPECT_EQ(out.statements[0].sql,
            "CREATE TABLE IF NOT EXISTS `seq` (\n  yil INT NOT NULL,\n  son_deger BIGINT NOT NULL DEFAULT 0,\n"
            "  PRIMARY KEY (yil)\n) ENGINE=InnoDB;");
  // An empty prefix is taken as given and not replaced by 'FTR'; the hyphen after it stays, so
  // such a number begins with "-".
  EXPECT_NE(out.statements[1].sql.find("CONCAT('', '-'"), std::string::npos);

  // The checks run in the order column, counter table, prefix. The prefix is not a name but goes
  // into a string literal, and a quote or semicolon in it is refused instead of being escaped.
  const struct {
    const char* what;
    std::optional<std::string> column, counter, prefix;
    std::string error;
  } refused[] = {
      {"no column", std::nullopt, "c-d", "a'b", "Numara sütunu zorunludur."},
      {"unsafe column first", "no-1", "c-d", "a'b", "Güvensiz identifier: no-1"},
      {"unsafe counter before prefix", "no", "c-d", "a'b", "Güvensiz identifier: c-d"},
      {"quote in prefix", "no", std::nullopt, "a'b", "Numara ön eki güvenli değil."},
      {"semicolon in prefix", "no", std::nullopt, "a;b", "Numara ön eki güvenli değil."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    auto bad = r;
    bad.number_column = c.column;
    bad.counter_table = c.counter;
    bad.number_prefix = c.prefix;
    EXPECT_EQ(generate_trigger_recipe(std::move(bad)).error(), c.error);
  }
}

// The trigger works from the column list, because a row cannot be turned into JSON as a whole:
// each column appears once as a key in a literal and once as a quoted reference to OLD or NEW.
TEST(OutboxRecipe, EachEventWritesTheRowsAsJson) {
  auto r = request(RecipeKind::Outbox);
  r.columns = columns({"id", "total"});
  auto out = generated(r);
  ASSERT_EQ(out.statements.size(), 3u);
  const std::string old_json = "JSON_OBJECT('id', OLD.`id`, 'total', OLD.`total`)";
  const std::string new_json = "JSON_OBJECT('id', NEW.`id`, 'total', NEW.`total`)";
  // Builds the expected INSERT for one event. The side that the event does not have is passed as
  // the word NULL: an insert has no old row, a delete no new one.
  const auto insert = [](const std::string& event, const std::string& o, const std::string& n) {
    return "  INSERT INTO `_outbox` (tablo, olay, eski_json, yeni_json) VALUES ('orders', '" + event + "', " + o +
           ", " + n + ");";
  };
  EXPECT_EQ(create_text(out.statements[0]),
            "CREATE TRIGGER `trg_orders_outbox_ai` AFTER INSERT ON `orders` FOR EACH ROW\nBEGIN\n" +
                insert("insert", "NULL", new_json) + "\nEND");
  EXPECT_EQ(create_text(out.statements[1]),
            "CREATE TRIGGER `trg_orders_outbox_au` AFTER UPDATE ON `orders` FOR EACH ROW\nBEGIN\n" +
                insert("update", old_json, new_json) + "\nEND");
  EXPECT_EQ(create_text(out.statements[2]),
            "CREATE TRIGGER `trg_orders_outbox_ad` AFTER DELETE ON `orders` FOR EACH ROW\nBEGIN\n" +
                insert("delete", old_json, "NULL") + "\nEND");
  EXPECT_EQ(out.warnings.size(), 2u);

  r.create_support_objects = true;
  // The outbox's name is now given explicitly, in place of the default `_outbox`.
  r.outbox_table = "events";
  out = generated(r);
  EXPECT_EQ(kinds(out), (Strings{"create_table", "create_trigger", "create_trigger", "create_trigger"}));
  // Searching backwards with start position 0 tests that the statement begins with this text; it
  // does not look further along.
  EXPECT_EQ(out.statements[0].sql.rfind("CREATE TABLE IF NOT EXISTS `events` (\n  id BIGINT AUTO_INCREMENT", 0), 0u);
  EXPECT_NE(out.statements[0].sql.find("  INDEX ix_outbox_bekleyen (islendi, id)\n) ENGINE=InnoDB;"),
            std::string::npos);

  // The outbox name is checked before the columns, and a missing list before the names in it.
  // Columns are then read in order, so "unit-price" is reported and "x y" is not reached.
  const struct {
    const char* what;
    std::optional<std::string> table;
    std::vector<RecipeColumn> cols;
    std::string error;
  } refused[] = {
      {"unsafe outbox before no columns", "a b", {}, "Güvensiz identifier: a b"},
      {"no columns", std::nullopt, {}, "Outbox tarifi için tablo sütunları gerekir."},
      {"a hyphen in one column", std::nullopt, columns({"id", "unit-price", "x y"}), "Güvensiz identifier: unit-price"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    auto bad = r;
    bad.outbox_table = c.table;
    bad.columns = c.cols;
    EXPECT_EQ(generate_trigger_recipe(std::move(bad)).error(), c.error);
  }
}

// Without a choice, the columns are picked by name, ignoring letter case: "Email", "e_posta" and
// "ePosta2" are found, "name" is not. A choice replaces that search, and its entries need not
// appear in the column list. The name also decides the treatment: `posta_kodu` looks like e-mail
// and is lower-cased as well as trimmed, `name` is just trimmed.
TEST(NormalizeRecipe, TargetsAndTheirLines) {
  const struct {
    const char* what;
    std::vector<RecipeColumn> cols;
    Strings chosen;
    std::string lines;  // empty: refused
  } cases[] = {
      {"e-mail-like columns", columns({"Email", "e_posta", "name", "ePosta2"}), {},
       "  SET NEW.`Email` = LOWER(TRIM(NEW.`Email`));\n  SET NEW.`e_posta` = LOWER(TRIM(NEW.`e_posta`));\n"
       "  SET NEW.`ePosta2` = LOWER(TRIM(NEW.`ePosta2`));"},
      {"chosen columns win", columns({"email"}), {"name", "posta_kodu"},
       "  SET NEW.`name` = TRIM(NEW.`name`);\n  SET NEW.`posta_kodu` = LOWER(TRIM(NEW.`posta_kodu`));"},
      {"nothing e-mail-like", columns({"name", "phone"}), {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = request(RecipeKind::Normalize);
    r.columns = c.cols;
    r.normalize_columns = c.chosen;
    auto out = generate_trigger_recipe(std::move(r));
    // No expected lines means that the recipe must refuse: a trigger without any column to set
    // would do nothing.
    if (c.lines.empty()) {
      EXPECT_EQ(out.error(), "Normalize edilecek sütun bulunamadı; e-posta benzeri sütun yok.");
      continue;
    }
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->statements.size(), 2u);
    // Insert and update get the same lines, so a value changed later is cleaned in the same way as
    // a new one.
    EXPECT_EQ(create_text(out->statements[0]),
              "CREATE TRIGGER `trg_orders_normalize_bi` BEFORE INSERT ON `orders` FOR EACH ROW\nBEGIN\n" + c.lines +
                  "\nEND");
    EXPECT_EQ(create_text(out->statements[1]),
              "CREATE TRIGGER `trg_orders_normalize_bu` BEFORE UPDATE ON `orders` FOR EACH ROW\nBEGIN\n" + c.lines +
                  "\nEND");
    EXPECT_EQ(out->warnings.size(), 2u);
  }
  auto r = request(RecipeKind::Normalize);
  // The request has no column list at all, so the chosen names reach the identifier check by
  // themselves; the first unsafe one is reported and "x-y" is not reached.
  r.normalize_columns = {"name", "bad name", "x-y"};
  EXPECT_EQ(generate_trigger_recipe(std::move(r)).error(), "Güvensiz identifier: bad name");
}

}  // namespace
}  // namespace dv::schema_core::trigger_recipes
