// The report commands through the dispatcher on canned engines: decoding,
// refusals that send nothing, the performance_schema gate, the two runs of
// the row-count comparison and MySQL 8's own text.
#include <gtest/gtest.h>

#include <filesystem>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/dispatch/command_table.h"
#include "commands/table_tools/report_commands.h"
#include "db/manager/manager.h"
#include "reports/report_table.h"
#include "reports/update_generator.h"
#include "support/canned_engine.h"
#include "support/reply_capture.h"
#include "support/report_golden.h"
#include "support/test_app.h"

namespace {

using dv::db::CellValue;
using dv::db::EngineKind;
using dv::shell::Json;
using dv::test::CannedEngine;

// Runs report commands from the command table to the settled reply, with a canned engine in place
// of a database server. session() installs the engine in the shared manager, connects and leaves
// the new handle in handle_; invoke() then dispatches a command by name and waits for its reply.
// Tests script answers by exact SQL text with rows() or answer(), and read sent() to see which
// statements ran, in what order and with which database. session() must come before the arguments
// are built, because handle_ is copied into them.
class ReportCommands : public ::testing::Test {
 protected:
  // A session of KIND on a canned engine reporting VERSION.
  CannedEngine& session(EngineKind kind, std::optional<std::string> version) {
    auto engine = std::make_unique<CannedEngine>(std::move(version));
    // The reference is taken before the move, since the unique_ptr is empty afterwards. The
    // manager owns the engine from then on, and the test keeps the reference to script answers and
    // read what was sent.
    CannedEngine& e = *engine;
    manager_->set_engine(kind, std::move(engine));
    dv::profiles::SessionConfig p;
    // The id depends on the kind alone, so two sessions of one kind in a test share an id.
    p.id = "s-" + std::to_string(static_cast<int>(kind));
    p.name = "canned";
    p.db_type = kind;
    p.host = "127.0.0.1";
    // The manager checks a SQLite file's path before any engine sees it.
    p.database = kind == EngineKind::Sqlite ? (std::filesystem::temp_directory_path() / "dv-reports-shop.sqlite").string()
                                            : "shop";
    auto h = manager_->connect(p);
    EXPECT_TRUE(h) << (h ? "" : h.error().message());
    // The handle goes through the program's own writer, so commands get the JSON form a client
    // would send back. Another session() call overwrites it, and later invokes then use the newer
    // session.
    handle_ = Json::parse(dv::db::write_connection_handle(*h));
    return e;
  }
  // Looks the command up by name, runs it with a captured request and blocks until the reply
  // settles or 20 seconds pass. A missing command or a timeout is recorded as a test failure and
  // yields a default Settled, so callers can read the result without a check.
  dv::test::Settled invoke(const std::string& name, Json args) {
    dv::test::ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app_;
    const auto* entry = dv::app::find_command(name);
    EXPECT_NE(entry, nullptr) << name;
    // EXPECT_NE does not stop the function, and ASSERT_NE cannot be used in one that returns a
    // value, so this return keeps the null entry from being dereferenced.
    if (!entry) return {};
    dv::app::run_command(*entry, std::move(request));
    auto settled = capture.wait(std::chrono::seconds(20));
    EXPECT_TRUE(settled.has_value()) << name;
    return settled.value_or(dv::test::Settled{});
  }
  // Every argument a row takes, with the handle.
  Json every_argument(const dv::reports::ReportRow& row) const {
    Json args = {{"handle", handle_}};
    // Starts at 1 because key 0 is the handle, which is already in args.
    for (std::size_t i = 1; i < row.key_count(); ++i) {
      const auto& key = row.keys[i];
      if (key.kind == dv::reports::KeyKind::Limit) {
        args[std::string(key.name)] = 5;
      } else {
        args[std::string(key.name)] = "x";
      }
    }
    return args;
  }

  // The app gets the same manager that session() fills, so a command dispatched with app_ finds
  // the canned session.
  void SetUp() override { app_.manage(manager_); }

