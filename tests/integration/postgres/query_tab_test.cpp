// A query tab's script against psql on the same text: each side in a
// database of its own, compared by what the script left there and where
// each stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "support/package_scripts.h"
#include "support/process.h"
#include "support/reply_capture.h"
#include "support/test_app.h"
#include "support/test_servers.h"

namespace dv::test {
namespace {

using dv::shell::Json;

// Our side runs a script through the query tab commands in db_, psql runs the same text in db_
// with "_c" added, and fingerprint reduces each database to a text to compare. The pool behind
// manager_ prepares and inspects the databases, apart from the tab's own connection.
class PostgresQueryTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_POSTGRES_HOST");
    DV_SERVER_VALUE(port, "DV_POSTGRES_PORT");
    DV_SERVER_VALUE(user, "DV_POSTGRES_USER");
    DV_SERVER_VALUE(password, "DV_POSTGRES_PASSWORD");
    DV_SERVER_VALUE(database, "DV_POSTGRES_DATABASE");
    host_ = host, port_ = port, user_ = user, password_ = password;
    // The commands look the manager up in the app, so they and the direct calls in the tests share
    // one set of connections.
    app_.manage(manager_);
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::transform(test.begin(), test.end(), test.begin(), [](unsigned char c) { return std::tolower(c); });
    // The prefix and the cut name take at most 46 bytes. That leaves room under PostgreSQL's limit
    // of 63 for the suffixes, the longest being "_c_o". Without the cut, two long names could be
    // shortened to the same one.
    db_ = "dv_qt_" + test.substr(0, 40);
    const Json profile = {{"id", db_}, {"name", "test"}, {"db_type", "postgres"}, {"host", host},
                          {"port", std::stoi(port)}, {"user", user}, {"password", password},
                          {"database", database}, {"timeout", 5}};
    const auto connected = invoke("connect", {{"session", profile}});
    ASSERT_TRUE(connected.ok) << connected.body;
    handle_json_ = Json::parse(connected.body);
    handle_.session_id = handle_json_["session_id"];
    fresh();
  }
  void TearDown() override {
    // Without a session, after a skip or a failed connect, there is nothing to close or drop.
    if (handle_.session_id.empty()) return;
    (void)invoke("query_tab_close", {{"handle", handle_json_}, {"tab", "t1"}});
    for (const auto& db : {db_, db_ + "_c"})
      (void)manager_->execute(handle_, "DROP DATABASE IF EXISTS \"" + db + "\" WITH (FORCE)", std::nullopt);
    (void)manager_->disconnect(handle_);
  }
  // Gives both sides an empty database again, for tests that loop over cases. FORCE ends sessions
  // still connected there, which would otherwise block the drop. An ASSERT in here returns from
  // this helper and marks the test failed, but the caller goes on.
  void fresh() {
    for (const auto& db : {db_, db_ + "_c"}) {
      auto dropped = manager_->execute(handle_, "DROP DATABASE IF EXISTS \"" + db + "\" WITH (FORCE)", std::nullopt);
      ASSERT_TRUE(dropped) << dropped.error().message();
      auto made = manager_->execute(handle_, "CREATE DATABASE \"" + db + "\"", std::nullopt);
      ASSERT_TRUE(made) << made.error().message();
    }
  }

