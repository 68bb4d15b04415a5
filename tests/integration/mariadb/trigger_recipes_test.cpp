// The trigger recipes applied by `apply_trigger_recipe` through the
// dispatcher on the real MariaDB, and the triggers exercised with rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "dispatch_fixture.h"

namespace {

using dv::shell::Json;

// Each test creates a table on a live MariaDB, asks the dispatcher for one trigger recipe and then
// changes rows so that the triggers fire. Control runs from run, which sets up tables and rows,
// through apply, which returns the array of results, to one and rows, which read the outcome back
// as text. In that text fields are joined by '|', integers read as "Int n", and strings, dates and
// decimals stand bare. A result count is asserted where the number of objects made matters.
class MariadbRecipes : public dv::test::MariadbDispatchTest {};

TEST_F(MariadbRecipes, TimestampsWithAndWithoutAppUser) {
  run("CREATE TABLE stamps (id INT PRIMARY KEY, name VARCHAR(20))");
  // The table has none of the four stamp columns, so six results fit four added columns plus one
  // insert and one update trigger.
  const Json results = apply({{"kind", "timestamps"},
                              {"table", "stamps"},
                              {"columns", Json::array({Json::array({"id", "INT"}), Json::array({"name", "VARCHAR(20)"})})},
                              {"create_support_objects", true}});
  ASSERT_EQ(results.size(), 6u) << results.dump();
  EXPECT_EQ(results[5].dump(), R"({"affected_rows":0,"last_insert_id":0})");
  // No @app_user has been set here, so both name columns must fall back to USER().
  run("INSERT INTO stamps (id, name) VALUES (1, 'a')");
  EXPECT_EQ(one("SELECT created_by = USER(), updated_by = USER(), created_at IS NOT NULL, updated_at IS NOT NULL "
                "FROM stamps"),
            "Int 1|Int 1|Int 1|Int 1");
  // A user variable lives only in its own session, so the SET has to travel in one batch with the
  // statements whose triggers read it.
  batch({"SET @app_user = 'ayse'", "UPDATE stamps SET name = 'b' WHERE id = 1",
         "INSERT INTO stamps (id, name, created_at, created_by) VALUES (2, 'c', '2020-01-02 03:04:05', 'kept')"});
  // The update rewrites updated_by alone; created_by still holds what the insert trigger gave it.
  EXPECT_EQ(one("SELECT created_by = USER(), updated_by FROM stamps WHERE id = 1"), "Int 1|ayse");
  // Row 2 brings its own created_at and created_by, which the insert trigger must leave as given.
  // It has no updated_by, so that one is filled from @app_user.
  EXPECT_EQ(one("SELECT created_at, created_by, updated_by FROM stamps WHERE id = 2"),
            "2020-01-02 03:04:05|kept|ayse");
}

TEST_F(MariadbRecipes, TimestampsStopAtTheFirstFailureAndKeepWhatRan) {
  // Two of the four columns exist already, which leaves only created_by and updated_by for the
  // recipe to add.
  run("CREATE TABLE half (id INT PRIMARY KEY, created_at DATETIME NULL, updated_at DATETIME NULL)");
  // This takes the name the recipe wants for its insert trigger, so the column steps pass and the
  // first trigger step fails.
  run("CREATE TRIGGER trg_half_timestamps_bi BEFORE INSERT ON half FOR EACH ROW SET @seen = 1");
  const auto r = invoke("apply_trigger_recipe",
                        {{"handle", handle_json_},
                         {"database", db_},
                         {"request",
                          {{"kind", "timestamps"},
                           {"table", "half"},
                           {"columns", Json::array({Json::array({"id"}), Json::array({"created_at"}),
                                                    Json::array({"updated_at"})})},
                           {"create_support_objects", true}}}});
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error().find("1359"), std::string::npos) << r.error();  // trigger already exists
  // The two new columns stay after the failure: MariaDB commits each ALTER TABLE by itself, so
  // there is nothing to roll back.
  EXPECT_EQ(rows("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                 "TABLE_NAME = 'half' ORDER BY ORDINAL_POSITION"),
            (std::vector<std::string>{"id", "created_at", "updated_at", "created_by", "updated_by"}));
  // The one trigger left is the one made by hand. No update trigger follows it, which shows that
  // the run ended at the failing step.
  EXPECT_EQ(rows("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()"),
            std::vector<std::string>{"trg_half_timestamps_bi"});
}

TEST_F(MariadbRecipes, ArchiveKeepsAKeyDeletedTwice) {
  run("CREATE TABLE items (id INT AUTO_INCREMENT PRIMARY KEY, total DECIMAL(10,2) NOT NULL)");
  const Json results = apply({{"kind", "archive_deleted"},
                              {"table", "items"},
                              {"columns", Json::array({Json::array({"id"}), Json::array({"total"})})},
                              {"create_support_objects", true}});
  ASSERT_EQ(results.size(), 3u);
  // Both rounds use id 1. An archive that took over the primary key of items would refuse the
  // second delete with a duplicate key.
  for (int round = 0; round < 2; ++round) {
    run("INSERT INTO items (id, total) VALUES (1, 9.50)");
    run("DELETE FROM items WHERE id = 1");
  }
  EXPECT_EQ(rows("SELECT id, total, archived_at IS NOT NULL FROM items_archive"),
            (std::vector<std::string>{"Int 1|9.50|Int 1", "Int 1|9.50|Int 1"}));
}

TEST_F(MariadbRecipes, ImmutableRowsRefuseChangeAndDeletion) {
  run("CREATE TABLE docs (id INT PRIMARY KEY, status VARCHAR(10), body VARCHAR(10))");
  // The value O'Brien carries a quote, so the trigger body is valid only if the recipe escapes its
  // lock values.
  apply({{"kind", "immutable_record"}, {"table", "docs"}, {"lock_column", "status"},
         {"lock_values", Json::array({"closed", "O'Brien"})}});
  run("INSERT INTO docs VALUES (1, 'closed', 'a'), (2, 'open', 'b'), (3, 'O''Brien', 'c')");
  // The two statements cover both events and both lock values: an update of the 'closed' row and a
  // delete of the "O'Brien" row.
  for (const char* sql : {"UPDATE docs SET body = 'x' WHERE id = 1", "DELETE FROM docs WHERE id = 3"}) {
    const std::string error = refused(sql);
    EXPECT_NE(error.find("(45000): Kayıt kilitli: değiştirilemez veya silinemez"), std::string::npos) << error;
  }
  // Row 2 is 'open', which is not a lock value, so the same triggers must let its update and its
  // delete through.
  run("UPDATE docs SET body = 'y' WHERE id = 2");
  run("DELETE FROM docs WHERE id = 2");
  EXPECT_EQ(rows("SELECT id, body FROM docs ORDER BY id"), (std::vector<std::string>{"Int 1|a", "Int 3|c"}));
}

TEST_F(MariadbRecipes, CrossValidationRefusesARowThatFailsItsCondition) {
  run("CREATE TABLE stock (id INT PRIMARY KEY, qty INT)");
  run("CREATE TABLE picks (id INT PRIMARY KEY, item_id INT, qty INT)");
  run("INSERT INTO stock VALUES (1, 5)");
  // The condition says what a valid row looks like, and a row for which it is false is refused.
  // Stock holds 5 of item 1, so a quantity of 5 passes and 6 does not.
  apply({{"kind", "cross_validation"},
         {"table", "picks"},
         {"validation_condition", "NEW.qty <= (SELECT s.qty FROM stock s WHERE s.id = NEW.item_id)"}});
  run("INSERT INTO picks VALUES (1, 1, 5)");
  EXPECT_NE(refused("INSERT INTO picks VALUES (2, 1, 6)").find("(45000): Çapraz tablo doğrulaması başarısız"),
            std::string::npos);
  // The update must be checked as well as the insert, since 7 is over the stock of 5.
  EXPECT_NE(refused("UPDATE picks SET qty = 7 WHERE id = 1").find("45000"), std::string::npos);
  // One row with a sum of 5 proves that neither refused statement left a trace. SUM over an INT is
  // a DECIMAL in MariaDB, hence the bare 5 beside "Int 1".
  EXPECT_EQ(one("SELECT COUNT(*), SUM(qty) FROM picks"), "Int 1|5");
}

TEST_F(MariadbRecipes, DerivedTotalsFollowInsertMoveAndDelete) {
  run("CREATE TABLE orders (id INT PRIMARY KEY, total DECIMAL(10,2) NOT NULL DEFAULT 0)");
  run("CREATE TABLE order_lines (id INT PRIMARY KEY, order_id INT NULL, amount DECIMAL(10,2) NOT NULL)");
  run("INSERT INTO orders (id) VALUES (1), (2)");
  const Json results = apply({{"kind", "derived_total"},
                              {"table", "orders"},
                              {"child_table", "order_lines"},
                              {"child_amount_column", "amount"},
                              {"child_fk_column", "order_id"},
                              {"parent_total_column", "total"},
                              {"parent_pk_column", "id"}});
  // Three results fit one trigger each for insert, update and delete on the child table.
  ASSERT_EQ(results.size(), 3u);
  const auto totals = [&] { return rows("SELECT total FROM orders ORDER BY id"); };
  run("INSERT INTO order_lines VALUES (1, 1, 10.00), (2, 1, 2.50), (3, NULL, 1.00)");
  EXPECT_EQ(totals(), (std::vector<std::string>{"12.50", "0.00"}));
  // Moving a line touches two parents: order 1 drops to 10.00 and order 2 rises to 2.50.
  run("UPDATE order_lines SET order_id = 2 WHERE id = 2");
  EXPECT_EQ(totals(), (std::vector<std::string>{"10.00", "2.50"}));
  // This was the last line of order 1, and a SUM over no rows is NULL. The total column is NOT
  // NULL, so the trigger has to arrive at 0.00.
  run("DELETE FROM order_lines WHERE id = 1");
  EXPECT_EQ(totals(), (std::vector<std::string>{"0.00", "2.50"}));
}

TEST_F(MariadbRecipes, NumbersRunOnPastSixDigits) {
  run("CREATE TABLE invoices (id INT AUTO_INCREMENT PRIMARY KEY, no VARCHAR(30) NULL)");
  const Json results =
      apply({{"kind", "numbering"}, {"table", "invoices"}, {"number_column", "no"}, {"create_support_objects", true}});
  ASSERT_EQ(results.size(), 2u);
  // NULL and the empty string both ask for a number, while 'given' has to be stored unchanged.
  run("INSERT INTO invoices (no) VALUES (NULL)");
  run("INSERT INTO invoices (no) VALUES ('')");
  run("INSERT INTO invoices (no) VALUES ('given')");
  // The next number is 1000000, one digit wider than the padding. Padding with LPAD to six would
  // cut it to 100000, so the expected text ends in all seven digits.
  run("UPDATE invoices_counter SET son_deger = 999999");
  run("INSERT INTO invoices (no) VALUES (NULL)");
  // The value reads as "Int " and then the year, so four characters are dropped.
  const std::string year = one("SELECT YEAR(NOW())").substr(4);
  EXPECT_EQ(rows("SELECT no FROM invoices ORDER BY id"),
            (std::vector<std::string>{"FTR-" + year + "-000001", "FTR-" + year + "-000002", "given",
                                      "FTR-" + year + "-1000000"}));
}

TEST_F(MariadbRecipes, OutboxEventsParseBackToTheRows) {
  run("CREATE TABLE accounts (id INT PRIMARY KEY, owner VARCHAR(20), balance INT)");
  const Json results = apply({{"kind", "outbox"},
                              {"table", "accounts"},
                              {"columns", Json::array({Json::array({"id"}), Json::array({"owner"}),
                                                       Json::array({"balance"})})},
                              {"create_support_objects", true}});
  // Four results fit the _outbox table and its three triggers.
  ASSERT_EQ(results.size(), 4u);
  // The owner holds double quotes and a non-ASCII letter, which break the stored JSON unless the
  // trigger escapes them.
  run("INSERT INTO accounts VALUES (1, 'Şule \"q\"', 10)");
  run("UPDATE accounts SET balance = 20 WHERE id = 1");
  run("DELETE FROM accounts WHERE id = 1");
  // An insert has no old row and a delete has no new one. COALESCE turns that SQL NULL into the
  // text null, which parses as the JSON null that want expresses with nullptr.
  const auto events = rows("SELECT tablo, olay, COALESCE(eski_json, 'null'), COALESCE(yeni_json, 'null'), islendi "
                           "FROM _outbox ORDER BY id");
  ASSERT_EQ(events.size(), 3u);
  const Json first_row = {{"id", 1}, {"owner", "Şule \"q\""}, {"balance", 10}};
  Json second_row = first_row;
  second_row["balance"] = 20;
  const struct {
    const char* event;
    Json old_row, new_row;
  } want[] = {{"insert", nullptr, first_row}, {"update", first_row, second_row}, {"delete", second_row, nullptr}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].event);
    std::vector<std::string> parts;
    std::string rest = events[i];
    // Cuts one event at each '|'; the last field has no separator after it and is pushed below the
    // loop. The test values contain no '|', so five parts are certain if the row is right.
    for (std::size_t at; (at = rest.find('|')) != std::string::npos; rest = rest.substr(at + 1))
      parts.push_back(rest.substr(0, at));
    parts.push_back(rest);
    ASSERT_EQ(parts.size(), 5u) << events[i];
    EXPECT_EQ(parts[0], "accounts");
    EXPECT_EQ(parts[1], want[i].event);
    // Both sides are compared as nlohmann::json values, so spacing and key order in the stored
    // text do not matter.
    EXPECT_EQ(nlohmann::json::parse(parts[2]), nlohmann::json(want[i].old_row));
    EXPECT_EQ(nlohmann::json::parse(parts[3]), nlohmann::json(want[i].new_row));
    EXPECT_EQ(parts[4], "Int 0");
  }
}