  // Declared before app_, so app_ is destroyed first and the fixture's own reference to the
  // manager outlasts it.
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app_;
  Json handle_;
};

TEST_F(ReportCommands, EveryRowIsALineOnTheReportHandler) {
  for (const auto& row : dv::reports::kReports) {
    const auto* entry = dv::app::find_command(row.command);
    ASSERT_NE(entry, nullptr) << row.command;
    EXPECT_EQ(entry->handler, &dv::commands::handle_report) << row.command;
    EXPECT_EQ(entry->kind, dv::app::CommandKind::async) << row.command;
  }
  // The loop above proves that rows have table lines; this count proves the reverse. A line put on
  // handle_report without a report row would make the two numbers differ.
  std::size_t lines = 0;
  for (const auto& entry : dv::app::command_table()) lines += entry.handler == &dv::commands::handle_report ? 1 : 0;
  EXPECT_EQ(lines, dv::reports::kReportCount);
}

TEST_F(ReportCommands, ArgumentsAreDecodedInTheRowsOrderBeforeAnySql) {
  CannedEngine& e = session(EngineKind::Mysql, "10.11.6-MariaDB");
  struct Case {
    const char* command;
    Json args;
    const char* error_start;
  };
  // With database 5 and table 3 both wrong, the error names database, which shows that decoding
  // stops at the first bad key in row order. A limit must be a JSON integer: 2.5, 50.0 and "50"
  // are all refused, and so is 9223372036854775808, one more than the largest int64.
  const Case refused[] = {
      {"list_charsets", Json::object(), "invalid args `handle` for command `list_charsets`"},
      {"list_charsets", {{"handle", "s-0"}}, "invalid args `handle` for command `list_charsets`"},
      {"introspect_columns", {{"handle", handle_}, {"database", 5}, {"table", 3}},
       "invalid args `database` for command `introspect_columns`"},
      {"introspect_columns", {{"handle", handle_}, {"database", "shop"}}, "invalid args `table` for command"},
      {"introspect_columns", {{"handle", handle_}, {"table", nullptr}}, "invalid args `table` for command"},
      {"get_table_preview", {{"handle", handle_}, {"table", "t"}, {"limit", 2.5}}, "invalid args `limit` for command"},
      {"get_table_preview", {{"handle", handle_}, {"table", "t"}, {"limit", 50.0}}, "invalid args `limit` for command"},
      {"get_table_preview", {{"handle", handle_}, {"table", "t"}, {"limit", "50"}}, "invalid args `limit` for command"},
      {"get_table_preview",
       {{"handle", handle_}, {"table", "t"}, {"limit", Json::parse("9223372036854775808")}},
       "invalid args `limit` for command"},
      {"compare_table_row_counts", {{"handle", handle_}, {"db1", "a"}, {"table1", "t"}, {"table2", "u"}},
       "invalid args `db2` for command `compare_table_row_counts`"},
  };
  for (const Case& c : refused) {
    const auto r = invoke(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.args.dump();
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
  }
  EXPECT_TRUE(e.sent().empty());

  // A null or missing database is the empty text, in the literal and as the
  // run's database; a missing limit is the row's 50.
  e.rows("SELECT table_name FROM information_schema.tables WHERE table_schema='' AND table_type='BASE TABLE'", {});
  e.rows("SELECT * FROM `t` LIMIT 50", {{CellValue{std::int64_t{1}}}});
  // A negative limit is not clamped or replaced by the default; -1 reaches the SQL as given.
  e.rows("SELECT * FROM `t` LIMIT -1", {});
  EXPECT_EQ(invoke("introspect_tables", {{"handle", handle_}, {"database", nullptr}}).body, "[]");
  EXPECT_EQ(invoke("introspect_tables", {{"handle", handle_}}).body, "[]");
  // The engine returns the integer 1 and the preview replies with the text "1", as its cells are
  // sent as strings.
  EXPECT_EQ(invoke("get_table_preview", {{"handle", handle_}, {"table", "t"}, {"limit", nullptr}}).body, R"([["1"]])");
  EXPECT_EQ(invoke("get_table_preview", {{"handle", handle_}, {"table", "t"}, {"limit", -1}}).body, "[]");
  const auto sent = e.sent();
  ASSERT_EQ(sent.size(), 4u);
  // An empty string is not the same as no database: the optional is set here, while server-wide
  // reports send nullopt.
  for (const auto& s : sent) EXPECT_EQ(s.database, std::optional<std::string>("")) << s.sql;

  // This handle has the right shape, so it passes decoding and is refused at the session lookup
  // instead.
  const auto unknown = invoke("list_charsets", {{"handle", {{"session_id", "gone"}, {"connected_at_ms", 1}}}});
  EXPECT_EQ(unknown.error(), "Oturum bulunamadı: gone");
}

TEST_F(ReportCommands, OtherFamiliesAreRefusedBeforeAnySql) {
  const std::pair<EngineKind, const char*> families[] = {{EngineKind::Postgres, "PostgreSQL"},
                                                         {EngineKind::Sqlite, "SQLite"},
                                                         {EngineKind::Mssql, "MSSQL"},
                                                         {EngineKind::Interbase, "Firebird"}};
  for (const auto& [kind, name] : families) {
    CannedEngine& e = session(kind, "15.4");
    // The update generator's row is not part of kReports, so it is added by hand to get the same
    // family check.
    std::vector<const dv::reports::ReportRow*> rows = {&dv::reports::kUpdateGenerator};
    // The loop variable must stay a reference: the stored pointers then point into kReports and
    // not at a copy that ends with the iteration.
    for (const auto& row : dv::reports::kReports) rows.push_back(&row);
    for (const auto* row : rows) {
      // With valid arguments for the row, the family check is the one left to refuse the call.
      const auto r = invoke(std::string(row->command), every_argument(*row));
      EXPECT_EQ(r.error(), std::string("Bu rapor yalnızca MySQL/MariaDB oturumlarında çalışır (oturum: ") + name + ")")
          << row->command;
    }
    EXPECT_TRUE(e.sent().empty()) << name;
  }
}

TEST_F(ReportCommands, DigestReportsAskForPerformanceSchemaFirst) {
  CannedEngine& e = session(EngineKind::Mysql, "10.11.6-MariaDB");
  // One scripted answer serves all the probes in the loop below; 0 means performance_schema is
  // off.
  e.rows("SELECT @@performance_schema", {{CellValue{std::int64_t{0}}}});
  std::set<std::string> gated;
  for (const auto& row : dv::reports::kReports) {
    if (row.gate == dv::reports::Gate::None) continue;
    gated.insert(std::string(row.command));
    const auto r = invoke(std::string(row.command), every_argument(row));
    EXPECT_EQ(r.error(), "Bu rapor performance_schema ister; sunucuda kapalı") << row.command;
  }
  // The loop takes its commands from the rows themselves, so a row that lost its gate would simply
  // be skipped. This fixed list catches that.
  for (const char* command : {"list_temp_table_queries", "list_filesort_queries", "list_full_table_scans",
                              "list_long_running_queries", "list_top_queries_by_rows", "list_top_queries_by_time",
                              "list_slow_queries", "list_unused_indexes", "list_metadata_locks"})
    EXPECT_TRUE(gated.count(command)) << command;
  for (const auto& s : e.sent()) EXPECT_EQ(s.sql, "SELECT @@performance_schema");
  // One statement per gated command: the probe is asked again for each call, and no report SQL
  // follows when it says off.
  EXPECT_EQ(e.sent().size(), gated.size());

  e.rows("SELECT @@performance_schema", {{CellValue{std::int64_t{1}}}});
  const std::string digest = dv::test::golden_sql("list_full_table_scans", "MariaDB");
  // The second row holds a null cell, and the expected reply has one entry: nulls are left out of
  // a text list.
  e.rows(digest, {{CellValue{std::string("SELECT ? FROM `t`")}}, {CellValue{}}});
  const auto on = invoke("list_full_table_scans", {{"handle", handle_}, {"database", "shop"}});
  EXPECT_EQ(on.body, R"(["SELECT ? FROM `t`"])");
  EXPECT_EQ(e.sent().back().sql, digest);
  EXPECT_EQ(e.sent().back().database, std::optional<std::string>("shop"));

  // A probe that fails is reported as a query error, not as performance_schema being off.
  e.answer("SELECT @@performance_schema", dv::db::DbError::query("lost"));
  EXPECT_EQ(invoke("list_filesort_queries", {{"handle", handle_}}).error(), "Sorgu çalıştırılamadı: lost");
}

TEST_F(ReportCommands, MetadataLocksAlsoAskForTheirInstrument) {
  CannedEngine& e = session(EngineKind::Mysql, "10.11.6-MariaDB");
  e.rows("SELECT @@performance_schema", {{CellValue{std::int64_t{1}}}});
  const std::string instrument(dv::reports::kMetadataInstrumentSql);
  const std::string off = "Bu rapor metadata kilidi ölçümünü ister (wait/lock/metadata/sql/mdl); sunucuda kapalı";
  const std::string locks = dv::test::golden_sql("list_metadata_locks", "MariaDB");
  e.rows(locks, {{CellValue{std::string("t1")}}, {CellValue{}}});
  struct Case {
    std::vector<dv::db::Row> instrument_rows;
    std::string want;  // the error, or the reply when it starts with [
  };
  // NO, an empty result and a null cell all count as off; YES lets the report run. The empty
  // result matters because the server may have no row for the instrument.
  const Case cases[] = {
      {{{CellValue{std::string("NO")}}}, off},
      {{}, off},
      {{{CellValue{}}}, off},
      {{{CellValue{std::string("YES")}}}, R"(["t1"])"},
  };
  for (const Case& c : cases) {
    // Scripting the same SQL again replaces the earlier answer, so each case sees its own
    // instrument rows.
    e.rows(instrument, c.instrument_rows);
    const auto r = invoke("list_metadata_locks", {{"handle", handle_}, {"database", "shop"}});
    EXPECT_EQ(r.ok ? r.body : r.error(), c.want);
  }
  const auto sent = e.sent();
  // Each of the four cases sends two probes, performance_schema and then the instrument, and the
  // last one also sends the report: 4 * 2 + 1 = 9.
  ASSERT_EQ(sent.size(), 4u * 2 + 1);
  EXPECT_EQ(sent[1].sql, instrument);
  // The instrument probe runs without a database even though the call names shop; the report
  // itself still gets shop.
  EXPECT_EQ(sent[1].database, std::nullopt);
  EXPECT_EQ(sent.back().sql, locks);
  EXPECT_EQ(sent.back().database, std::optional<std::string>("shop"));
}

TEST_F(ReportCommands, ServerReportsRunWithoutADatabaseAndPlansWithOne) {
  CannedEngine& e = session(EngineKind::Mysql, "10.11.6-MariaDB");
  // The count arrives as text with a plus sign and must come out as the JSON number 7.
  e.rows("SELECT COUNT(*) FROM information_schema.processlist", {{CellValue{std::string("+7")}}});
  e.rows("SHOW SLAVE STATUS", {});
  // MariaDB's ANALYZE executes the statement it explains, so the prefix sets tx_read_only for that
  // one statement. The user's text follows unchanged, with its backslash, quote and semicolon;
  // escaping it as a literal would alter the query.
  const std::string analyze = "SET STATEMENT tx_read_only=1 FOR ANALYZE FORMAT=JSON UPDATE t SET a = 'x\\';";
  e.rows(analyze, {{CellValue{std::string("{}")}}});
  EXPECT_EQ(invoke("get_active_connection_count", {{"handle", handle_}, {"database", "shop"}}).body, "7");
  // A number for database is accepted here because the row has no such key, so the argument is
  // never decoded.
  EXPECT_EQ(invoke("get_replication_status", {{"handle", handle_}, {"database", 5}}).body, "[]");
  EXPECT_EQ(invoke("analyze_query_json", {{"handle", handle_}, {"database", "shop"}, {"sql", "UPDATE t SET a = 'x\\';"}})
                .body,
            R"("{}")");
  EXPECT_EQ(invoke("explain_query_json", {{"handle", handle_}}).error().rfind("invalid args `sql` for command", 0), 0u);
  const auto sent = e.sent();
  // The explain call without sql was refused while decoding, so it adds nothing to the three
  // statements.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].database, std::nullopt);
  EXPECT_EQ(sent[1].database, std::nullopt);
  EXPECT_EQ(sent[2].database, std::optional<std::string>("shop"));

  // MySQL has no such wrapper: the statement goes as the user wrote it.
  CannedEngine& my = session(EngineKind::Mysql, "8.0.36");
  my.rows("ANALYZE FORMAT=JSON SELECT 1", {{CellValue{std::string("-> plan")}}});
  EXPECT_EQ(invoke("analyze_query_json", {{"handle", handle_}, {"sql", "SELECT 1"}}).body, R"("-> plan")");
}

TEST_F(ReportCommands, TheGeneratorReadsNamedColumnsAndSetsAllButTheKeyAndGenerated) {
  CannedEngine& e = session(EngineKind::Mysql, "10.11.6-MariaDB");
  // Builds the exact catalog query for a table. ORDER BY ordinal_position fixes the column order
  // that the SELECT and SET lists follow.
  const auto columns = [](const char* table) {
    return std::string("SELECT column_name, generation_expression FROM information_schema.columns WHERE "
                       "table_schema='shop' AND table_name='") +
           table + "' ORDER BY ordinal_position";
  };
  const auto text = [](const char* t) { return CellValue{std::string(t)}; };
  // The second cell is the generation expression. Null and empty text both mark an ordinary
  // column, so id, name and hidden are ordinary and x2 is generated.
  e.rows(columns("o`k"), {{text("id"), CellValue{}}, {text("name"), text("")}, {text("x2"), text("`id` * 2")},
                          {text("hidden"), CellValue{}}});
  // The data query names all four columns, x2 included, although x2 is later left out of SET. The
  // backtick in the table name is doubled.
  e.rows("SELECT `id`, `name`, `x2`, `hidden` FROM `o``k`",
         {{CellValue{std::int64_t{1}}, text("it's \\"), CellValue{std::int64_t{2}}, CellValue{}},
          {CellValue{}, text(""), CellValue{}, CellValue{dv::db::Bytes{}}}});
  e.rows(columns("only_key"), {{text("id"), CellValue{}}, {text("x2"), text("`id` * 2")}});
  e.rows(columns("none"), {});
  const auto args = [this](const char* table, const char* key) {
    return Json{{"handle", handle_}, {"database", "shop"}, {"table", table}, {"pkColumn", key}};
  };
  // The raw JSON holds four backslashes, which parse to two: the SQL literal for the single
  // backslash in the data. The quote is doubled, a null becomes NULL and an empty byte value
  // becomes X''.
  EXPECT_EQ(Json::parse(invoke("generate_update_statements", args("o`k", "id")).body),
            Json::parse(R"(["UPDATE `o``k` SET `name` = 'it''s \\\\', `hidden` = NULL WHERE `id` = 1;",)"
                        R"("UPDATE `o``k` SET `name` = '', `hidden` = X'' WHERE `id` = NULL;"])"));
  auto sent = e.sent();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& s : sent) EXPECT_EQ(s.database, std::optional<std::string>("shop"));

  // Refusals and the empty answer read the catalog only.
  struct Case {
    const char* table;
    const char* key;
    std::string want;
  };
  // The key is matched with its case, so "ID" does not find id. only_key has nothing left to set
  // once the key and the generated x2 are removed. A table without catalog rows answers [] before
  // the key is looked for, as id is missing there too.
  const Case refused[] = {
      {"o`k", "ID", "\"ID\" kolonu tabloda yok"},
      {"only_key", "id", "Anahtar dışında güncellenecek kolon yok"},
      {"none", "id", "[]"},
  };
  for (const Case& c : refused) {
    const auto r = invoke("generate_update_statements", args(c.table, c.key));
    EXPECT_EQ(r.ok ? r.body : r.error(), c.want) << c.table;
  }
  // Two statements from the successful call, then one catalog read for each of the three cases.
  EXPECT_EQ(e.sent().size(), 2u + 3u);

  // The catalog answer still stands, so the failure comes from the second statement, the read of
  // the table's rows.
  e.answer("SELECT `id`, `name`, `x2`, `hidden` FROM `o``k`", dv::db::DbError::query("gone"));
  EXPECT_EQ(invoke("generate_update_statements", args("o`k", "id")).error(), "Sorgu çalıştırılamadı: gone");
  EXPECT_EQ(invoke("generate_update_statements", {{"handle", handle_}, {"table", "t"}}).error().rfind(
                "invalid args `pkColumn` for command `generate_update_statements`", 0),
            0u);
}

TEST_F(ReportCommands, RowCountsRunTwiceEachInItsDatabaseAndStopAtTheFirstFailure) {
  CannedEngine& e = session(EngineKind::Mysql, "10.11.6-MariaDB");
  const Json args = {{"handle", handle_}, {"db1", "a"}, {"table1", "t`1"}, {"db2", "b"}, {"table2", "t2"}};
  // The backtick in t`1 is doubled inside the quoted name. One count comes back as an integer and
  // the other as text, and both must end up as numbers in the reply.
  e.rows("SELECT COUNT(*) FROM `a`.`t``1`", {{CellValue{std::int64_t{3}}}});
  e.rows("SELECT COUNT(*) FROM `b`.`t2`", {{CellValue{std::string("12")}}});
  EXPECT_EQ(invoke("compare_table_row_counts", args).body, "[3,12]");
  auto sent = e.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].database, std::optional<std::string>("a"));
  EXPECT_EQ(sent[1].database, std::optional<std::string>("b"));

  e.answer("SELECT COUNT(*) FROM `a`.`t``1`", dv::db::DbError::query("USE `a` hatası: Unknown database 'a'"));
  EXPECT_EQ(invoke("compare_table_row_counts", args).error(),
            "Sorgu çalıştırılamadı: USE `a` hatası: Unknown database 'a'");
  // Two statements came from the first call, so a total of 3 means the failed first count kept the
  // second from being sent.
  EXPECT_EQ(e.sent().size(), 3u);
}

TEST_F(ReportCommands, MysqlEightListsJsonColumnsByTheirType) {
  CannedEngine& e = session(EngineKind::Mysql, "8.0.36");
  const std::string sql = dv::test::golden_sql("list_json_columns", "MySQL");
  // Pins the golden text to a literal, since the canned engine is scripted with that same string.
  // ASSERT stops the test here, because a different text would make the later checks meaningless.
  ASSERT_EQ(sql,
            "SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema='shop' AND "
            "data_type='json'");
  e.rows(sql, {{CellValue{std::string("orders.payload")}}, {CellValue{std::string("recent.payload")}}});
  EXPECT_EQ(invoke("list_json_columns", {{"handle", handle_}, {"database", "shop"}}).body,
            R"(["orders.payload","recent.payload"])");
  ASSERT_EQ(e.sent().size(), 1u);
  EXPECT_EQ(e.sent()[0].sql, sql);
}

}  // namespace
