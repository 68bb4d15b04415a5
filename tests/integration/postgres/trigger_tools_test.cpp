// The trigger explorer on PostgreSQL: a previewed EXECUTE FUNCTION trigger
// created, fired and dropped with its table, and the MySQL-only tools.
#include <gtest/gtest.h>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "postgres_env.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace {

using dv::shell::Json;

// Gives each test a live session, a table and a trigger function. Commands go through invoke,
// which uses the command table, while exec and count go straight to the manager, so the effects of
// a command are checked without relying on another command.
class PostgresTriggerTools : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_POSTGRES_PROFILE(p);
    p.id = "pg-trigger-tools";
    database_ = *p.database;
    app_.manage(manager_);
    auto h = manager_->connect(p);
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
    handle_ = Json::parse(dv::db::write_connection_handle(h_));
    // Dropping the table also drops a trigger left on it.
    exec("DROP TABLE IF EXISTS tt_orders");
    exec("CREATE TABLE tt_orders (id INT PRIMARY KEY, total INT)");
    // The function overwrites total whatever the INSERT gave, which makes a fired trigger visible
    // in the row.
    exec("CREATE OR REPLACE FUNCTION tt_total() RETURNS trigger LANGUAGE plpgsql AS "
         "$$ BEGIN NEW.total := NEW.id * 10; RETURN NEW; END $$");
  }
  void TearDown() override {
    // An empty session id means SetUp returned before it stored a handle, so there is nothing to
    // clean. Otherwise the table goes first, because PostgreSQL refuses to drop a function that a
    // trigger still uses.
    if (h_.session_id.empty()) return;
    (void)manager_->execute(h_, "DROP TABLE IF EXISTS tt_orders", std::nullopt);
    (void)manager_->execute(h_, "DROP FUNCTION IF EXISTS tt_total()", std::nullopt);
    (void)manager_->disconnect(h_);
  }
  // A failed ASSERT here returns from exec only; the calling test is marked failed but runs on.
  void exec(const std::string& sql) {
    auto r = manager_->execute(h_, sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Reads the first cell as an integer. A failed query is recorded and gives -1, a value no COUNT
  // can return.
  std::int64_t count(const std::string& sql) {
    auto r = manager_->run_query(h_, sql, std::nullopt);
    EXPECT_TRUE(r) << sql << ": " << r.error().message();
    return r ? std::get<std::int64_t>(r->rows.at(0).at(0)) : -1;
  }
  // Takes the arguments by value so that it can add the handle. If no reply arrives within 30
  // seconds the failure is recorded and an empty Settled is returned, so callers can still read
  // its fields.
  dv::test::Settled invoke(const char* name, Json args) {
    args["handle"] = handle_;
    dv::test::ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app_;
    dv::app::run_command(*dv::app::find_command(name), std::move(request));
    auto settled = capture.wait(std::chrono::seconds(30));
    EXPECT_TRUE(settled.has_value()) << name;
    return settled.value_or(dv::test::Settled{});
  }

  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app_;
  dv::db::ConnectionHandle h_;
  Json handle_;
  std::string database_;
};

TEST_F(PostgresTriggerTools, APreviewedTriggerIsCreatedFiredAndDropped) {
  const auto preview = invoke("preview_trigger_ddl", {{"spec", {{"name", "tt_trg"}, {"table", "tt_orders"},
                                                                {"timing", "before"}, {"body", "EXECUTE FUNCTION tt_total()"}}}});
  ASSERT_TRUE(preview.ok) << preview.body;
  // The body is a JSON string; parsing it removes the quotes and turns the escaped line break into
  // a real one.
  const std::string text = Json::parse(preview.body);
  // The spec names no event, yet the text says INSERT: that is the default.
  EXPECT_EQ(text, "CREATE TRIGGER \"tt_trg\" BEFORE INSERT ON \"tt_orders\" FOR EACH ROW\nEXECUTE FUNCTION tt_total()");
  const auto made = invoke("create_trigger", {{"database", database_}, {"sql", text}});
  ASSERT_TRUE(made.ok) << made.body;
  exec("INSERT INTO tt_orders (id, total) VALUES (3, 0)");
  // The row went in with total 0; the trigger made it 3 * 10 = 30.
  EXPECT_EQ(count("SELECT total FROM tt_orders"), 30);

  // A table name of blanks counts as missing. PostgreSQL trigger names are unique per table only,
  // so DROP TRIGGER needs the table.
  const auto no_table = invoke("drop_trigger", {{"database", database_}, {"name", "tt_trg"}, {"table", " "}});
  EXPECT_EQ(no_table.error(), "DROP TRIGGER için hedef tablo adı gerekir");
  EXPECT_EQ(invoke("preview_trigger_ddl", {{"spec", {{"name", "n"}, {"table", "t"}}}}).error(),
            "PostgreSQL trigger'ı için EXECUTE ifadesi gerekir");
  // Still 1, so the refused drop left the trigger in place.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pg_trigger WHERE tgname = 'tt_trg'"), 1);
  const auto dropped = invoke("drop_trigger", {{"database", database_}, {"name", "tt_trg"}, {"table", "tt_orders"}});
  ASSERT_TRUE(dropped.ok) << dropped.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM pg_trigger WHERE tgname = 'tt_trg'"), 0);

  // The condition searches tt_orders by total, a column without an index, and the reply is still
  // an empty list rather than an error.
  const auto check = invoke("check_cross_validation_indexes",
                            {{"database", database_}, {"table", "o"},
                             {"condition", "EXISTS (SELECT 1 FROM tt_orders c WHERE c.total = NEW.x)"}});
  EXPECT_EQ(check.body, "[]");
  EXPECT_EQ(invoke("list_trigger_details", {{"database", database_}}).error(),
            "Trigger gezgini şu anda MariaDB/MySQL için destekleniyor.");
}

}  // namespace