  // Sends a command the way the dispatcher does and waits for its reply, which may settle on
  // another thread. After 60 seconds without one the test fails and gets an empty Settled, so
  // callers need no check of their own against a hang.
  Settled invoke(const char* name, Json args) {
    ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app_;
    dv::app::run_command(*dv::app::find_command(name), std::move(request));
    auto settled = capture.wait(std::chrono::seconds(60));
    EXPECT_TRUE(settled.has_value()) << name;
    return settled.value_or(Settled{});
  }
  // A script that fails inside still gives an ok reply, with the error under "failed". A null Json
  // means the command itself was refused.
  Json tab_run(const std::string& text, const std::string& tab = "t1") {
    const auto r = invoke("query_tab_run", {{"handle", handle_json_}, {"tab", tab}, {"text", text}, {"mode", "script"},
                                            {"database", db_}, {"maxRows", 1000}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  // The text goes in through standard input, as a script piped to psql would. ON_ERROR_STOP makes
  // it end at the first error with a nonzero exit code, the counterpart of the tab's "failed".
  ProcessResult psql(const std::string& text, const std::string& db) {
    return run_process({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", host_, "-p", port_, "-U", user_, "-d", db},
                       text, {"PGPASSWORD=" + password_});
  }
  // Tables with their rows in order, functions with their bodies, views,
  // triggers: read by psql, the same for both sides.
  std::string fingerprint(const std::string& db) {
    // The last query has query_to_xml run one more query per table, hashing the rows in sorted
    // order so that physical order does not matter. An empty table has no hash, which makes its
    // whole line NULL and prints it blank; its name still shows in the first list. That list
    // covers indexes, sequences and views as well, told apart by relkind.
    const std::string sql =
        "SELECT 'table ' || c.relname || ' ' || c.relkind::text FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast') ORDER BY 1;\n"
        "SELECT 'function ' || p.proname || ' ' || md5(p.prosrc) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
        "p.pronamespace WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') ORDER BY 1;\n"
        "SELECT 'trigger ' || tgname FROM pg_trigger WHERE NOT tgisinternal ORDER BY 1;\n"
        "SELECT 'rows ' || c.relname || ' ' || (xpath('/row/c/text()', query_to_xml('SELECT md5(string_agg(t::text, "
        "'','' ORDER BY t::text)) AS c FROM ' || quote_ident(n.nspname) || '.' || quote_ident(c.relname) || ' t', "
        "false, true, '')))[1]::text FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind = "
        "'r' AND n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast') ORDER BY 1;\n";
    auto r = run_process({"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", host_, "-p", port_, "-U", user_,
                          "-d", db},
                         sql, {"PGPASSWORD=" + password_});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  TestApp app_;
  Json handle_json_;
  dv::db::ConnectionHandle handle_;
  std::string db_, host_, port_, user_, password_;
};

struct ScriptCase {
  const char* name;
  std::string script;
  // When set, both the tab and psql must fail on the script.
  bool fails = false;
};

// The cases turn on where one statement ends and the next begins. With standard_conforming_strings
// off, 'a\'; b' is one string, since the backslash escapes the quote; once it is on again, 'c\'
// ends at its second quote. A splitter that missed either SET would cut the text in the wrong
// place. In the first case, keep still has its two rows if BEGIN and ROLLBACK reach the same
// session.
const ScriptCase kCases[] = {
    {"a script's own transaction",
     "CREATE TABLE keep (id int);\nINSERT INTO keep VALUES (1), (2);\nBEGIN;\nDELETE FROM keep;\nROLLBACK;\n"},
    {"dollar-quoted bodies",
     "CREATE TABLE t (id int);\nCREATE FUNCTION add_one(i int) RETURNS int LANGUAGE plpgsql AS $body$\nBEGIN\n"
     "  INSERT INTO t VALUES (i); RETURN i + 1; -- ; inside\nEND;\n$body$;\nSELECT add_one(4);\n"
     "DO $$ BEGIN PERFORM add_one(9); END $$;\n"},
    {"E'' strings and a setting the script changes",
     "CREATE TABLE notes (body text);\nINSERT INTO notes VALUES (E'it\\'s; DELETE FROM notes; ok');\n"
     "SET standard_conforming_strings = off;\nINSERT INTO notes VALUES ('a\\'; b');\n"
     "SET standard_conforming_strings = on;\nINSERT INTO notes VALUES ('c\\');\n"},
    {"session state carries: temporary tables, prepared statements, search_path",
     "CREATE SCHEMA s;\nSET search_path = s;\nCREATE TABLE here (id int);\nCREATE TEMP TABLE tmp AS SELECT 5 AS id;\n"
     "PREPARE ins (int) AS INSERT INTO here VALUES ($1);\nEXECUTE ins(7);\nINSERT INTO here SELECT id FROM tmp;\n"
     "DEALLOCATE ins;\n"},
    {"the first failure stops the script",
     "CREATE TABLE t (id int);\nINSERT INTO t VALUES (1);\nINSERT INTO missing VALUES (1);\nINSERT INTO t VALUES (2);\n",
     true},
};

TEST_F(PostgresQueryTabTest, ScriptsLeaveWhatPsqlLeaves) {
  int n = 0;
  for (const ScriptCase& c : kCases) {
    SCOPED_TRACE(c.name);
    fresh();
    // A tab name per case keeps settings and temporary tables from reaching the next one. The tab
    // is closed before the comparison because its temporary tables are listed in pg_class while
    // its session lives, and psql's session has ended by then.
    const auto reply = tab_run(c.script, "case" + std::to_string(++n));
    (void)invoke("query_tab_close", {{"handle", handle_json_}, {"tab", "case" + std::to_string(n)}});
    const auto theirs = psql(c.script, db_ + "_c");
    // In the failing case both sides keep row 1, as each statement commits by itself, and row 2 is
    // not reached; the fingerprints confirm it.
    EXPECT_EQ(!reply["failed"].is_null(), c.fails) << reply.dump();
    EXPECT_EQ(theirs.exit_code != 0, c.fails) << theirs.err;
    EXPECT_EQ(fingerprint(db_), fingerprint(db_ + "_c"));
  }
}

// The server's own information schema script, as the package installs it,
// replays in a tab as it does through psql.
TEST_F(PostgresQueryTabTest, InformationSchemaScriptReplays) {
  DV_PACKAGE_SCRIPT(script, postgres_share_dir() / "information_schema.sql");
  // Into a schema of its own: the database has the real one already.
  const std::string prelude = "CREATE SCHEMA information_schema_copy;\n";
  // The search goes on behind the inserted name. It contains the old one, so starting again at the
  // same place would find it without end.
  for (std::string::size_type at = 0; (at = script.find("information_schema", at)) != std::string::npos;
       at += std::string("information_schema_copy").size())
    script.replace(at, std::string("information_schema").size(), "information_schema_copy");
  const std::string text = prelude + script;
  const auto reply = tab_run(text);
  const auto theirs = psql(text, db_ + "_c");
  // The two sides have to agree on the outcome, whichever it is. The copied schema is not among
  // those fingerprint leaves out, so its tables, views and functions are compared.
  EXPECT_EQ(reply["failed"].is_null(), theirs.exit_code == 0) << reply["failed"].dump() << theirs.err;
  EXPECT_EQ(fingerprint(db_), fingerprint(db_ + "_c"));
}

// A stop ends the running statement; the connection answers its next query.
TEST_F(PostgresQueryTabTest, StopCancelsTheRunningStatement) {
  Json reply;
  // The run blocks in pg_sleep, so it gets a thread. reply belongs to that thread until the join.
  std::thread running([&] { reply = tab_run("CREATE TABLE t (id int);\nSELECT pg_sleep(30);\nINSERT INTO t VALUES (2);\n"); });
  Json stopped;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Asks through the pool, since the tab's connection is busy. The filter on the database keeps
    // out a sleep that another test may be running at the same time.
    auto busy = manager_->run_query(
        handle_, "SELECT count(*)::int FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(30)' AND datname = '" + db_ + "'",
        std::nullopt);
    // The stop is sent once the server shows the sleep itself. Sent earlier, it could hit the
    // CREATE TABLE, and the count of statements run below would not hold.
    if (!busy || busy->rows.empty() || std::get<std::int64_t>(busy->rows[0][0]) != 1) continue;
    const auto asked = invoke("query_tab_stop", {{"handle", handle_json_}, {"tab", "t1"}});
    EXPECT_TRUE(asked.ok) << asked.body;
    if (asked.ok) stopped = Json::parse(asked.body);
    break;
  }
  running.join();
  // If the sleep was not seen within the 200 rounds, no stop was sent and stopped is still null,
  // which fails here.
  EXPECT_EQ(stopped, Json({{"stopped", true}}));
  EXPECT_EQ(reply["stopped"], true) << reply.dump();
  // The CREATE TABLE counts, the cancelled sleep does not, and the INSERT after it was not
  // started.
  EXPECT_EQ(reply["ran"], 1);
  // Run in the same tab, so it shows that the cancel ended the statement and left the connection
  // usable.
  const auto after = tab_run("SELECT 42;");
  EXPECT_EQ(after["results"][0]["result"]["rows"][0][0], 42);
  EXPECT_EQ(after["database"], db_);
}

// A pg_dump of a small schema, in its default form (each table's rows as a
// COPY FROM stdin with its data block) and as INSERTs, replayed in a tab
// and through psql: the same tables, rows, functions and triggers.
TEST_F(PostgresQueryTabTest, PgDumpReplaysAsThroughPsql) {
  // TearDown knows nothing of this database, so the test drops it itself, both here before
  // creating it and at the end.
  const std::string source = db_ + "_s";
  (void)manager_->execute(handle_, "DROP DATABASE IF EXISTS \"" + source + "\" WITH (FORCE)", std::nullopt);
  ASSERT_TRUE(manager_->execute(handle_, "CREATE DATABASE \"" + source + "\"", std::nullopt));
  // The values are chosen to confuse a splitter: semicolons inside an enum label and strings,
  // tabs, line breaks, and the text \. that ends a COPY block when it stands alone on a line. In
  // COPY data its backslash is doubled, so the note of child 1 must not end the block. Child 3
  // holds a line that reads like a COPY command.
  const auto made = psql(
      "CREATE TYPE mood AS ENUM ('calm', 'odd; one');\n"
      "CREATE TABLE parent (id serial PRIMARY KEY, name text NOT NULL, feel mood);\n"
      "CREATE TABLE child (id int PRIMARY KEY, parent_id int REFERENCES parent (id), note text, data bytea, "
      "tags text[]);\n"
      "CREATE TABLE audit (n bigint GENERATED ALWAYS AS IDENTITY, what text);\n"
      "CREATE FUNCTION log_child() RETURNS trigger LANGUAGE plpgsql AS $$\nBEGIN\n"
      "  INSERT INTO audit (what) VALUES ('child ' || NEW.id || '; done');\n  RETURN NEW;\nEND;\n$$;\n"
      "CREATE TRIGGER child_log AFTER INSERT ON child FOR EACH ROW EXECUTE FUNCTION log_child();\n"
      "CREATE VIEW named AS SELECT c.id, p.name FROM child c JOIN parent p ON p.id = c.parent_id;\n"
      "INSERT INTO parent (name, feel) VALUES ('it''s; one', 'odd; one'), (E'back\\\\slash\\ttab', 'calm'), "
      "(E'two\\nlines\\r\\n\\\\.', NULL);\n"
      "INSERT INTO child VALUES (1, 1, E'\\\\.', '\\x00ff0a', '{\"a;b\",\"c\\\\\\\\d\"}'), (2, 2, NULL, NULL, '{}'), "
      "(3, 3, E'COPY x FROM stdin;\\n\\\\.\\n', '\\x5c2e', NULL);\n",
      source);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  struct Form {
    const char* name;
    std::vector<std::string> options;
  };
  // The empty option list stands for the default form with COPY blocks.
  for (const Form& form : {Form{"COPY", {}}, Form{"INSERT", {"--inserts"}}}) {
    SCOPED_TRACE(form.name);
    fresh();
    std::vector<std::string> argv{"pg_dump", "-h", host_, "-p", port_, "-U", user_, "-d", source};
    argv.insert(argv.end(), form.options.begin(), form.options.end());
    const auto dump = run_process(argv, "", {"PGPASSWORD=" + password_});
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    // Makes sure the dump has the form under test: a COPY block exactly when no option was given.
    // Otherwise both rounds could replay the same kind of text.
    ASSERT_EQ(dump.out.find("\nCOPY public.") != std::string::npos, form.options.empty());
    const auto reply = tab_run(dump.out);
    (void)invoke("query_tab_close", {{"handle", handle_json_}, {"tab", "t1"}});
    const auto theirs = psql(dump.out, db_ + "_c");
    EXPECT_TRUE(reply["failed"].is_null()) << reply["failed"].dump();
    EXPECT_EQ(theirs.exit_code, 0) << theirs.err;
    const auto ours = fingerprint(db_);
    EXPECT_EQ(ours, fingerprint(db_ + "_c"));
    // Equal results on both sides could still be equally wrong, so they are held against the
    // source too. The three audit rows come from the dump's data, and pg_dump creates the trigger
    // after loading it; a trigger firing during the replay would add more.
    EXPECT_EQ(ours, fingerprint(source));
  }
  (void)manager_->execute(handle_, "DROP DATABASE IF EXISTS \"" + source + "\" WITH (FORCE)", std::nullopt);
}

// What a user's statement sets, creates or prepares on a pooled connection
// ends with its call: the tree and the grid read as every connection does,
// whichever connection the pool hands them next.
TEST_F(PostgresQueryTabTest, PooledConnectionsGoBackAsTheyOpened) {
  // The same names exist in public and in s, and each one answers with its schema's name. A
  // search_path left behind by a statement therefore shows in the data read afterwards.
  for (const char* sql : {"CREATE TABLE t (who text)", "INSERT INTO t VALUES ('public')",
                          "CREATE FUNCTION mark() RETURNS text LANGUAGE sql AS $$ SELECT 'public'::text $$",
                          "CREATE SCHEMA s", "CREATE TABLE s.t (who text)", "INSERT INTO s.t VALUES ('s')",
                          "CREATE FUNCTION s.mark() RETURNS text LANGUAGE sql AS $$ SELECT 's'::text $$",
                          "CREATE FUNCTION s.only_in_s() RETURNS int LANGUAGE sql AS $$ SELECT 1 $$"}) {
    auto r = manager_->execute(handle_, sql, db_);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Each of these changes something that lives as long as the session. The path is set by a plain
  // SET, through a function call and behind a comment, so looking at a statement's first word
  // would not catch them all.
  const char* touches[] = {
      "SET search_path = s",
      "SELECT pg_catalog.set_config('search_path', 's', false)",
      "/* a comment first */ SET search_path TO s, public",
      "CREATE TEMP TABLE t AS SELECT 'temp'::text AS who",
      "PREPARE mark AS SELECT 1",
      "SET TimeZone = 'Asia/Tokyo'",
  };
  for (const char* touch : touches) {
    SCOPED_TRACE(touch);
    // Repeated because the pool may hand out a different connection for each call.
    for (int round = 0; round < 3; ++round) {
      auto touched = manager_->run_query(handle_, touch, db_);
      ASSERT_TRUE(touched) << touched.error().message();
      auto routines = manager_->list_routines(handle_, db_);
      ASSERT_TRUE(routines) << routines.error().message();
      std::vector<std::string> names;
      for (const auto& r : *routines) names.push_back(r.name);
      // public holds mark alone; only_in_s in the list would mean that the tree was reading schema
      // s.
      EXPECT_EQ(names, std::vector<std::string>{"mark"});
      dv::db::TableDataQuery q;
      q.database = db_;
      q.table = "t";
      q.limit = 10;
      // The function is left unqualified so that search_path decides which one runs. If s.mark
      // were picked for the row of public.t, 'public' = 's' would match nothing.
      q.where_clause = "who = mark()";
      auto data = manager_->get_table_data(handle_, q);
      ASSERT_TRUE(data) << data.error().message();
      EXPECT_EQ(data->rows.size(), 1u);
      auto plain = manager_->run_query(handle_, "SELECT who FROM t", db_);
      ASSERT_TRUE(plain) << plain.error().message();
      ASSERT_EQ(plain->rows.size(), 1u);
      // A leftover temporary table t would be found before public.t and answer "temp"; a leftover
      // path would answer "s".
      EXPECT_EQ(std::get<std::string>(plain->rows[0][0]), "public");
      // A name can be prepared once per session, so this fails if an earlier PREPARE mark is still
      // there, including the one from the previous round.
      auto again = manager_->run_query(handle_, "PREPARE mark AS SELECT 1", db_);
      EXPECT_TRUE(again) << again.error().message();
      auto zone = manager_->run_query(handle_, "SHOW TimeZone", db_);
      ASSERT_TRUE(zone) << zone.error().message();
      // The test expects sessions to open in UTC; Asia/Tokyo here would be the setting left by the
      // last entry of touches.
      EXPECT_EQ(std::get<std::string>(zone->rows[0][0]), "UTC");
    }
  }
}

// psql's own commands: \if with literal booleans and ON_ERROR_STOP as
// psql does them; the rest stop the script with their name, never skipped
// and never sent to the server.
struct PsqlCommandCase {
  const char* name;
  std::string script;
  std::string refused;  // the command the tab names, empty when it runs the script as psql does
  bool resumes = true;  // "Devam et" is offered after the refusal
};

// In the first two scripts the DROP stands in a branch that is not taken, the \elif true being
// passed over because the \if before it was. In the others it follows the refused command, so a
// tab that skipped the command and went on would lose the table. For \if :flag the tab offers no
// way to go on.
const PsqlCommandCase kPsqlCommands[] = {
    {"a branch not taken", "\\set ON_ERROR_STOP on\n\\if false\nDROP TABLE keep;\n\\else\nINSERT INTO keep VALUES (2);\n\\endif\n", ""},
    {"a branch taken", "\\if yes\nINSERT INTO keep VALUES (3);\n\\elif true\nDROP TABLE keep;\n\\endif\n", ""},
    {"\\i", "INSERT INTO keep VALUES (4);\n\\i nofile.sql\nDROP TABLE keep;\n", "\\i"},
    {"\\copy", "INSERT INTO keep VALUES (4);\n\\copy keep from 'nofile'\nDROP TABLE keep;\n", "\\copy"},
    {"\\gset", "INSERT INTO keep VALUES (4);\nSELECT 1 AS x \\gset\nDROP TABLE keep;\n", "\\gset"},
    {"a variable", "INSERT INTO keep VALUES (4);\nDROP TABLE :name;\nDROP TABLE keep;\n", ":name"},
    {"an \\if psql works out", "INSERT INTO keep VALUES (4);\n\\if :flag\nDROP TABLE keep;\n\\endif\n", "\\if", false},
};

TEST_F(PostgresQueryTabTest, PsqlCommandsAreDoneAsPsqlDoesOrStopTheScript) {
  int n = 0;
  for (const auto& c : kPsqlCommands) {
    SCOPED_TRACE(c.name);
    fresh();
    // Both databases start with row 1 in keep, so a wrongly taken branch shows as a missing table
    // or row.
    for (const auto& db : {db_, db_ + "_c"}) {
      ASSERT_TRUE(manager_->execute(handle_, "CREATE TABLE keep (id int)", db));
      ASSERT_TRUE(manager_->execute(handle_, "INSERT INTO keep VALUES (1)", db));
    }
    const std::string tab = "cmd" + std::to_string(++n);
    const auto reply = tab_run(c.script, tab);
    // psql runs just the scripts the tab carries out itself; for a refused command there is
    // nothing to compare.
    if (c.refused.empty()) {
      const auto theirs = psql(c.script, db_ + "_c");
      EXPECT_TRUE(reply["failed"].is_null()) << reply.dump();
      EXPECT_EQ(theirs.exit_code, 0) << theirs.err;
      EXPECT_EQ(fingerprint(db_), fingerprint(db_ + "_c"));
    } else {
      ASSERT_TRUE(reply["failed"].is_object()) << reply.dump();
      const std::string error = reply["failed"]["error"];
      // rfind with position 0 tests for a prefix: the message has to begin with a backtick and the
      // command. The next check finds the Turkish words that call it the psql client's.
      EXPECT_EQ(error.rfind("`" + c.refused, 0), 0u) << error;
      EXPECT_NE(error.find("psql istemcisinin"), std::string::npos) << error;
      // The offset is where a resumed run would start, so its absence means that resuming is not
      // offered.
      EXPECT_EQ(reply["offset"].is_number(), c.resumes) << reply.dump();
      // What came before ran; the table the rest would drop is there.
      auto rows = manager_->run_query(handle_, "SELECT count(*) FROM keep", db_);
      ASSERT_TRUE(rows) << rows.error().message();
      // Row 1 from the setup and row 4 from the script's first statement.
      EXPECT_EQ(std::get<std::int64_t>(rows->rows[0][0]), 2);
    }
    (void)invoke("query_tab_close", {{"handle", handle_json_}, {"tab", tab}});
  }
}

// "Devam et" after the script turned standard_conforming_strings off goes
// on under that rule (the backslash escapes the quote), and the text before
// is not cut anew under it: 'x\' would then open a string to the end.
TEST_F(PostgresQueryTabTest, ResumeKeepsTheStringRulesInForceAtTheFailure) {
  // In SQL the second statement reads SELECT 'x\'; which is complete under the default rule. With
  // the setting off, the same text is an open string that would swallow what follows. The failing
  // SELECT nosuch comes after the SET, so the rule at the failure differs from the one at the
  // start.
  const std::string text =
      "CREATE TABLE notes (body text);\nSELECT 'x\\';\nSET standard_conforming_strings = off;\nSELECT nosuch;\n"
      "INSERT INTO notes VALUES ('it\\'s; one');\nINSERT INTO notes VALUES ('two');\n";
  const auto first = tab_run(text);
  ASSERT_TRUE(first["failed"].is_object()) << first.dump();
  ASSERT_TRUE(first["offset"].is_number() && first["resume"].is_string()) << first.dump();
  // The whole text is sent again, with the offset telling where to go on and the resume value
  // handed back as it came. Cutting the text at the offset on this side would make the two
  // disagree.
  const auto r = invoke("query_tab_run", {{"handle", handle_json_}, {"tab", "t1"}, {"text", text}, {"mode", "script"},
                                          {"database", db_}, {"maxRows", 1000}, {"offset", first["offset"]},
                                          {"resume", first["resume"]}});
  ASSERT_TRUE(r.ok) << r.body;
  const auto rest = Json::parse(r.body);
  EXPECT_TRUE(rest["failed"].is_null()) << rest.dump();
  // Counts this call alone: the two INSERTs after the failed SELECT, which is itself not tried
  // again.
  EXPECT_EQ(rest["ran"], 2);
  auto rows = manager_->run_query(handle_, "SELECT string_agg(body, '|' ORDER BY body) FROM notes", db_);
  ASSERT_TRUE(rows) << rows.error().message();
  // The backslash escaped the quote, so the semicolon stayed inside the value and the first INSERT
  // was not split.
  EXPECT_EQ(std::get<std::string>(rows->rows[0][0]), "it's; one|two");
}

// psql's \connect to another database of the server: the reply names it,
// and the rest goes on there as the page runs it, the tab moved; what
// each database holds then is what psql leaves. Names as psql reads them:
// bare, or quoted (double or single quotes) with a blank inside.
TEST_F(PostgresQueryTabTest, ConnectMovesTheRestToTheOtherDatabase) {
  struct Case {
    const char* what;
    const char* to_other;  // the command moving to {other}
    const char* back;      // and back to {db}
    const char* suffix;    // of the other database's name
  };
  const Case cases[] = {
      {"bare names", "\\connect {other}", "\\c {db}", "_o"},
      {"quoted names with a blank", "\\connect \"{other}\"", "\\c '{db}'", " o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string script = std::string("CREATE TABLE here (id int);\n") + c.to_other +
                               "\nCREATE TABLE there (id int);\nINSERT INTO there VALUES (1);\n" + c.back +
                               "\nINSERT INTO here VALUES (2);\n";
    // Fills in the names for one side, so both run the same script on their own pair of databases:
    // for db_ and "_o", {other} becomes db_ with "_o" added. The names hold no braces, so
    // searching from the start again comes to an end.
    auto placed = [&](const std::string& db) {
      std::string text = script;
      for (const auto& [key, value] :
           {std::pair<std::string, std::string>{"{other}", db + c.suffix}, {"{db}", db}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
      }
      return text;
    };
    // The first is the tab's other database, the second psql's. TearDown does not cover them, so
    // each case drops its own.
    const std::vector<std::string> others = {db_ + c.suffix, db_ + "_c" + c.suffix};
    for (const auto& db : others) {
      (void)manager_->execute(handle_, "DROP DATABASE IF EXISTS \"" + db + "\" WITH (FORCE)", std::nullopt);
      ASSERT_TRUE(manager_->execute(handle_, "CREATE DATABASE \"" + db + "\"", std::nullopt));
    }
    // db_ and its "_c" partner are reused by the second case without a call to fresh, and a table
    // left there would make CREATE TABLE fail.
    for (const auto& db : {db_, db_ + "_c"}) {
      for (const char* table : {"here", "there"}) {
        (void)manager_->execute(handle_, std::string("DROP TABLE IF EXISTS ") + table, db);
      }
    }
    const std::string text = placed(db_);
    Json args = {{"handle", handle_json_}, {"tab", "t1"}, {"text", text}, {"mode", "script"}, {"database", db_},
                 {"maxRows", 1000}};
    std::vector<std::string> moves;
    // Three parts are expected: up to the first move, up to the move back, and the rest, whose
    // reply names no database and ends the loop. The bound keeps a tab that went on reporting
    // moves from looping without end.
    for (int part = 0; part < 4; ++part) {
      const auto r = invoke("query_tab_run", args);
      ASSERT_TRUE(r.ok) << r.body;
      const auto reply = Json::parse(r.body);
      ASSERT_TRUE(reply["failed"].is_null()) << reply.dump();
      if (reply["connect"].is_null()) break;
      moves.push_back(reply["connect"]);
      // The caller carries the move out: the next request names the new database and continues at
      // the returned offset of the unchanged text.
      args["database"] = reply["connect"];
      args["offset"] = reply["offset"];
      args["resume"] = reply["resume"];
    }
    // One entry per command in script order, with the quotes removed from the names.
    EXPECT_EQ(moves, (std::vector<std::string>{db_ + c.suffix, db_}));
    const auto theirs = psql(placed(db_ + "_c"), db_ + "_c");
    EXPECT_EQ(theirs.exit_code, 0) << theirs.err;
    EXPECT_EQ(fingerprint(db_), fingerprint(db_ + "_c"));
    EXPECT_EQ(fingerprint(others[0]), fingerprint(others[1]));
    // Two empty databases would compare equal as well, so this makes sure that the table was
    // really created on the other side of the move.
    EXPECT_NE(fingerprint(others[0]).find("table there"), std::string::npos);
    (void)invoke("query_tab_close", {{"handle", handle_json_}, {"tab", "t1"}});
    for (const auto& db : others)
      (void)manager_->execute(handle_, "DROP DATABASE IF EXISTS \"" + db + "\" WITH (FORCE)", std::nullopt);
  }
}

}  // namespace
}  // namespace dv::test