TEST_F(MariadbRecipes, NormalizeLowersAnEmailAndFollowsAnExistingTrigger) {
  run("CREATE TABLE people (id INT PRIMARY KEY, email VARCHAR(60), name VARCHAR(20))");
  // Appends '!' to the name, which leaves a visible mark that this trigger still runs once the
  // recipe has added its own.
  run("CREATE TRIGGER first_one BEFORE INSERT ON people FOR EACH ROW SET NEW.name = CONCAT(NEW.name, '!')");
  const Json results = apply({{"kind", "normalize"},
                              {"table", "people"},
                              {"columns", Json::array({Json::array({"id"}), Json::array({"email"}),
                                                       Json::array({"name"})})},
                              {"order_anchor", "first_one"},
                              {"order_position", "follows"},
                              {"order_timing", "before"},
                              {"order_event", "insert"}});
  ASSERT_EQ(results.size(), 2u);
  run("INSERT INTO people VALUES (1, '  Ayse@Example.COM ', '  x ')");
  // The email is trimmed and lowered. The name keeps its leading blanks and gains only the '!', so
  // the recipe left that column alone.
  EXPECT_EQ(one("SELECT email, name FROM people"), "ayse@example.com|  x !");
  // ACTION_ORDER counts within one table, timing and event, so 1 and 2 prove that the new trigger
  // was placed after the anchor.
  EXPECT_EQ(rows("SELECT TRIGGER_NAME, ACTION_ORDER FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = "
                 "DATABASE() AND EVENT_MANIPULATION = 'INSERT' ORDER BY ACTION_ORDER"),
            (std::vector<std::string>{"first_one|Int 1", "trg_people_normalize_bi|Int 2"}));
}

}  // namespace
