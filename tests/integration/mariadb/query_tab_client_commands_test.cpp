// The MariaDB client's own commands in a query tab's script, beside the
// client on the same text: those the tab does as the client does leave the
// same objects and rows; the others stop the script with their name.
#include "query_tab_fixture.h"

namespace dv::test {
namespace {

struct ClientCase {
  const char* name;
  std::vector<std::string> fixture;  // run in both databases first
  std::string script;
  // The client as the server's own bootstrap runs it, dropping comments
  // (keeping them, it sends a "--x" line alone, which the server refuses).
  bool drops_comments = false;
};

const ClientCase kAsTheClient[] = {
    {"\\d is DELIMITER's short form",
     {"CREATE TABLE t1 (id INT)", "INSERT INTO t1 VALUES (1), (2)"},
     "\\d //\nCREATE PROCEDURE p()\nBEGIN\n  DELETE FROM t1;\nEND //\n\\d ;\nINSERT INTO t1 VALUES (3);\n"},
    {"a quoted DELIMITER",
     {"CREATE TABLE t (id INT)"},
     "DELIMITER '$$'\nCREATE PROCEDURE fill()\nBEGIN\n  INSERT INTO t VALUES (1);\n  INSERT INTO t VALUES (2);\nEND$$\n"
     "DELIMITER ;\nCALL fill();\n"},
    {"a \"--\" line with no blank after the dashes",
     {"CREATE TABLE t (id INT)"},
     "--- a note\nINSERT INTO t VALUES (1);\n--\tanother\n--x\nINSERT INTO t VALUES (2);\n",
     true},
    {"a comment after a routine's terminator",
     {},
     "CREATE PROCEDURE p() SELECT 1; # note\nDELIMITER //\nCREATE FUNCTION f() RETURNS INT RETURN 2 // -- two\n"
     "DELIMITER ;\n"},
    {"\\c drops the statement so far, \\u is USE",
     {"CREATE TABLE t (id INT)", "CREATE TABLE `{other}`.t (id INT)"},
     "INSERT INTO t VALUES (1) \\c\nINSERT INTO t VALUES (2);\n\\u {other}\nINSERT INTO t VALUES (3);\n"},
};

TEST_F(MariadbQueryTabTest, ClientCommandsTheTabDoesLeaveWhatTheClientLeaves) {
  int n = 0;
  for (const ClientCase& c : kAsTheClient) {
    SCOPED_TRACE(c.name);
    for (const auto& db : {db_, client_db()}) {
      for (const auto& name : {db, other(db)}) {
        run("DROP DATABASE IF EXISTS `" + name + "`", std::nullopt);
        run("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4", std::nullopt);
      }
      for (const auto& sql : c.fixture) run(placed(sql, db), db);
    }
    const auto reply = tab_run(placed(c.script, db_), "client" + std::to_string(++n));
    const auto theirs =
        c.drops_comments
            ? run_process({"mariadb", "--batch", "--default-character-set=utf8mb4", "-h", host_, "-P", port_, "-u",
                           user_, "--database=" + client_db()},
                          placed(c.script, client_db()), {"MYSQL_PWD=" + password_})
            : client(placed(c.script, client_db()), client_db());
    ASSERT_TRUE(reply.is_object());
    EXPECT_TRUE(reply["failed"].is_null()) << reply.dump();
    EXPECT_EQ(theirs.exit_code, 0) << theirs.err;
    EXPECT_EQ(fingerprint(db_), fingerprint(client_db()));
    EXPECT_EQ(fingerprint(other(db_)), fingerprint(other(client_db())));
  }
}

struct RefusalCase {
  std::string script;
  std::string command;  // what the refusal names
  std::string error;    // the text, when not the refusal's
};

// The command the tab does not run stops the script where it stands (what
// came before ran, nothing after), and "Devam et" goes on after it.
TEST_F(MariadbQueryTabTest, ClientCommandsTheTabDoesNotRunStopTheScript) {
  const std::string refused = " mariadb istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz.";
  const RefusalCase cases[] = {
      {"INSERT INTO t VALUES (1);\nsource nofile.sql\nINSERT INTO t VALUES (2);\n", "`source`", ""},
      {"INSERT INTO t VALUES (1);\n\\. nofile.sql\nINSERT INTO t VALUES (2);\n", "`\\.`", ""},
      {"INSERT INTO t VALUES (1);\nsystem rm -rf x\nINSERT INTO t VALUES (2);\n", "`system`", ""},
      {"INSERT INTO t VALUES (1);\nINSERT INTO t \\p VALUES (9);\nINSERT INTO t VALUES (2);\n", "`\\p`", ""},
      {"INSERT INTO t VALUES (1);\ndelimiter\nINSERT INTO t VALUES (2);\n", "", "DELIMITER bir ayraç ister: DELIMITER // gibi."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    run("DROP TABLE IF EXISTS t");
    run("CREATE TABLE t (id INT)");
    const std::string tab = "refused" + std::to_string(++n);
    const auto reply = tab_run(c.script, tab);
    ASSERT_TRUE(reply["failed"].is_object()) << reply.dump();
    EXPECT_EQ(reply["failed"]["error"], c.error.empty() ? c.command + refused : c.error);
    EXPECT_EQ(reply["ran"], 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 1);
    ASSERT_TRUE(reply["offset"].is_number()) << reply.dump();
    const auto rest = tab_run(c.script, tab, {{"offset", reply["offset"]}, {"resume", reply["resume"]}});
    EXPECT_TRUE(rest["failed"].is_null()) << rest.dump();
    EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 2);
    EXPECT_EQ(number("SELECT COUNT(*) FROM t WHERE id = 9"), 0);
  }
  // Run alone, with the cursor on it, the command is refused the same way.
  const std::string text = "INSERT INTO t VALUES (1);\nsource nofile.sql\n";
  const auto alone = tab_run(text, "alone", {{"mode", "statement"}, {"cursor", text.find("nofile")}});
  ASSERT_TRUE(alone["failed"].is_object()) << alone.dump();
  EXPECT_EQ(alone["failed"]["error"], "`source`" + refused);
  EXPECT_EQ(alone["ran"], 0);
}

// "Devam et" goes on where the failure left the text, under the string
// rules the script set before it: the backslash is a character now.
TEST_F(MariadbQueryTabTest, ResumeKeepsTheStringRulesInForceAtTheFailure) {
  run("CREATE TABLE notes (body TEXT)");
  const std::string text =
      "SELECT 'a\\'b';\nSET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES');\nSELECT nosuch;\n"
      "INSERT INTO notes VALUES ('x\\');\nDELIMITER //\nINSERT INTO notes VALUES ('y;z')//\n";
  const auto first = tab_run(text);
  ASSERT_TRUE(first["failed"].is_object()) << first.dump();
  EXPECT_EQ(first["ran"], 2);
  ASSERT_TRUE(first["offset"].is_number());
  ASSERT_TRUE(first["resume"].is_string());
  const auto rest = tab_run(text, "t1", {{"offset", first["offset"]}, {"resume", first["resume"]}});
  EXPECT_TRUE(rest["failed"].is_null()) << rest.dump();
  EXPECT_EQ(rest["ran"], 2);
  EXPECT_EQ(number("SELECT COUNT(*) FROM notes WHERE body = 'x\\\\'"), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM notes WHERE body = 'y;z'"), 1);
}

}  // namespace
}  // namespace dv::test
