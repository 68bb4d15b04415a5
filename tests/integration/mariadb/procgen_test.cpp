// The CRUD generator's and the cursor wizard's texts created and CALLed on
// the real MariaDB, through the dispatcher as the page asks for them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dispatch_fixture.h"
#include "support/cursor_cases.h"

namespace {

using dv::shell::Json;

// Generated SQL is requested as JSON from the preview commands, executed on the server, and judged
// by the rows it leaves behind. preview() fetches the CRUD texts; run_all() and run_lines()
// execute them, the statements first because the grants need existing procedures. The tests then
// CALL the procedures and compare rows as text, with integers shown as "Int 1" and fields joined
// by a bar. The drift test sends generated statements back to the dispatcher, and the cursor test
// rebuilds its tables before each variant it runs.
class MariadbProcgen : public dv::test::MariadbDispatchTest {
 protected:
  Json preview(const std::string& table, const Json& options) {
    Json args = {{"handle", handle_json_}, {"database", db_}, {"table", table}};
    // Null options leave the key out altogether, which is a different request from sending an
    // empty object; the default preview test compares the two.
    if (!options.is_null()) args["options"] = options;
    const auto r = invoke("preview_crud_procedures_with_options", args);
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  // Every statement of the preview, then each line of its other scripts.
  void run_all(const Json& p) {
    for (const auto& s : p["statements"]) run(s.get<std::string>());
  }
  // Works only for scripts that hold one complete statement per line. A last line without a line
  // feed is still run, because min() caps the missing position at the end of the script.
  void run_lines(const std::string& script) {
    std::size_t start = 0;
    while (start < script.size()) {
      const std::size_t lf = std::min(script.find('\n', start), script.size());
      run(script.substr(start, lf - start));
      start = lf + 1;
    }
  }
  std::string call_error(const std::string& sql) { return refused(sql); }
  // The parts are not escaped, so the names must be free of backticks. For docs and insert the
  // result ends in `sp_docs_insert`.
  std::string proc(const std::string& table, const char* kind) { return "`" + db_ + "`.`sp_" + table + "_" + kind + "`"; }
};

// The columns cover the special cases: version and is_deleted are to be recognised without being
// named in the options, doubled is computed and cannot be written, and secret is invisible, so
// SELECT * would miss it.
const char* kDocs =
    "CREATE TABLE docs (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, title VARCHAR(200) NOT NULL, body MEDIUMTEXT NULL, "
    "created_by VARCHAR(128) NOT NULL, updated_by VARCHAR(128) NULL, version INT NOT NULL DEFAULT 0, "
    "doubled INT AS (version * 2) VIRTUAL, secret VARCHAR(10) NULL INVISIBLE, is_deleted TINYINT(1) NOT NULL DEFAULT 0)";

// Insert, upsert, update with its version check, patch, get, soft delete,
// list and the archive batch, in actor mode with an error log.
TEST_F(MariadbProcgen, CrudProceduresOfASoftDeletedVersionedTable) {
  run(kDocs);
  // An account belongs to the server and not to the test database, so one left by a stopped run is
  // reused here and the test drops it at the end.
  run("CREATE USER IF NOT EXISTS 'dv_crud_app'@'%'");
  const Json p = preview("docs", {{"actorColumns", true},
                                  {"archiveTable", "docs_archive"},
                                  {"errorLogTable", "crud_errors"},
                                  {"grantUsers", {"dv_crud_app"}},
                                  {"filterColumns", {"title", "created_by"}},
                                  {"sortColumns", {"title", "id"}},
                                  {"chunkSize", 2}});
  ASSERT_EQ(p["effective"]["rowVersionColumn"], "version");
  ASSERT_EQ(p["effective"]["softDeleteColumn"], "is_deleted");
  run_all(p);
  run_lines(p["grantScript"].get<std::string>());

  // The last argument is the actor. It fills created_by and updated_by, so 'ignored' is never
  // stored and row 1 gets alice in both.
  run("CALL " + proc("docs", "insert") + "('first', 'ignored', 'alice')");
  // An empty actor falls back to CURRENT_USER(), which the query below expects in both columns of
  // row 2. The passed 'x' and 'y' are dropped as before.
  run("CALL " + proc("docs", "insert_full") + "('second', 'b2', 'x', 'y', 0, 0, '')");
  run("CALL " + proc("docs", "upsert") + "('third', 'x', 'bob')");
  run("CALL " + proc("docs", "upsert_full") + "('fourth', NULL, 'x', 'y', 0, 0, 'carol')");
  EXPECT_EQ(rows("SELECT id, title, created_by = CURRENT_USER(), updated_by FROM docs ORDER BY id"),
            (std::vector<std::string>{"Int 1|first|Int 0|alice", "Int 2|second|Int 1|" + one("SELECT CURRENT_USER()"),
                                      "Int 3|third|Int 0|bob", "Int 4|fourth|Int 0|carol"}));

  // The passed version 0 matches the stored one, so the update goes through and raises it to 1.
  // created_by stays alice although 'x' is passed.
  run("CALL " + proc("docs", "update") + "(1, 'first!', 'body', 'x', 'y', 0, 0, 'dave')");
  EXPECT_EQ(one("SELECT title, version, created_by, updated_by FROM docs WHERE id = 1"), "first!|Int 1|alice|dave");
  // Version 0 is stale by now, so the procedure must raise an error and change nothing.
  const std::string stale = call_error("CALL " + proc("docs", "update") + "(1, 'lost', NULL, 'x', 'y', 0, 0, 'eve')");
  EXPECT_NE(stale.find("Kayıt başkası tarafından değiştirildi veya bulunamadı."), std::string::npos) << stale;
  // The log row has to survive the failed call, so it must not be undone together with the update.
  EXPECT_EQ(one("SELECT procedure_name, `sqlstate` FROM crud_errors"), "sp_docs_update|45000");

  // NULL means "leave as it is": the title stays first!, the body becomes patched, and the version
  // goes from 1 to 2.
  run("CALL " + proc("docs", "patch") + "(1, NULL, 'patched', NULL, NULL, NULL, 1, 'frank')");
  EXPECT_EQ(one("SELECT title, body, version, updated_by FROM docs WHERE id = 1"), "first!|patched|Int 2|frank");
  // Fourteen characters reach just into the body column, enough to show the id, the title and the
  // start of "patched".
  EXPECT_EQ(one("CALL " + proc("docs", "get") + "(1)").substr(0, 14), "Int 1|first!|p");

  // The row stays in the table with its flag set, and get no longer returns it.
  run("CALL " + proc("docs", "delete") + "(2)");
  EXPECT_EQ(one("SELECT is_deleted FROM docs WHERE id = 2"), "Bool true");
  EXPECT_EQ(rows("CALL " + proc("docs", "get") + "(2)").size(), 0u);

  // Takes the second field of each row, the text between the first two bars, so "Int 3|third|..."
  // adds "third,". This relies on the title following the id and on titles without a bar.
  auto titles = [&](const std::string& args) {
    std::string out;
    for (const auto& r : rows("CALL " + proc("docs", "list") + "(" + args + ")")) out += r.substr(r.find('|') + 1, r.find('|', r.find('|') + 1) - r.find('|') - 1) + ",";
    return out;
  };
  // The title 'second' is missing from the lists because row 2 is soft deleted.
  EXPECT_EQ(titles("NULL, NULL, NULL, 'title', 'DESC', NULL, NULL"), "third,fourth,first!,");
  // The first argument is a substring search: 'ir' is found in first! and third but not in fourth.
  EXPECT_EQ(titles("'ir', NULL, NULL, 'title', 'asc', NULL, NULL"), "first!,third,");
  // An empty search text filters nothing, so the exact title in the second argument decides.
  EXPECT_EQ(titles("'', 'third', NULL, NULL, NULL, NULL, NULL"), "third,");
  // A sort name outside sortColumns falls back to the id order and never reaches the SQL. The live
  // ids are 1, 3 and 4, so one row after skipping one is third.
  EXPECT_EQ(titles("NULL, NULL, NULL, 'id; DROP TABLE docs', NULL, 1, 1"), "third,");
  // The out-of-range values are clamped instead of failing: limit 0 still gives one row, and
  // offset -5 starts at the beginning.
  EXPECT_EQ(titles("NULL, NULL, NULL, 'id', NULL, 0, -5"), "first!,");

  // Together with row 2, three rows are now deleted, more than the chunkSize of 2, and a single
  // call has to move them all.
  run("UPDATE docs SET is_deleted = 1, secret = 'kept' WHERE id IN (1, 3)");
  run("CALL " + proc("docs", "archive_batch") + "(NULL)");
  EXPECT_EQ(rows("SELECT id FROM docs ORDER BY id"), (std::vector<std::string>{"Int 4"}));
  // The archive must keep the invisible column and the computed one: row 1 has version 2, so
  // doubled is 4.
  EXPECT_EQ(rows("SELECT id, secret, doubled FROM docs_archive ORDER BY id"),
            (std::vector<std::string>{"Int 1|kept|Int 4", "Int 2|Null|Int 0", "Int 3|kept|Int 0"}));

  // One privilege row for each of the ten procedures: insert, insert_full, upsert, upsert_full,
  // update, patch, get, delete, list and archive_batch.
  EXPECT_EQ(one("SELECT COUNT(*) FROM mysql.procs_priv WHERE User = 'dv_crud_app' AND Db = '" + db_ + "'"), "Int 10");
  run_lines(p["rollbackScript"].get<std::string>());
  EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" + db_ + "'"), "Int 0");
  run("DROP USER 'dv_crud_app'@'%'");
}

// Hard delete and the purge batch on a table without soft delete, with a
// quote and a backslash in its names and a time row version.
TEST_F(MariadbProcgen, CrudProceduresOfAPlainTableWithAwkwardNames) {
  // Two layers of escaping apply from here on. The C++ literal holds one backslash, which stays
  // single inside backticks but must be doubled inside an SQL string.
  const std::string table = "it's\\ş";
  run("CREATE TABLE `it's\\ş` (k1 INT NOT NULL, k2 VARCHAR(5) NOT NULL, `na\\me'` VARCHAR(20) NOT NULL, "
      "updated_at DATETIME(6) NOT NULL DEFAULT '2020-01-01', state ENUM('a','b') NOT NULL DEFAULT 'a', PRIMARY KEY (k1, k2))");
  const Json p = preview(table, Json::object());
  ASSERT_EQ(p["effective"]["rowVersionColumn"], "updated_at");
  run_all(p);
  const std::string t = "`" + db_ + "`.`sp_it's\\ş_";
  run("CALL " + t + "insert`(1, 'x', 'o''ne\\\\')");
  run("CALL " + t + "insert_full`(2, 'y', 'two', '2020-01-01', 'b')");
  EXPECT_EQ(one("SELECT `na\\me'` FROM `it's\\ş` WHERE k1 = 1"), "o'ne\\");
  // The passed time is the expected row version. It equals the stored one, so the update succeeds
  // and moves updated_at to the present, which makes the same time stale for the next call.
  run("CALL " + t + "update`(2, 'y', 'zwei', '2020-01-01', 'a')");
  EXPECT_EQ(one("SELECT `na\\me'`, updated_at > '2021-01-02', state FROM `it's\\ş` WHERE k1 = 2"), "zwei|Int 1|a");
  EXPECT_NE(call_error("CALL " + t + "update`(2, 'y', 'drei', '2020-01-01', 'a')").find("Kayıt başkası"), std::string::npos);
  // The sort column is passed as a string, so its quote and backslash must still match the real
  // column name.
  EXPECT_EQ(rows("CALL " + t + "list`('o''ne', NULL, NULL, NULL, 'na\\\\me''', NULL, NULL, NULL)").size(), 1u);
  // With no soft delete column the row really goes, leaving one of two for the purge.
  run("CALL " + t + "delete`(1, 'x')");
  EXPECT_EQ(one("SELECT COUNT(*) FROM `it's\\ş`"), "Int 1");
  run("CALL " + t + "purge_batch`(1)");
  EXPECT_EQ(one("SELECT COUNT(*) FROM `it's\\ş`"), "Int 0");
}

TEST_F(MariadbProcgen, RefusalsAndTheDefaultPreview) {
  run("CREATE TABLE orders (id INT PRIMARY KEY, note VARCHAR(10))");
  const auto plain = invoke("preview_crud_procedures", {{"handle", handle_json_}, {"database", db_}, {"table", "orders"}});
  ASSERT_TRUE(plain.ok) << plain.body;
  // The plain command, an empty options object and absent options must all give the same preview.
  EXPECT_EQ(Json::parse(plain.body), preview("orders", Json::object()));
  EXPECT_EQ(Json::parse(plain.body), preview("orders", Json()));

  const auto missing = invoke("preview_crud_procedures", {{"handle", handle_json_}, {"database", db_}, {"table", "nope"}});
  EXPECT_EQ(missing.error(), "Tablo sütunları alınamadı.");
  // A function and a trigger block the names as well, although neither is a procedure, and the
  // comparison ignores case. The message lists the names to be generated, hence sp_orders_get in
  // lower case.
  run("CREATE FUNCTION SP_ORDERS_GET() RETURNS INT RETURN 1");
  run("CREATE TRIGGER sp_orders_list BEFORE INSERT ON orders FOR EACH ROW SET NEW.note = NEW.note");
  const auto taken = invoke("preview_crud_procedures", {{"handle", handle_json_}, {"database", db_}, {"table", "orders"}});
  EXPECT_EQ(taken.error(),
            "Procedure adları zaten kullanımda; mevcut nesneler korunmak için değiştirilmedi: sp_orders_get, sp_orders_list");
  Json other = handle_json_;
  other["session_id"] = "nobody";
  EXPECT_EQ(invoke("preview_crud_procedures", {{"handle", other}, {"database", db_}, {"table", "orders"}}).error(),
            "Oturum bulunamadı: nobody");
}

TEST_F(MariadbProcgen, DriftOfTextAndOfTheTable) {
  run("CREATE TABLE notes (id INT PRIMARY KEY, body TEXT COMMENT 'first')");
  const Json p = preview("notes", Json::object());
  const std::string statement = p["statements"][0];
  // The head of the script, the statement plus one more character, must count as unedited too.
  std::string script_part = p["script"].get<std::string>().substr(0, statement.size() + 1);
  auto drift = [&](const std::string& sql) { return invoke("crud_procedure_drift", {{"sql", sql}}).body; };
  EXPECT_EQ(drift(statement), "false");
  EXPECT_EQ(drift(script_part), "false");
  // Changed line endings alone are not an edit.
  std::string crlf;
  for (char c : statement) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(drift(crlf), "false");
  std::string edited = statement;
  // Flipping the lowest bit changes one character and keeps the length, so the check can't rest on
  // length alone.
  edited[edited.size() - 10] ^= 1;
  EXPECT_EQ(drift(edited), "true");
  EXPECT_EQ(invoke("crud_procedure_drift", {{"sql", "SELECT 1"}}).error(), "Dravolin CRUD meta verisi bulunamadı.");

  // Compares the table described in the text with the live one. Text without metadata gives null
  // here, while the text check above reports an error.
  auto schema = [&](const std::string& sql) {
    return invoke("check_crud_schema_drift", {{"handle", handle_json_}, {"database", db_}, {"sql", sql}}).body;
  };
  EXPECT_EQ(schema(statement), "false");
  EXPECT_EQ(schema("SELECT 1"), "null");
  // Even a changed column comment counts as drift; the statement itself is untouched.
  run("ALTER TABLE notes MODIFY body TEXT COMMENT 'second'");
  EXPECT_EQ(schema(statement), "true");
}

// Each wizard request's procedure created and CALLed over a small fixture,
// with its set-based rewrite run and its chunked procedure CALLed.
TEST_F(MariadbProcgen, CursorProceduresAndTheirRewritesRun) {
  // Restores the same starting point before each variant, since the procedures change or delete
  // the rows. Two log rows are 40 and 50 days old and one is new, which is what the deleting cases
  // are measured by.
  auto reset = [&] {
    for (const char* s : {"DROP TABLE IF EXISTS orders, staging, logs, audit", "DROP PROCEDURE IF EXISTS log_row",
                          "CREATE TABLE orders (id INT PRIMARY KEY, status ENUM('new','done') NOT NULL DEFAULT 'new', "
                          "total DECIMAL(12,2), note VARCHAR(40))",
                          "CREATE TABLE staging (id INT PRIMARY KEY, total DECIMAL(12,2))",
                          "CREATE TABLE logs (id INT PRIMARY KEY, seen TINYINT, created DATETIME)",
                          "CREATE TABLE audit (order_id INT)",
                          "CREATE PROCEDURE log_row(IN p INT) INSERT INTO audit VALUES (p)",
                          "INSERT INTO orders VALUES (1, 'new', 10, NULL), (2, 'done', 20, NULL), (3, 'new', 30, NULL)",
                          "INSERT INTO staging VALUES (1, 11), (3, 33)",
                          "INSERT INTO logs VALUES (1, 0, NOW() - INTERVAL 40 DAY), (2, 0, NOW() - INTERVAL 50 DAY), "
                          "(3, 0, NOW())"})
      run(s);
  };
  for (const auto& c : dv::test::cursor_cases()) {
    SCOPED_TRACE(c.file);
    reset();
    std::string text = c.spec;
    // The specs name a schema shop, which is replaced in the raw JSON text before parsing. The
    // search resumes at the start of the inserted name, so that name must not contain the pattern
    // itself, nor characters that JSON would need escaped.
    for (const std::string from : {"`shop`.", "shop."})
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), "`" + db_ + "`.");
    const auto r = invoke("preview_cursor_procedure", {{"handle", handle_json_}, {"spec", Json::parse(text)}});
    ASSERT_TRUE(r.ok) << r.body;
    const Json p = Json::parse(r.body);
    run(p["statement"].get<std::string>());
    // 17 is the length of "CREATE PROCEDURE ", so this cuts out the quoted name up to the first
    // parenthesis. It relies on the statement starting with exactly those words.
    const std::string name = p["statement"].get<std::string>().substr(17, p["statement"].get<std::string>().find('(') - 17);
    run("CALL " + name + "()");
    run("DROP PROCEDURE " + name);
    const std::string after = one("SELECT (SELECT COUNT(*) FROM audit), (SELECT COUNT(*) FROM orders), "
                                  "(SELECT GROUP_CONCAT(total ORDER BY id) FROM orders), (SELECT COUNT(*) FROM logs)");
    // Values are the audit count, order count, order totals and log count. The row-by-row cases
    // call log_row for three orders; the update takes 11 and 33 from staging; the delete leaves
    // order 2; the last case removes the two old logs.
    const std::map<std::string, std::string> expected = {
        {"cursor_defaults", "Int 3|Int 3|10.00,20.00,30.00|Int 3"},
        {"cursor_every_option", "Int 3|Int 3|10.00,20.00,30.00|Int 3"},
        {"for_loop_every_option", "Int 3|Int 3|10.00,20.00,30.00|Int 3"},
        {"set_based_from_update", "Int 0|Int 3|11.00,20.00,33.00|Int 3"},
        {"set_based_from_delete", "Int 0|Int 1|20.00|Int 3"},
        {"key_based_and_chunked", "Int 0|Int 3|10.00,20.00,30.00|Int 1"}};
    // at() throws for an unlisted name, so a new cursor case needs its entry in the map.
    EXPECT_EQ(after, expected.at(c.file));
    if (p.contains("setBasedAlternative")) {
      // The rewrite is only required to run without error; its rows are not compared.
      reset();
      run(p["setBasedAlternative"].get<std::string>());
    }
    if (p.contains("chunkedAlternative")) {
      // Without a fresh start the old logs would already be gone and the count of 1 would prove
      // nothing.
      reset();
      run(p["chunkedAlternative"].get<std::string>());
      const std::string chunk = p["chunkedAlternative"].get<std::string>();
      run("CALL " + chunk.substr(17, chunk.find('(') - 17) + "()");
      EXPECT_EQ(one("SELECT COUNT(*) FROM logs"), "Int 1");
    }
  }
}

}  // namespace
