// Scripts nobody here wrote, replayed through a query tab beside the
// server's own client on the same text: the dumps mariadb-dump and the
// studio's SQL dump write, and the sys schema and help tables scripts the
// server's package installs.
#include "query_tab_fixture.h"

#include "support/package_scripts.h"
#include "support/own_mariadb.h"

namespace dv::test {
namespace {

// A schema with a foreign key, a view, routines and a trigger whose bodies
// hold terminators, and rows holding ; ' \ and line breaks.
const char* const kSource[] = {
    "CREATE TABLE parent (id INT PRIMARY KEY, name VARCHAR(60)) ENGINE=InnoDB CHARACTER SET utf8mb4",
    "CREATE TABLE child (id INT PRIMARY KEY, parent_id INT, note TEXT, FOREIGN KEY (parent_id) REFERENCES parent (id)) "
    "ENGINE=InnoDB CHARACTER SET utf8mb4",
    "CREATE TABLE audit (n INT AUTO_INCREMENT PRIMARY KEY, what TEXT) ENGINE=InnoDB CHARACTER SET utf8mb4",
    "CREATE TRIGGER child_ai AFTER INSERT ON child FOR EACH ROW\nBEGIN\n  INSERT INTO audit (what) VALUES "
    "(CONCAT('child ', NEW.id, '; done'));\nEND",
    "INSERT INTO parent VALUES (1, 'it''s; one'), (2, 'back\\\\slash \\'q\\''), (3, 'two\\nlines;\\r\\n--'), "
    "(4, 'şehir 😀')",
    "INSERT INTO child VALUES (1, 1, 'DELIMITER ;;'), (2, 2, 'a\\\\'), (3, 3, NULL), (4, 4, '/*!40101 x */; #')",
    "CREATE VIEW named AS SELECT c.id, p.name FROM child c JOIN parent p ON p.id = c.parent_id",
    "CREATE PROCEDURE add_child(IN i INT)\nBEGIN\n  INSERT INTO child VALUES (i, 1, 'p; q');\n"
    "  INSERT INTO audit (what) VALUES ('added;');\nEND",
    "CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC\nBEGIN\n  DECLARE y INT;\n  SET y = x * 2;\n  RETURN y;\nEND",
};

// Adds a third database, source(), to those of the fixture. The dumps are taken from it, while db_
// and client_db() are the two targets they are replayed into, so a dump is not replayed over the
// objects it was read from.
class MariadbQueryTabReplayTest : public MariadbQueryTabTest {
 protected:
  std::string source() const { return db_ + "_s"; }
  // Leaves DB existing and empty, whatever it held before. Both statements name the database
  // themselves and pass no current one, since it does not exist between the drop and the create.
  void fresh(const std::string& db) {
    run("DROP DATABASE IF EXISTS `" + db + "`", std::nullopt);
    run("CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4", std::nullopt);
  }
  // The source goes first, while the session is still open, because the base TearDown goes on to
  // end the test. An empty session_id means SetUp did not get as far as connecting, and then there
  // is nothing to drop. The result is ignored so that a failed drop does not keep the base from
  // running.
  void TearDown() override {
    if (!handle_.session_id.empty()) (void)manager_->execute(handle_, "DROP DATABASE IF EXISTS `" + source() + "`", std::nullopt);
    MariadbQueryTabTest::TearDown();
  }
};

TEST_F(MariadbQueryTabReplayTest, DumpsReplayAsTheClientReplaysThem) {
  fresh(source());
  // The order of kSource matters: parent comes before the child that references it, and the
  // trigger before child's rows. The four child rows therefore leave four rows in audit, which the
  // dumps must carry over as data.
  for (const char* sql : kSource) run(sql, source());
  // --routines is needed because mariadb-dump leaves routines out by default, while triggers are
  // included. --no-defaults has to come first and keeps the machine's option files from changing
  // the dump. With a plain database name the dump holds no CREATE DATABASE or USE, so the same
  // text can be replayed into either target.
  const auto client_dump =
      run_process({"mariadb-dump", "--no-defaults", "-h", host_, "-P", port_, "-u", user_, "--routines", source()}, "",
                  {"MYSQL_PWD=" + password_});
  ASSERT_EQ(client_dump.exit_code, 0) << client_dump.err;
  // Names each object kSource creates. One left out here would be missing on both sides of the
  // replay alike, and the fingerprints would still agree, so a new object in kSource needs its
  // entry here too.
  const Json selection = {{"tables", {"audit", "child", "parent"}},
                          {"views", {"named"}},
                          {"routines", {{{"name", "add_child"}, {"routineType", "PROCEDURE"}},
                                        {{"name", "twice"}, {"routineType", "FUNCTION"}}}},
                          {"triggers", {"child_ai"}},
                          {"events", Json::array()}};
  const auto studio_dump = invoke("dump_sql", {{"handle", handle_json_}, {"database", source()}, {"tables", Json::array()},
                                               {"options", Json::object()}, {"selection", selection}});
  ASSERT_TRUE(studio_dump.ok) << studio_dump.body;
  // mariadb-dump's text is its raw output, while dump_sql replies with a JSON string that must be
  // parsed to get back the real line breaks and quotes.
  const std::pair<const char*, std::string> dumps[] = {{"mariadb-dump", client_dump.out},
                                                       {"dump_sql", Json::parse(studio_dump.body).get<std::string>()}};
  int n = 0;
  for (const auto& [name, text] : dumps) {
    SCOPED_TRACE(name);
    // Both targets are emptied for each dump, so the second round cannot pass on objects the first
    // one left.
    fresh(db_);
    fresh(client_db());
    // Each dump gets a tab of its own, dump1 and then dump2, so session settings made by the first
    // text do not carry into the second. The client starts as a new process each time as well.
    const auto reply = tab_run(text, "dump" + std::to_string(++n));
    const auto theirs = client(text, client_db());
    EXPECT_TRUE(reply["failed"].is_null()) << reply["failed"].dump();
    EXPECT_EQ(reply["stopped"], false);
    EXPECT_EQ(theirs.exit_code, 0) << theirs.err;
    // Equal exit states are not enough: this compares tables, checksums, views, routines and
    // triggers. fingerprint() writes each database's own name as DB, so a view definition that
    // mentions it still matches.
    EXPECT_EQ(fingerprint(db_), fingerprint(client_db()));
  }
}

// The package's scripts write the server's own sys and mysql databases, so
// each side runs them unchanged on a server of the test's own.
class MariadbPackageScriptTest : public ::testing::Test {
 protected:
  // What the scripts leave: sys's objects with their definitions and its
  // settings' rows, the help tables' checksums, and the performance schema's
  // setup, which only the sys routines change when called.
  static std::string state(const OwnMariadb& server) {
    // group_concat_max_len is raised first because the server cuts GROUP_CONCAT at that length,
    // and the MD5 over setup_instruments would then cover just the beginning of the list. The
    // ORDER BY clauses make the text comparable between two servers.
    return server.sql(
        "SET SESSION group_concat_max_len = 16777216;\n"
        "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'sys' ORDER BY 1;\n"
        "SELECT TABLE_NAME, MD5(VIEW_DEFINITION), DEFINER, SECURITY_TYPE FROM information_schema.VIEWS "
        "WHERE TABLE_SCHEMA = 'sys' ORDER BY 1;\n"
        "SELECT ROUTINE_TYPE, ROUTINE_NAME, MD5(ROUTINE_DEFINITION), DEFINER, SQL_MODE FROM information_schema.ROUTINES "
        "WHERE ROUTINE_SCHEMA = 'sys' ORDER BY 1, 2;\n"
        "SELECT TRIGGER_NAME, MD5(ACTION_STATEMENT) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'sys' "
        "ORDER BY 1;\n"
        "SELECT variable, value, set_by FROM sys.sys_config ORDER BY 1;\n"
        "CHECKSUM TABLE mysql.help_topic, mysql.help_category, mysql.help_keyword, mysql.help_relation;\n"
        "SELECT COUNT(*) FROM mysql.help_topic;\n"
        "SELECT MD5(GROUP_CONCAT(NAME, ENABLED, TIMED ORDER BY NAME)) FROM performance_schema.setup_instruments;\n"
        "SELECT * FROM performance_schema.setup_consumers ORDER BY 1;\n"
        "SELECT * FROM performance_schema.setup_actors ORDER BY 1, 2, 3;\n"
        "SELECT DISTINCT NAME, INSTRUMENTED FROM performance_schema.threads WHERE TYPE = 'BACKGROUND' ORDER BY 1, 2;\n");
  }
};

TEST_F(MariadbPackageScriptTest, SysSchemaAndHelpTablesReplayAsTheClientRunsThem) {
  DV_PACKAGE_SCRIPT(sys, mariadb_share_dir() / "mysql_sys_schema.sql");
  DV_PACKAGE_SCRIPT(help, mariadb_share_dir() / "fill_help_tables.sql");
  // state() compares the performance schema's setup tables, and MariaDB has that schema off by
  // default, so both servers turn it on.
  OwnMariadb theirs({"--performance-schema=ON"});
  OwnMariadb ours({"--performance-schema=ON"});
  ASSERT_TRUE(theirs.running() && ours.running());
  // The two servers must agree before any script runs. Otherwise a difference at the end could
  // come from the installation and not from the replay.
  const std::string before = state(ours);
  ASSERT_EQ(before, state(theirs));

  auto manager = std::make_shared<dv::db::DbManager>();
  TestApp app;
  app.manage(manager);
  // Runs a command and blocks until it settles, for up to 300 seconds. On a timeout it records a
  // failure and returns a default Settled, so the empty optional is not dereferenced.
  auto invoke = [&](const char* name, Json args) {
    ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app;
    dv::app::run_command(*dv::app::find_command(name), std::move(request));
    auto settled = capture.wait(std::chrono::seconds(300));
    EXPECT_TRUE(settled.has_value()) << name;
    return settled.value_or(Settled{});
  };
  const auto connected = invoke("connect", {{"session", {{"id", "own"}, {"name", "own"}, {"db_type", "mysql"},
                                                         {"host", "127.0.0.1"}, {"port", ours.port()}, {"user", "dv"},
                                                         {"password", ours.password()}, {"timeout", 5}}}});
  ASSERT_TRUE(connected.ok) << connected.body;
  const Json handle = Json::parse(connected.body);

  for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"sys schema", sys}, {"help tables", help}}) {
    SCOPED_TRACE(name);
    const auto run = invoke("query_tab_run", {{"handle", handle}, {"tab", "scripts"}, {"text", text}, {"mode", "script"},
                                              {"maxRows", 100}});
    ASSERT_TRUE(run.ok) << run.body;
    const Json reply = Json::parse(run.body);
    EXPECT_TRUE(reply["failed"].is_null()) << reply["failed"].dump();
    // A null offset means that no text is left to run, so the script was taken to its end.
    EXPECT_TRUE(reply["offset"].is_null());
    const auto client = run_process({"mariadb", "--no-defaults", "--batch", "--comments", "-h", "127.0.0.1", "-P",
                                     std::to_string(theirs.port()), "-u", "dv"},
                                    text, {"MYSQL_PWD=" + theirs.password()});
    EXPECT_EQ(client.exit_code, 0) << client.err;
  }
  const std::string after = state(ours);
  EXPECT_NE(after, before);  // the scripts ran
  EXPECT_EQ(after, state(theirs));
  (void)invoke("disconnect", {{"handle", handle}});
}

}  // namespace
}  // namespace dv::test
