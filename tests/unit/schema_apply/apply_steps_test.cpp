// The pure steps of an apply: conflict resolution, driver codes, failures,
// compensation statements and the round-trip findings.
#include "schema_apply/apply_steps.h"

#include <gtest/gtest.h>

#include "plan_cases.h"
#include "schema_core/ddl/statement_split.h"

namespace dv::schema_apply {
namespace {

using namespace testing;
namespace sc = dv::schema_core;

// Exercises the functions an apply is built from, without a session: plans and texts go in, and
// the returned lists, codes and messages are compared. Conflict resolution reshapes and renumbers
// a plan before it runs. Code extraction and failure building describe a statement that failed,
// the undo builder turns the applied list into compensation, and the table check compares a plan
// with a live schema afterwards. The last tests cover the cutting and splitting of SQL text. Plans
// are compared as short lines of seq, kind and object.
std::vector<std::string> lines(const std::vector<sc::DdlStatement>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(std::to_string(s.seq) + " " + s.kind + " " + s.object);
  return out;
}

TEST(ResolvePlanConflicts, SkipLeavesOutTheTableAndWhatHangsOffIt) {
  // The index names its table without the schema, yet it must go together with "public"."users",
  // as it cannot be created on a skipped table.
  const std::vector<sc::DdlStatement> plan = {create("\"public\".\"users\""),
                                              stmt(5, "create_index", "users.ix_users_email", "CREATE INDEX"),
                                              create("orders"), stmt(9, "create_index", "orders.ix", "CREATE INDEX")};
  auto r = resolve_plan_conflicts(plan, {"public.users"}, sc::ConflictResolution::skip, sc::postgres_rules());
  ASSERT_TRUE(r);
  // What stays is numbered again from 1 without gaps, so the index that came in as 9 is now 2.
  EXPECT_EQ(lines(*r), (std::vector<std::string>{"1 create_table orders", "2 create_index orders.ix"}));

  // A bare conflict name matches directly, qualified or not, and what is under it.
  const std::vector<sc::DdlStatement> direct = {stmt(1, "raw", "users", "x"), stmt(2, "raw", "app.Users", "x"),
                                                stmt(3, "raw", "users.ix_users_email", "x"),
                                                stmt(4, "raw", "orders", "x")};
  // The match ignores case and does not look at the kind: Users removes users, app.Users and
  // users.ix_users_email, although all of them are raw statements.
  r = resolve_plan_conflicts(direct, {"Users"}, sc::ConflictResolution::skip, sc::postgres_rules());
  ASSERT_TRUE(r);
  EXPECT_EQ(lines(*r), std::vector<std::string>{"1 raw orders"});
}

TEST(ResolvePlanConflicts, CancelRefusesAtTheFirstMatchAndNoConflictOnlyRenumbers) {
  const std::vector<sc::DdlStatement> plan = {create("a"), create("`shop`.`Users`")};
  auto r = resolve_plan_conflicts(plan, {"users"}, sc::ConflictResolution::cancel, sc::mysql_rules());
  ASSERT_FALSE(r);
  // The message shows the name without backquotes but in its own case, although the conflict was
  // given as users.
  EXPECT_EQ(r.error(), "Çakışma çözülmedi: shop.Users");
  r = resolve_plan_conflicts(plan, {}, sc::ConflictResolution::cancel, sc::mysql_rules());
  ASSERT_TRUE(r);
  // With nothing in conflict, cancel changes only the numbers. Objects keep their quotes.
  EXPECT_EQ(lines(*r), (std::vector<std::string>{"1 create_table a", "2 create_table `shop`.`Users`"}));
}

TEST(ResolvePlanConflicts, DropRecreateQuotesTheParsedNameItself) {
  struct Case {
    const sc::DialectRules& rules;
    std::string object;
    std::string drop;
  };
  const std::vector<Case> cases = {
      {sc::postgres_rules(), "\"public\".\"users\"", "DROP TABLE IF EXISTS \"public\".\"users\";"},
      {sc::mysql_rules(), "`users`", "DROP TABLE IF EXISTS `users`;"},
      // An object text cannot carry a statement of its own into the DROP.
      {sc::mysql_rules(), "users; DROP DATABASE shop", "DROP TABLE IF EXISTS `users; DROP DATABASE shop`;"},
      {sc::mssql_rules(), "[dbo].[T]", "IF OBJECT_ID(N'[dbo].[T]', N'U') IS NOT NULL DROP TABLE [dbo].[T];"},
  };
  // The conflict names are bare and in lower case, so [dbo].[T] is matched through t. Each case
  // gives two statements: the drop, written from the parsed name in the dialect's quotes, then the
  // unchanged create. The SQL Server form tests OBJECT_ID before it drops.
  for (const auto& c : cases) {
    auto r = resolve_plan_conflicts({create(c.object, "DROP")}, {"users", "t", "users; drop database shop"}, sc::ConflictResolution::droprecreate,
                                    c.rules);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u) << c.object;
    EXPECT_EQ((*r)[0].kind, "drop_table");
    EXPECT_EQ((*r)[0].sql, c.drop);
    EXPECT_FALSE((*r)[0].undo_sql);  // a later compensation does not undo the drop
    EXPECT_EQ((*r)[0].seq, 1u);
    EXPECT_EQ((*r)[1].object, c.object);
    EXPECT_EQ((*r)[1].seq, 2u);
  }
}

TEST(ExtractDriverCode, SqlstateFirstThenFourOrFiveDigits) {
  // A code after the word SQLSTATE wins, in either case and with spaces around the colon. Without
  // that word, the first run of exactly four or five digits is taken: 12 and 123 are too short,
  // and 123456 is too long and is not cut down.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"ERROR: relation exists (SQLSTATE 42P07): x", "42P07"},
      {"1050 (42S01): Table 'a' already exists", "1050"},
      {"error 12 at 123456", std::nullopt},
      {"sqlstate : 23505 dup", "23505"},
      {"no digits", std::nullopt},
      {"code 123 then 99999", "99999"},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(extract_driver_code(text), code) << text;
}

TEST(BuildApplyFailure, ClassifiesByThePlanDialect) {
  auto f = build_apply_failure("postgres", stmt(3, "create_table", "t", "CREATE TABLE t"), "42P07", "exists");
  EXPECT_EQ(f.failed_seq, 3u);
  EXPECT_EQ(f.sql, "CREATE TABLE t");
  EXPECT_EQ(f.diagnostic_code, "C002");
  EXPECT_FALSE(f.rolled_back);
  // With no driver code the message text decides: the words "Foreign key" are enough for C008, and
  // the driver code stays empty.
  f = build_apply_failure("oracle", stmt(1, "x", "t", "x"), std::nullopt, "Foreign key trouble");
  EXPECT_EQ(f.diagnostic_code, "C008");
  EXPECT_FALSE(f.driver_code);
}

TEST(BuildUndoStatements, LastAppliedFirstAndOnlyThoseWithAnUndo) {
  auto undo = build_undo_statements(
      {create("a", "DROP TABLE a"), stmt(2, "raw", "b", "x"), stmt(3, "add_foreign_key", "a.fk", "x", "DROP FK")});
  // b has no undo and is left out. The foreign key goes before the table it hangs on, and each
  // undo keeps the seq of its statement, which is 0 for one built by create.
  EXPECT_EQ(lines(undo), (std::vector<std::string>{"3 undo_add_foreign_key a.fk", "0 undo_create_table a"}));
  EXPECT_EQ(undo[0].sql, "DROP FK");
}

TEST(CheckCreatedTables, ComparesWithoutTheDialectsQuotes) {
  sc::Schema live;
  live.tables.push_back({});
  live.tables.back().name = "customers";
  live.tables.push_back({});
  live.tables.back().name = "users";
  // Backquotes, brackets and double quotes are all removed whatever the dialect, and the schema
  // part and the case do not count, so [dbo].[Users] finds users. The index on `gone` is not
  // reported, because only created tables are looked up.
  const auto plan = plan_of("mysql",
                            {create("`customers`"), create("[dbo].[Users]"), create("\"app\".\"missing\""),
                             stmt(4, "create_index", "`gone`.ix", "x")},
                            false);
  EXPECT_EQ(check_created_tables(plan, live),
            std::vector<std::string>{"Doğrulama: oluşturulan tablo katalogda görünmüyor: \"app\".\"missing\""});
  // A schema that could not be read gives one finding with the reason, in place of one for each
  // table.
  EXPECT_EQ(check_created_tables(plan, dv::Expected<sc::Schema>(dv::unexpected(std::string("kapalı")))),
            std::vector<std::string>{"Round-trip doğrulaması yapılamadı: kapalı"});
}

TEST(BatchSqlText, KeepsTheFirst2000Characters) {
  const std::string ten = "çççççççççç";  // ten characters, twenty bytes
  std::vector<sc::DdlStatement> many;
  // 300 statements of ten characters, with a two-character separator between them, make 3598
  // characters, well above the limit.
  for (int i = 0; i < 300; ++i) many.push_back(stmt(0, "raw", "x", ten));
  const std::string text = batch_sql_text(many);
  EXPECT_EQ(text.substr(0, 22), ten + ";\n");
  std::size_t chars = 0;
  // Counts the bytes that start a UTF-8 character by leaving out those of the form 10xxxxxx. The
  // kept text is 166 full statements and eight more letters, 3668 bytes, so a limit counted in
  // bytes would fail here.
  for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  EXPECT_EQ(chars, 2000u);
  // The separator stands between statements only, not after the last one.
  EXPECT_EQ(batch_sql_text({stmt(0, "raw", "x", "A"), stmt(0, "raw", "y", "B")}), "A;\nB");
}

TEST(SplitSqlStatements, CutsOnlyOutsideQuotesAndComments) {
  using enum sql_script::ScriptDialect;
  // Pieces are trimmed and lose their semicolon. A comment before a statement stays with it, but a
  // piece holding nothing except a comment or spaces is dropped. The dialect matters for a
  // backslash before a quote: in MySQL it keeps the string open past the next semicolon, in SQLite
  // the string ends there.
  const std::vector<std::tuple<std::string, sql_script::ScriptDialect, std::vector<std::string>>> cases = {
      {"CREATE TABLE a (x INT);\nCREATE INDEX i ON a (x);", sqlite, {"CREATE TABLE a (x INT)", "CREATE INDEX i ON a (x)"}},
      {"COMMENT ON TABLE a IS 'x; y';", sqlite, {"COMMENT ON TABLE a IS 'x; y'"}},
      {"SELECT 'it''s;'; SELECT 2", sqlite, {"SELECT 'it''s;'", "SELECT 2"}},
      {"CREATE TABLE `a;b` (\"c;d\" INT, [e;f] INT)", sqlite, {"CREATE TABLE `a;b` (\"c;d\" INT, [e;f] INT)"}},
      {"-- note; here\nDROP TABLE a; /* x; y */ ; ", sqlite, {"-- note; here\nDROP TABLE a"}},
      {"SELECT 'a\\';b'; SELECT 3", mysql, {"SELECT 'a\\';b'", "SELECT 3"}},
      {"SELECT 'a\\'; SELECT 3", sqlite, {"SELECT 'a\\'", "SELECT 3"}},
      {"  ;; ", sqlite, {}},
  };
  for (const auto& [script, dialect, pieces] : cases)
    EXPECT_EQ(sc::split_sql_statements(script, dialect), pieces) << script;
}

}  // namespace
}  // namespace dv::schema_apply
