// Views, events, routines and databases through the dispatcher on the real
// MariaDB: each preview run back through its create command, read from
// information_schema, then dropped twice.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/command_session.h"
#include "support/test_servers.h"

namespace {

using dv::shell::Json;

// Each test turns a JSON spec into DDL with a preview command, passes that text to the matching
// create command, and compares what information_schema reports with the spec. SetUp opens one
// session and makes a fresh database, whose name carries a quote and a backtick so that quoting is
// exercised throughout. Commands go through cmd_ with JSON arguments, while checks and setup
// statements go straight to its manager with handle_; both use the same session. TearDown drops
// what databases_ lists, so a test that makes another database has to add the name there.
class MariadbObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
    DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
    DV_SERVER_VALUE(user, "DV_MARIADB_USER");
    DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(test.begin(), test.end(), test.begin(), [](unsigned char c) { return std::tolower(c); });
    // Twelve characters of the test name keep the databases apart: ViewsWithEveryClause gives
    // viewswitheve, EventsWithEverySchedule gives eventswithev. A new test whose name starts with
    // the same twelve letters would share a database with an existing one.
    db_ = "dv_obj_O'B`" + test.substr(0, 12);
    handle_json_ = cmd_.connect({{"id", "dv_obj_" + test.substr(0, 20)}, {"name", "test"}, {"db_type", "mysql"},
                                 {"host", host}, {"port", std::stoi(port)}, {"user", user}, {"password", password},
                                 {"timeout", 5}});
    handle_.session_id = handle_json_["session_id"];
    // Listed before it exists, so TearDown still drops it when a later step of SetUp fails.
    databases_.push_back(db_);
    // A run that was stopped before TearDown may have left the database behind, and the CREATE
    // below would then fail.
    run("DROP DATABASE IF EXISTS " + q(db_));
    run("CREATE DATABASE " + q(db_));
  }
  void TearDown() override {
    // IF EXISTS covers databases a test has already dropped, and the result is discarded so that
    // cleanup cannot fail a test.
    for (const auto& db : databases_) (void)cmd_.manager().execute(handle_, "DROP DATABASE IF EXISTS " + q(db), std::nullopt);
  }
  // Quotes an identifier by doubling backticks inside it: p`x becomes `p``x`.
  static std::string q(const std::string& name) {
    std::string out = "`";
    for (char c : name) out += c == '`' ? std::string("``") : std::string(1, c);
    return out + "`";
  }
  // Quotes a string literal. Quotes and backslashes are both doubled, so O'B becomes 'O''B'; the
  // backslash rule relies on an SQL mode in which backslash is an escape character.
  static std::string lit(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out + "'";
  }
  // The ASSERT leaves this function but not its caller, so a test goes on after a failed
  // statement, with the failure recorded.
  void run(const std::string& sql) {
    auto r = cmd_.manager().execute(handle_, sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // The first row of SQL, its cells as text ("NULL" for null).
  std::vector<std::string> row(const std::string& sql) { return first_row(cmd_.manager().run_query(handle_, sql, std::nullopt), sql); }
  // Takes a finished result instead of running the SQL, so it serves both the pool and a
  // connection the test holds itself. It uses EXPECT because ASSERT needs a void function. A
  // failed query and one without rows both give an empty vector, but the failed one has already
  // failed the test, so callers may read empty() as "no rows".
  static std::vector<std::string> first_row(const dv::db::DbResult<dv::db::QueryResult>& r, const std::string& sql) {
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    std::vector<std::string> out;
    if (!r || r->rows.empty()) return out;
    for (const auto& cell : r->rows.front()) {
      // Strings pass unchanged and integers become decimal text. Other cell types come out as
      // "NULL" too, so queries should select text or integers.
      if (std::holds_alternative<std::string>(cell)) out.push_back(std::get<std::string>(cell));
      else if (std::holds_alternative<std::int64_t>(cell)) out.push_back(std::to_string(std::get<std::int64_t>(cell)));
      else out.push_back("NULL");
    }
    return out;
  }
  // Fits VIEWS and TABLES. EVENTS, ROUTINES and PARAMETERS name their schema column differently,
  // so those queries spell out the condition.
  std::string in_db() const { return "TABLE_SCHEMA = " + lit(db_); }
  // The preview of SPEC, run through CREATE in the test's database.
  std::string preview_and_create(const char* preview, const char* create, const Json& spec) {
    // The create command gets exactly the text the preview returned, so a quoting error in the
    // preview shows up as a server error or a wrong catalog row. If the preview gives no string,
    // nothing is created.
    const Json text = cmd_.ok(preview, {{"spec", spec}});
    if (!text.is_string()) return "";
    cmd_.ok(create, {{"database", db_}, {"sql", text}});
    return text;
  }
  // The second pass finds the object gone and must still succeed. Success alone therefore doesn't
  // prove that anything was dropped, which is why the tests query information_schema afterwards.
  // args is a copy, so the caller's object stays as it was.
  void dropped_twice(const char* command, Json args) {
    args["database"] = db_;
    for (int i = 0; i < 2; ++i) cmd_.ok(command, args);
  }

  dv::test::CommandSession cmd_;
  // The handle as JSON, for commands that take it as an argument; handle_ carries the same session
  // id for direct manager calls.
  Json handle_json_;
  dv::db::ConnectionHandle handle_;
  std::string db_;
  std::vector<std::string> databases_;
};

TEST_F(MariadbObjects, ViewsWithEveryClause) {
  run("CREATE TABLE " + q(db_) + ".t (id INT PRIMARY KEY, n INT)");
  // The blanks around the name must be trimmed, since the row is looked up as 'a.v_1', and the dot
  // must stay inside one identifier instead of splitting schema from view. The body reads one
  // table without aggregation, which keeps the view updatable as a check option requires.
  preview_and_create("preview_view_ddl", "create_view",
                     {{"name", " a.v_1 "}, {"algorithm", "merge"}, {"definer", "CURRENT_USER"}, {"sqlSecurity", "invoker"},
                      {"body", "\n SELECT id, n FROM t WHERE n > 0 \n"}, {"checkOption", "local"}});
  EXPECT_EQ(row("SELECT CHECK_OPTION, SECURITY_TYPE, IS_UPDATABLE, ALGORITHM FROM information_schema.VIEWS WHERE " + in_db() +
                " AND TABLE_NAME = 'a.v_1'"),
            (std::vector<std::string>{"LOCAL", "INVOKER", "YES", "MERGE"}));
  // The check option holds: a row outside the view is refused through it.
  EXPECT_FALSE(cmd_.manager().execute(handle_, "INSERT INTO " + q(db_) + ".`a.v_1` VALUES (1, -1)", std::nullopt));

  // An account definer is quoted as user and host.
  preview_and_create("preview_view_ddl", "create_view",
                     {{"name", "a.v_1"}, {"orReplace", true}, {"definer", "dv@%"}, {"body", "SELECT 2 AS two"}});
  // The server stores its own rendering of the body, hence the lower-case select and the added
  // backticks. No view name is needed in the condition, because orReplace has left one view in the
  // database.
  EXPECT_EQ(row("SELECT DEFINER, VIEW_DEFINITION FROM information_schema.VIEWS WHERE " + in_db()),
            (std::vector<std::string>{"dv@%", "select 2 AS `two`"}));
  dropped_twice("drop_view", {{"name", "a.v_1"}});
  EXPECT_TRUE(row("SELECT 1 FROM information_schema.VIEWS WHERE " + in_db()).empty());
  // A second statement in the text is the server's refusal.
  const auto two = cmd_.refused("create_view", {{"database", db_}, {"sql", "CREATE VIEW w AS SELECT 1; DROP TABLE t"}});
  // rfind from position 0 tests for a prefix, leaving the server's own wording after it open.
  EXPECT_EQ(two.rfind("Sorgu çalıştırılamadı: ", 0), 0u) << two;
  // Table t still being there shows that the DROP after the semicolon did not run.
  EXPECT_FALSE(row("SELECT 1 FROM information_schema.TABLES WHERE " + in_db() + " AND TABLE_NAME = 't'").empty());
}

TEST_F(MariadbObjects, EventsWithEverySchedule) {
  // The dates lie far ahead, because a schedule that is already over is refused or dropped by the
  // server. The event is disabled, and its DELETE matches no row even if it ran. The comment holds
  // a quote and a single backslash, both of which must survive the literal quoting.
  preview_and_create("preview_event_ddl", "create_event",
                     {{"name", "e.1"},
                      {"schedule", {{"mode", "every"}, {"every", " 2 "}, {"interval", "hour"}, {"starts", "2030-01-01 00:00:00"},
                                    {"ends", "2031-01-01 00:00:00"}}},
                      {"onCompletion", "preserve"},
                      {"status", "disable"},
                      {"comment", "O'Brien \\ yedek"},
                      {"body", "DELETE FROM mysql.help_topic WHERE 1 = 0"}});
  EXPECT_EQ(row("SELECT INTERVAL_VALUE, INTERVAL_FIELD, STARTS, ENDS, ON_COMPLETION, STATUS, EVENT_COMMENT FROM "
                "information_schema.EVENTS WHERE EVENT_SCHEMA = " + lit(db_) + " AND EVENT_NAME = 'e.1'"),
            (std::vector<std::string>{"2", "HOUR", "2030-01-01 00:00:00", "2031-01-01 00:00:00", "PRESERVE", "DISABLED",
                                      "O'Brien \\ yedek"}));
  // A one-time event fills EXECUTE_AT instead of the interval columns, and disable_on_slave is
  // reported as SLAVESIDE_DISABLED.
  preview_and_create("preview_event_ddl", "create_event",
                     {{"name", "once"}, {"schedule", {{"mode", "at"}, {"at", "2030-06-01 12:00:00"}}},
                      {"onCompletion", "preserve"}, {"status", "disable_on_slave"}, {"body", "DO 1"}});
  EXPECT_EQ(row("SELECT EVENT_TYPE, EXECUTE_AT, STATUS FROM information_schema.EVENTS WHERE EVENT_SCHEMA = " + lit(db_) +
                " AND EVENT_NAME = 'once'"),
            (std::vector<std::string>{"ONE TIME", "2030-06-01 12:00:00", "SLAVESIDE_DISABLED"}));
  // The list has no ORDER BY: the server's row order is its own.
  auto names = cmd_.ok("list_events", {{"database", db_}}).get<std::vector<std::string>>();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"e.1", "once"}));
  // The padded name must be trimmed here as well. An untrimmed one would match no event and pass
  // unnoticed until the final check for leftover events.
  dropped_twice("drop_event", {{"name", " e.1 "}});
  dropped_twice("drop_event", {{"name", "once"}});
  EXPECT_TRUE(row("SELECT 1 FROM information_schema.EVENTS WHERE EVENT_SCHEMA = " + lit(db_)).empty());
}

