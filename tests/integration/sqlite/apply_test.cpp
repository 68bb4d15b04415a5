// DDL plans applied to SQLite files: apply_schema as the page calls it, and
// a parent table rebuilt under CASCADE and NO ACTION children, which keeps
// every child row and turns the keys on again, or rolls back a rebuild that
// leaves a child without its parent.
#include <gtest/gtest.h>

#include "commands/schema_designer/apply_commands.h"
#include "db/manager/manager.h"
#include "schema_apply/apply_engine.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/manager_session.h"
#include "support/apply_events.h"
#include "support/design_builders.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace dv::schema_apply {
namespace {

namespace sc = dv::schema_core;
using dv::shell::Json;
using dv::test::RecordingSink;

// Each test works on its own database file in a temporary directory, through one manager session.
// exec changes data and count reads it back over that same session, apart from the code under
// test.
class SqliteApply : public ::testing::Test {
 protected:
  void SetUp() override {
    dv::profiles::SessionConfig p;
    p.name = "test";
    p.db_type = dv::profiles::EngineKind::Sqlite;
    p.database = (dir_.path() / "apply.db").string();
    auto h = manager_->connect(p);
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
  }
  void exec(const std::string& sql) {
    auto r = manager_->execute(h_, sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  std::int64_t count(const std::string& sql) {
    auto r = manager_->run_query(h_, sql, std::nullopt);
    EXPECT_TRUE(r) << sql << ": " << r.error().message();
    return r ? std::get<std::int64_t>(r->rows.at(0).at(0)) : -1;
  }

  // Declared before the manager so that it is destroyed after it: members go in reverse order, and
  // the directory should outlast the session's open file.
  dv::test::TempDir dir_;
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::db::ConnectionHandle h_;
};

// No step carries an undo statement, so taking a plan back depends on the transaction.
sc::DdlStatement step(std::uint32_t seq, std::string sql) {
  return {.seq = seq, .kind = "rebuild_table", .object = "\"parent\"", .sql = std::move(sql), .undo_sql = std::nullopt,
          .destructive = false};
}

// The parent rebuilt with a new column; KEEP chooses the rows carried over.
sc::DdlPlan rebuild(const std::string& keep) {
  return {.dialect = "sqlite",
          .pre_session = {"PRAGMA foreign_keys = OFF;"},
          .statements = {step(1, "CREATE TABLE parent_new (id INTEGER PRIMARY KEY, name TEXT, added TEXT)"),
                         step(2, "INSERT INTO parent_new (id, name) SELECT id, name FROM parent WHERE " + keep),
                         step(3, "DROP TABLE parent"), step(4, "ALTER TABLE parent_new RENAME TO parent")},
          .transactional = true,
          .warnings = {}};
}

// Both children point at parents 1 and 2, so losing parent 2 leaves one orphan in each of them.
TEST_F(SqliteApply, ARebuiltParentKeepsItsChildrenAndTheKeysComeBackOn) {
  exec("CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT)");
  exec("CREATE TABLE cascading (id INTEGER PRIMARY KEY, p INTEGER REFERENCES parent (id) ON DELETE CASCADE)");
  exec("CREATE TABLE plain (id INTEGER PRIMARY KEY, p INTEGER REFERENCES parent (id))");
  exec("INSERT INTO parent VALUES (1, 'a'), (2, 'b')");
  exec("INSERT INTO cascading VALUES (1, 1), (2, 2)");
  exec("INSERT INTO plain VALUES (1, 1), (2, 2)");

  // The violating rebuild goes first, while the parent still lacks the added column. "id <> 2"
  // copies only row 1; "1" is true for each row and copies both.
  for (const char* keep : {"id <> 2", "1"}) {
    const bool violating = std::string(keep) != "1";
    RecordingSink sink;
    auto r = execute_ddl_plan(sink, *manager_, h_, std::nullopt, rebuild(keep), {});
    ASSERT_TRUE(r) << r.error();
    // The error is present only after a failure, so it is tested before its text is printed.
    EXPECT_EQ(r->success, !violating) << (r->error ? r->error->raw_message : "");
    EXPECT_EQ(r->mode, sc::ApplyMode::transaction);
    if (violating) {
      EXPECT_TRUE(r->error->rolled_back);
      EXPECT_NE(r->error->raw_message.find("Yabancı anahtar denetimi başarısız: "), std::string::npos);
      EXPECT_EQ(dv::test::progress_lines(sink).back(), "rollback 0 rollback (transaction) !");
      // The new column had existed inside the transaction; 0 shows that the old table is back.
      EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('parent') WHERE name = 'added'"), 0);
    } else {
      EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('parent') WHERE name = 'added'"), 1);
    }
    // Two rows in both rounds: the rollback restores parent 2, and the full rebuild copies it. The
    // children also keep two rows, which shows that dropping the old parent didn't cascade.
    EXPECT_EQ(count("SELECT COUNT(*) FROM parent"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cascading"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM plain"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    // Every pooled connection has its keys on again.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
  }
}

TEST_F(SqliteApply, ApplySchemaAsThePageCallsIt) {
  const sc::Schema s = dv::schema_core::testing::customers_orders("sqlite");
  dv::test::TestApp app;
  // The app shares the fixture's manager, so the handler finds the session behind h_ and count
  // sees what it applied.
  app.manage(manager_);
  const Json handle = Json::parse(dv::json::write(h_).dump());
  // The schema and both sets of options travel as JSON text inside the JSON arguments. The
  // generator options are an array here and an object in the later calls, and both forms are
  // accepted.
  auto reply = dv::test::call_with_app(app, dv::commands::handle_apply_schema, "apply_schema",
                                       {{"handle", handle},
                                        {"schemaJson", *sc::schema_to_json(s)},
                                        {"genOptionsJson", "[true, true, true]"},
                                        {"applyOptionsJson", R"({"verify_round_trip":true})"}});
  ASSERT_TRUE(reply.ok) << reply.body;
  const Json report = Json::parse(reply.body);
  EXPECT_EQ(report["success"], true) << reply.body;
  // The round trip was asked for, and an empty list means that it found nothing to report.
  EXPECT_EQ(report["verification"], Json::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('customers', 'orders')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ix_orders_customer'"), 1);

  // Dropping what exists asks for the confirmation, then goes through.
  const Json drop = {{"handle", handle}, {"schemaJson", *sc::schema_to_json(s)}, {"genOptionsJson", R"({"drop_existing":true})"}};
  reply = dv::test::call_with_app(app, dv::commands::handle_apply_schema, "apply_schema", drop);
  // The call succeeds even though the plan is refused: the refusal is in the report's error, so ok
  // alone doesn't mean that anything was applied.
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_NE(Json::parse(reply.body)["error"]["raw_message"].get<std::string>().find(
                "PF003: Yıkıcı işlem onayı gerekli. Onay için şu adı aynen yazın: orders, customers"),
            std::string::npos)
      << reply.body;
  Json confirmed = drop;
  // "ORDERS" against the "orders" of the message shows that the confirmation ignores case. The
  // options also say what to do about the tables that already exist.
  confirmed["applyOptionsJson"] = R"({"confirm_drop_name":"ORDERS, customers","conflict_resolution":"droprecreate"})";
  reply = dv::test::call_with_app(app, dv::commands::handle_apply_schema, "apply_schema", confirmed);
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(Json::parse(reply.body)["success"], true) << reply.body;
}

}  // namespace
}  // namespace dv::schema_apply
