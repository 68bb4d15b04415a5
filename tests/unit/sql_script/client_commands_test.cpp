// The clients' own commands in a script: where the splitter finds them,
// what the tab does with each, and psql's \if branches.
#include "sql_script/client_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sql_script/script_split.h"

namespace dv::sql_script {
namespace {

using D = ScriptDialect;
using A = CommandAction;

// The pieces of TEXT, a client command marked "!", one met inside a
// statement in progress "^".
std::vector<std::string> pieces(std::string_view text, D dialect, bool backslashes = true) {
  std::vector<std::string> out;
  ScriptSplitter splitter(text, dialect, backslashes);
  while (auto s = splitter.next()) {
    EXPECT_LE(s->to, splitter.position()) << text;
    out.push_back((s->inside_statement ? "^" : s->client_command ? "!" : "") + s->sql);
  }
  EXPECT_EQ(splitter.position(), text.size());
  return out;
}

struct SplitCase {
  D dialect;
  std::string text;
  std::vector<std::string> expected;
};

TEST(ClientCommandSplit, EachClientsCommandsAreTheirOwnPieces) {
  const std::vector<SplitCase> cases = {
      // \d is DELIMITER's short form: the body keeps its semicolons.
      {D::mysql,
       "\\d //\nCREATE PROCEDURE p()\nBEGIN\n  DELETE FROM t1;\nEND //\n\\d ;\nCALL p();",
       {"!\\d //", "CREATE PROCEDURE p()\nBEGIN\n  DELETE FROM t1;\nEND", "!\\d ;", "CALL p()"}},
      {D::mysql, "\\d// SELECT 1//SELECT 2//", {"!\\d//", "SELECT 1", "SELECT 2"}},
      // The client takes a quoted delimiter without its quotes.
      {D::mysql, "DELIMITER '$$'\nSELECT 1$$\nDELIMITER \";\"\nSELECT 2;", {"!DELIMITER '$$'", "SELECT 1", "!DELIMITER \";\"", "SELECT 2"}},
      // A "--" line with no blank after the dashes, between statements.
      {D::mysql, "--- a note\nINSERT INTO t VALUES (1);\n  --x\nSELECT 1;", {"INSERT INTO t VALUES (1)", "SELECT 1"}},
      // The comment after a routine's terminator goes with it.
      {D::mysql,
       "CREATE PROCEDURE p() SELECT 1; # note\nSELECT 2; # other\nDELIMITER //\nCREATE FUNCTION f() RETURNS INT RETURN 1 // -- end\n",
       {"CREATE PROCEDURE p() SELECT 1 # note", "SELECT 2", "!DELIMITER //", "CREATE FUNCTION f() RETURNS INT RETURN 1  -- end"}},
      // source takes its line only; the next line is a statement of its own.
      {D::mysql, "source file.sql\nINSERT INTO t VALUES (1);\nsource b.sql;\nstatus\n",
       {"!source file.sql", "INSERT INTO t VALUES (1)", "!source b.sql", "!status"}},
      // A command that takes nothing, given something, is no command.
      {D::mysql, "status of;\n", {"status of"}},
      // One-letter commands stand anywhere outside strings: \c drops the
      // statement so far, \u is USE, \N is NULL.
      {D::mysql, "SELECT oops \\c SELECT 2;\n\\u other\nSELECT \\N, '\\p';\nSELECT 1 \\p ;\n\\. f.sql\n",
       {"SELECT 2", "USE other", "SELECT \\N, '\\p'", "^\\p", "!\\. f.sql"}},
      {D::postgres,
       "\\if false\nDROP TABLE keep;\n\\endif\n\\connect db2\nCREATE TABLE t ();\n",
       {"!\\if false", "DROP TABLE keep", "!\\endif", "!\\connect db2", "CREATE TABLE t ()"}},
      // \g sends the statement; any other command inside one is refused.
      {D::postgres, "SELECT 1 \\g\nSELECT 2 \\gset\nSELECT 3 \\g out.txt\n", {"SELECT 1", "^\\gset", "^\\g out.txt"}},
      // psql's variables, not its casts, slices or assignments.
      {D::postgres, "SELECT a[1:2], '1'::int, b[lo:hi];\nSELECT :v;\nSELECT :'s';\n:x;\n",
       {"SELECT a[1:2], '1'::int, b[lo:hi]", "^:v", "^:'s'", "!:x"}},
      {D::postgres, "SELECT $$:v \\i$$, ':v', \":v\" -- :v \\i\n;", {"SELECT $$:v \\i$$, ':v', \":v\""}},
      {D::sqlite, ".read f.sql\nSELECT 1;\n.import f.csv t\n", {"!.read f.sql", "SELECT 1", "!.import f.csv t"}},
      {D::firebird,
       "SET SQL DIALECT 3;\nINPUT 'f.sql';\nSET NAMES UTF8;\nSET TERM ^ ;\nSELECT 1 FROM RDB$DATABASE^\nSET GENERATOR g TO 1^",
       {"!SET SQL DIALECT 3", "!INPUT 'f.sql'", "!SET NAMES UTF8", "!SET TERM ^", "SELECT 1 FROM RDB$DATABASE",
        "SET GENERATOR g TO 1"}},
      {D::mssql, ":r file.sql\nSELECT 1\nGO\nSELECT $(v)\n!!dir\nGO\n",
       {"!:r file.sql", "SELECT 1", "^$(v)", "!!!dir"}},
      // Inside quotes too, as sqlcmd substitutes them before the server reads
      // the text; a "$" without "(" is no variable.
      {D::mssql, "SELECT N'cost $5 (net)', '$'\nGO\nSELECT 'a $(v) b'\nGO\n", {"SELECT N'cost $5 (net)', '$'", "^$(v)"}},
      {D::mssql, "USE [$(db)]\nGO\n", {"^$(db)"}},
      {D::mssql, "SELECT \"x$(c)\"\nGO\n", {"^$(c)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces(c.text, c.dialect), c.expected) << c.text;
}

TEST(ClientCommandSplit, DelimiterArgumentReadsAsTheClientReadsIt) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"DELIMITER $$", "$$"},    {"DELIMITER '$$'", "$$"},   {"delimiter \"//\"", "//"}, {"DELIMITER `;;`", ";;"},
      {"DELIMITER ;; x", ";;"},  {"\\d //", "//"},           {"\\d\t//", "//"},          {"DELIMITER", std::nullopt},
      {"DELIMITER '$$", std::nullopt}, {"DELIMITER a\\\\b", std::nullopt}, {"\\d", std::nullopt},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(mysql_delimiter_of(command), expected) << command;
}

// A walk resumed where an earlier one stopped keeps its terminator there
// rather than cutting the text anew.
TEST(ClientCommandSplit, ResumeGoesOnWithTheTerminatorInForce) {
  const std::string text = "DELIMITER //\nSELECT 1//\nSELECT 'a;b'; SELECT 2//\n";
  ScriptSplitter first(text, D::mysql, true);
  first.next();
  first.next();
  ScriptSplitter again(text, D::mysql, false);
  again.resume_at(first.position(), first.terminator());
  EXPECT_EQ(again.next()->sql, "SELECT 'a;b'; SELECT 2");
  EXPECT_FALSE(again.next());
}

// After a command refused inside a statement, the rest of that statement
// is passed over, and only that.
TEST(ClientCommandSplit, SkipStatementPassesOverTheRestOfTheOneInProgress) {
  const std::vector<SplitCase> cases = {
      {D::postgres, "DROP TABLE :a;\nSELECT 1;", {"^:a", "SELECT 1"}},
      {D::postgres, "DROP TABLE :a, :b, ';';\nSELECT 1;", {"^:a", "SELECT 1"}},
      {D::mysql, "INSERT INTO t \\p VALUES (9);\nSELECT 1;", {"^\\p", "SELECT 1"}},
  };
  for (const auto& c : cases) {
    ScriptSplitter splitter(c.text, c.dialect, true);
    std::vector<std::string> out;
    while (auto s = splitter.next()) {
      out.push_back((s->inside_statement ? "^" : "") + s->sql);
      if (s->inside_statement) splitter.skip_statement();
    }
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

struct TakeCase {
  D dialect;
  std::string command;
  A action;
};

TEST(ClientCommands, EachIsDoneEndsTheScriptOrIsRefusedByName) {
  const std::vector<TakeCase> cases = {
      {D::mysql, "DELIMITER //", A::done},      {D::mysql, "DELIMITER", A::failed},
      {D::mysql, "\\d", A::failed},             {D::mysql, "DELIMITER a\\\\b", A::failed},
      {D::mysql, "quit", A::ends_script},       {D::mysql, "\\q", A::ends_script},
      {D::mysql, "source f.sql", A::refused},   {D::mysql, "\\. f.sql", A::refused},
      {D::mysql, "\\C utf8", A::refused},       {D::mysql, "connect other", A::refused},
      {D::mysql, "\\z", A::failed},             {D::mysql, "go", A::done},
      {D::postgres, "\\i f.sql", A::refused},   {D::postgres, "\\copy t from 'f'", A::refused},
      {D::postgres, "\\q", A::ends_script},     {D::postgres, "\\set ON_ERROR_STOP on", A::done},
      {D::postgres, "\\set x 1", A::refused},   {D::postgres, "\\set ON_ERROR_STOP off", A::refused},
      {D::postgres, "\\gset", A::refused},      {D::postgres, ":var", A::refused},
      {D::postgres, "\\echo hi", A::refused},   {D::postgres, "\\restrict abc", A::done},
      {D::postgres, "\\connect db2", A::connect}, {D::postgres, "\\c \"Db2\" - -", A::connect},
      {D::postgres, "\\c db2 someone", A::refused}, {D::postgres, "\\c dbname=db2", A::refused},
      {D::postgres, "\\c -", A::done},
      {D::sqlite, ".read f.sql", A::refused},   {D::sqlite, ".import f.csv t", A::refused},
      {D::sqlite, ".quit", A::ends_script},     {D::sqlite, ".exit", A::ends_script},
      {D::sqlite, ".bail on", A::done},
      {D::firebird, "INPUT 'f.sql'", A::refused}, {D::firebird, "SHOW TABLES", A::refused},
      {D::firebird, "SET SQL DIALECT 3", A::check}, {D::firebird, "SET SQL DIALECT 2", A::refused},
      {D::firebird, "SET NAMES UTF8", A::check}, {D::firebird, "SET TERM ^", A::done},
      {D::firebird, "SET AUTODDL OFF", A::refused}, {D::firebird, "EXIT", A::ends_script},
      {D::firebird, "create database 'employee.fdb'", A::refused},
      {D::firebird, "CONNECT 'other.fdb' USER 'u'", A::refused},
      {D::mssql, ":r f.sql", A::refused},       {D::mssql, "!!dir", A::refused},
      {D::mssql, "$(v)", A::refused},           {D::mssql, "exit", A::ends_script},
  };
  for (const auto& c : cases) {
    ClientCommands commands(c.dialect);
    const auto o = commands.take(c.command);
    EXPECT_EQ(o.action, c.action) << c.command;
    if (o.action == A::refused || o.action == A::failed) {
      EXPECT_FALSE(o.message.empty()) << c.command;
    }
  }
  // The refusal names the command and its client.
  ClientCommands psql(D::postgres);
  EXPECT_EQ(psql.take("\\i f.sql").message, "`\\i` psql istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz.");
  EXPECT_EQ(psql.take(":v").message, "`:v` psql istemcisinin bir değişkenidir; sorgu sekmesi bunu çalıştırmaz.");
  ClientCommands isql(D::firebird);
  EXPECT_EQ(isql.take("SET BLOB ALL").message, "`SET BLOB` isql istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz.");
  EXPECT_EQ(isql.take("create database 'test.fdb'").message,
            "`CREATE DATABASE` isql istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz.");
  EXPECT_EQ(isql.take("input 'fbout-header.sql'").message,
            "`INPUT` isql istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz.");
  ClientCommands mysql(D::mysql);
  EXPECT_EQ(mysql.take("source a.sql").message,
            "`source` mariadb istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz.");
  // Met inside a statement, any command is refused.
  EXPECT_EQ(mysql.take("\\d //", true).action, A::refused);
}

// \connect's database name as psql reads it: double quotes removed with ""
// for one, single quotes with their escapes, case kept; what psql would
// work out itself (a variable, a backquote) or a quote left open refused.
TEST(ClientCommands, ConnectReadsItsNameAsPsqlDoes) {
  struct Case {
    std::string command;
    std::optional<std::string> database;  // nullopt: refused
  };
  const std::vector<Case> cases = {
      {"\\connect \"my db\"", "my db"},
      {"\\c 'my db'", "my db"},
      {"\\c \"My DB\" -", "My DB"},
      {"\\c 'my db' - -", "my db"},
      {"\\c \"say \"\"hi\"\"\"", "say \"hi\""},
      {"\\c 'it''s'", "it's"},
      {"\\c 'tab\\there'", "tab\there"},
      {"\\c 'a\\\\b'", "a\\b"},
      {"\\c 'x\\101\\x42'", "xAB"},
      {"\\c pre\"fix ed\"", "prefix ed"},
      {"\\c Db2", "Db2"},
      {"\\c \"my db", std::nullopt},
      {"\\c 'my db", std::nullopt},
      {"\\c :db", std::nullopt},
      {"\\c :'db'", std::nullopt},
      {"\\c `echo db`", std::nullopt},
      {"\\c \"my db\" someone", std::nullopt},
      {"\\c 'dbname=x'", std::nullopt},
      {"\\c postgresql://h/db", std::nullopt},
  };
  for (const auto& c : cases) {
    ClientCommands psql(D::postgres);
    const auto o = psql.take(c.command);
    if (!c.database) {
      EXPECT_EQ(o.action, A::refused) << c.command << " gave " << o.database;
      continue;
    }
    EXPECT_EQ(o.action, A::connect) << c.command << ": " << o.message;
    EXPECT_EQ(o.database, *c.database) << c.command;
  }
}

TEST(ClientCommands, IsqlCommandsAreTheClientsNotTheServers) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SET TERM ^", true},        {"SET TRANSACTION", false},  {"SET STATISTICS INDEX x", false},
      {"SET STATS ON", true},      {"SET TIME ZONE 'UTC'", false}, {"SET TIME ON", true},
      {"INPUT 'f'", true},         {"IN 'f'", true},            {"INSERT INTO t VALUES (1)", false},
      {"SET GENERATOR g TO 1", false}, {"SET SQL DIALECT 3", true}, {"SHOW TABLE t", true},
      {"SET ROLE r", false},       {"SET BLOB ALL", true},      {"OUTPUT f.txt", true},
      {"create database 'e.fdb'", true}, {"CREATE SCHEMA 'e.fdb' PAGE_SIZE 8192", true},
      {"CREATE TABLE database (x INT)", false}, {"CREATE DOMAIN d INT", false},
      {"DROP DATABASE", false},
  };
  for (const auto& [statement, expected] : cases) EXPECT_EQ(isql_command(statement), expected) << statement;
}

struct Step {
  std::string command;
  A action;
  bool running_after;
  bool no_resume = false;
};

// psql takes literal booleans only; what it would have to work out
// (a variable, a backtick) stops the script with no "Devam et".
TEST(ClientCommands, PsqlConditionalsAsPsqlTakesThem) {
  const std::vector<Step> steps = {
      {"\\if false", A::done, false},
      {"\\if :x", A::done, false},  // not evaluated in a branch not taken
      {"\\elif true", A::done, false},
      {"\\endif", A::done, false},
      {"\\elif off", A::done, false},
      {"\\elif yes", A::done, true},
      {"\\else", A::done, false},
      {"\\endif", A::done, true},
      {"\\if 'on'", A::done, true},
      {"\\elif true", A::done, false},
      {"\\else", A::done, false},
      {"\\elif true", A::failed, false, true},
      {"\\endif", A::done, true},
      {"\\endif", A::failed, true, true},
      {"\\if T", A::done, true},
      {"\\if :flag", A::refused, true, true},
      {"\\if `cat f`", A::refused, true, true},
      {"\\if maybe", A::refused, true, true},
  };
  ClientCommands commands(D::postgres);
  for (const auto& s : steps) {
    ASSERT_TRUE(commands.conditional(s.command)) << s.command;
    const auto o = commands.take(s.command);
    EXPECT_EQ(o.action, s.action) << s.command;
    EXPECT_EQ(o.no_resume, s.no_resume) << s.command;
    EXPECT_EQ(commands.running(), s.running_after) << s.command;
  }
  // The open branches carry over a resume.
  ClientCommands again(D::postgres);
  again.restore(commands.state());
  EXPECT_TRUE(again.running());
  EXPECT_EQ(again.take("\\endif").action, A::done);
  EXPECT_EQ(again.take("\\endif").action, A::failed);
}

}  // namespace
}  // namespace dv::sql_script