TEST_F(MariadbObjects, ProceduresAndFunctions) {
  // A parameter is an array of name, type and optional mode; a has no mode and must come out as
  // IN.
  preview_and_create("preview_routine_ddl", "create_routine",
                     {{"name", "p`x"},
                      {"kind", "Procedure"},
                      {"params", {{"a", "INT"}, {"b", "INT", "out"}, {"c", "DECIMAL(10,2)", "inout"}}},
                      {"body", "BEGIN\n  SET b = a * 2;\n  SET c = c + 1;\nEND"}});
  // User variables live on one connection: the pool hands out clean ones.
  auto held = cmd_.manager().lease_connection(handle_, std::nullopt);
  ASSERT_TRUE(held) << held.error().message();
  ASSERT_TRUE((*held)->execute("SET @c = 1.5"));
  // With a = 21, b becomes 42; c starts at 1.5 and comes back as 2.50 because its type has two
  // decimals.
  auto called = (*held)->execute("CALL " + q(db_) + ".`p``x`(21, @b, @c)");
  ASSERT_TRUE(called) << called.error().message();
  const std::string read = "SELECT @b, CAST(@c AS CHAR)";
  EXPECT_EQ(first_row((*held)->run_query(read), read), (std::vector<std::string>{"42", "2.50"}));
  EXPECT_EQ(row("SELECT GROUP_CONCAT(PARAMETER_MODE ORDER BY ORDINAL_POSITION) FROM information_schema.PARAMETERS WHERE "
                "SPECIFIC_SCHEMA = " + lit(db_) + " AND SPECIFIC_NAME = 'p`x'"),
            (std::vector<std::string>{"IN,OUT,INOUT"}));
  // Json::array is spelled out because a braced list holding one pair of strings would become the
  // object {"n": "INT"} instead of a list with one parameter.
  preview_and_create("preview_routine_ddl", "create_routine",
                     {{"name", "twice"}, {"kind", "function"}, {"params", Json::array({Json::array({"n", "INT"})})}, {"returns", "INT"},
                      {"body", "RETURN n * 2"}});
  EXPECT_EQ(row("SELECT " + q(db_) + ".twice(4)"), (std::vector<std::string>{"8"}));
  // With neither params nor body the preview must still give a procedure that can be created and
  // called.
  preview_and_create("preview_routine_ddl", "create_routine", {{"name", "empty"}, {"kind", "procedure"}});
  run("CALL " + q(db_) + ".empty()");
  dropped_twice("drop_routine", {{"kind", "procedure"}, {"name", "p`x"}});
  dropped_twice("drop_routine", {{"kind", "FUNCTION"}, {"name", "twice"}});
  dropped_twice("drop_routine", {{"kind", "procedure"}, {"name", "empty"}});
  EXPECT_TRUE(row("SELECT 1 FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " + lit(db_)).empty());
}

TEST_F(MariadbObjects, DatabasesCreatedAndDropped) {
  // The leading blank belongs to the name: unlike view and event names it is not trimmed, and the
  // SCHEMATA lookup expects it.
  const std::string name = " dv_obj_db`x";
  databases_.push_back(name);
  cmd_.ok("create_database", {{"request", {{"handle", handle_json_}, {"name", name}, {"charset", "utf8mb4"},
                                           {"collation", "utf8mb4_turkish_ci"}}}});
  EXPECT_EQ(row("SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE "
                "SCHEMA_NAME = " + lit(name)),
            (std::vector<std::string>{"utf8mb4", "utf8mb4_turkish_ci"}));
  cmd_.ok("drop_database", {{"name", name}});
  // Databases differ from the other objects here: dropping one that is gone is refused.
  const auto missing = cmd_.refused("drop_database", {{"name", name}});
  EXPECT_NE(missing.find("database doesn't exist"), std::string::npos) << missing;
  // The request is given as an array in the order handle, name, charset. The refusal is about the
  // charset, so that form is accepted, and no database x is left to clean up.
  EXPECT_EQ(cmd_.refused("create_database", {{"request", {handle_json_, "x", "utf8-mb4"}}}),
            "Geçersiz karakter seti: utf8-mb4");
}

}  // namespace
