// Administration and object commands on SQL Server (the scripted peer):
// the process list of 2000 and 2005 servers, a kill, login, role and grant
// texts, and the view, routine and database statements as the peer
// received them, with the counts it answered.
#include <string>
#include <vector>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "peers/mssql/mssql_fixture.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace dv::test::tds {
namespace {

using dv::shell::Json;

// Runs commands by name through the command table against one manager session on the scripted
// peer. invoke sends a command and waits for its reply; sent reads and empties the peer's record,
// so each comparison covers just the statements since the previous read.
class MssqlServerObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_.script([](const Request& q) {
      if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
      if (q.sql.find("sysprocesses") != std::string::npos) {
        const std::vector<Column> cols = {intn("spid", 2),     nvarchar("loginname"), nvarchar("hostname"),
                                          nvarchar("name"),    nvarchar("cmd"),       intn("waittime", 8),
                                          nvarchar("status"),  nvarchar("Info")};
        const std::vector<Bytes> row = {int_v(2, 53),         nvarchar_v("sa"),       nvarchar_v("app01"),
                                        nvarchar_v("master"), nvarchar_v("AWAITING COMMAND"), int_v(8, 0),
                                        nvarchar_v("sleeping"), null_short()};
        // The same row answers either form of request; for a plain batch the reply is built from
        // its parts and ends with a count of 1.
        if (q.rpc) return result_set(cols, {row});
        return Reply().columns(cols).row(row).done(1);
      }
      // Every other statement reports three rows, so the reply shows the peer's count.
      return q.rpc ? changed(3) : Reply().done(3);
    });
    app_.manage(manager_);
    auto h = manager_->connect(peer_profile(peer_.port()));
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
    handle_ = Json::parse(dv::db::write_connection_handle(*h));
    // Takes the connect's own statements out of the record, so a test's first sent() holds only
    // what its commands caused.
    peer_.clear_requests();
  }
  void TearDown() override { (void)manager_->disconnect(h_); }

  // Puts the handle into the arguments, so callers leave it out. A version given here replaces the
  // one in that copy of the handle, which lets one connection be treated as a 2000 or a 2005
  // server without a new login.
  dv::test::Settled invoke(const char* name, Json args, const char* version = nullptr) {
    args["handle"] = handle_;
    if (version) args["handle"]["server_version"] = version;
    dv::test::ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app_;
    dv::app::run_command(*dv::app::find_command(name), std::move(request));
    // A reply that does not come within 30 seconds becomes a default Settled.
    return capture.wait(std::chrono::seconds(30)).value_or(dv::test::Settled{});
  }
  // What the peer received since the last call.
  std::vector<std::string> sent() {
    auto out = texts(peer_.requests());
    peer_.clear_requests();
    return out;
  }

  Peer peer_;
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app_;
  dv::db::ConnectionHandle h_;
  Json handle_;
};

TEST_F(MssqlServerObjects, ProcessListKillLoginRoleAndGrantTexts) {
  for (const char* version : {"Microsoft SQL Server 2000 - 8.00.2039", "Microsoft SQL Server 2005 - 9.00.1399.06"}) {
    const auto list = invoke("get_processlist", Json::object(), version);
    ASSERT_TRUE(list.ok) << list.body;
    const Json rows = Json::parse(list.body)["rows"];
    ASSERT_EQ(rows.size(), 1u) << list.body;
    // The eight values keep the column order, and the NULL in the last column becomes a JSON null.
    EXPECT_EQ(rows[0], Json::parse(R"([53,"sa","app01","master","AWAITING COMMAND",0,"sleeping",null])"));
    const auto received = sent();
    ASSERT_FALSE(received.empty());
    // The leading space ties the match to the start of the version number: " 8." occurs in "2000 -
    // 8.00.2039" but not in "2005 - 9.00.1399.06".
    const bool old = std::string(version).find(" 8.") != std::string::npos;
    // Only the last statement is compared, as others may come before it. SQL Server 2000 has no
    // sys.databases view, so version 8 needs master..sysdatabases and its dbid column.
    EXPECT_NE(received.back().find(old ? "master..sysdatabases AS d WHERE p.dbid = d.dbid"
                                       : "sys.databases AS d WHERE p.dbid = d.database_id"),
              std::string::npos)
        << received.back();
  }

  const auto killed = invoke("kill_process", {{"id", 53}, {"queryOnly", false}});
  ASSERT_TRUE(killed.ok) << killed.body;
  EXPECT_EQ(Json::parse(killed.body)["affected_rows"], 3);
  EXPECT_EQ(sent().back(), "KILL 53");

  // The name holds a closing bracket, the password a quote, and " select " has blanks and small
  // letters, so quoting, trimming and upper-casing all show in the result. The first privilege
  // entry names no action and counts as a grant.
  const Json spec = {{"user", "app]1"}, {"isNew", true}, {"password", "p'w"},
                     {"roles", Json::array({Json::array({"dbcreator", true})})},
                     {"privileges", {{{"scope", "database"}, {"database", "shop"}, {"privileges", {"connect", " select "}}},
                                     {{"action", "revoke"}, {"scope", "table"}, {"database", "shop"}, {"table", "orders"},
                                      {"privileges", Json::array({"delete"})}}}}};
  ASSERT_TRUE(invoke("save_user", {{"spec", spec}}).ok);
  // The login must exist before it is granted anything or joins a role, so the order is compared
  // too. app]1 becomes [app]]1], p'w becomes 'p''w', and the table, given without a schema, is
  // placed in dbo.
  EXPECT_EQ(sent(), (std::vector<std::string>{"CREATE LOGIN [app]]1] WITH PASSWORD = 'p''w'",
                                              "GRANT CONNECT, SELECT ON DATABASE::[shop] TO [app]]1]",
                                              "REVOKE DELETE ON OBJECT::[shop].[dbo].[orders] FROM [app]]1]",
                                              "ALTER SERVER ROLE [dbcreator] ADD MEMBER [app]]1]"}));
  ASSERT_TRUE(invoke("save_role", {{"spec", {{"name", "auditors"}, {"isNew", true}}}}).ok);
  ASSERT_TRUE(invoke("drop_role", {{"name", "auditors"}}).ok);
  ASSERT_TRUE(invoke("drop_user", {{"user", "app]1"}, {"host", ""}}).ok);
  // The record was not read between the three calls, so their statements come out together, in
  // call order.
  EXPECT_EQ(sent(), (std::vector<std::string>{"CREATE SERVER ROLE [auditors]", "DROP SERVER ROLE [auditors]",
                                              "DROP LOGIN [app]]1]"}));
}

TEST_F(MssqlServerObjects, ViewRoutineAndDatabaseBatchesWithTheirCounts) {
  const auto view = invoke("preview_view_ddl", {{"spec", {{"name", "dbo.v"}, {"body", "SELECT 1 AS one"}}}});
  // A parameter name gets an @ if it has none: id becomes @id, while @total stays as it is. A
  // third element "out" turns into OUTPUT; a pair without it gets no direction word.
  const auto routine = invoke("preview_routine_ddl",
                              {{"spec", {{"name", "p"}, {"kind", "procedure"}, {"orReplace", true},
                                         {"params", {{"id", "INT"}, {"@total", "DECIMAL(10,2)", "out"}}},
                                         {"body", "SET @total = @id * 2;"}}}});
  ASSERT_TRUE(view.ok && routine.ok) << view.body << routine.body;
  EXPECT_EQ(Json::parse(routine.body),
            "CREATE OR ALTER PROCEDURE [p]\n@id INT, @total DECIMAL(10,2) OUTPUT\nAS\nBEGIN\nSET @total = @id * 2;\nEND");
  // Both previews only build text: nothing has reached the peer since the fixture emptied its
  // record.
  EXPECT_TRUE(sent().empty());

  // The previewed texts are executed as they came, parsed from JSON into plain strings.
  // create_database carries a handle inside its request, beside the top-level one that invoke
  // adds.
  for (const auto& [name, args] : std::vector<std::pair<const char*, Json>>{
           {"create_view", {{"database", ""}, {"sql", Json::parse(view.body)}}},
           {"create_routine", {{"database", ""}, {"sql", Json::parse(routine.body)}}},
           {"drop_view", {{"database", ""}, {"name", "dbo.v"}}},
           {"drop_routine", {{"database", ""}, {"kind", "procedure"}, {"name", "p"}}},
           {"create_database", {{"request", {{"handle", handle_}, {"name", "shop"}, {"collation", "Turkish_CI_AS"}}}}},
           {"drop_database", {{"name", "shop"}}}}) {
    const auto r = invoke(name, args);
    ASSERT_TRUE(r.ok) << name << ": " << r.body;
    // 3 is the peer's own row count, so a command that lost it or put in another number would fail
    // here.
    EXPECT_EQ(Json::parse(r.body)["affected_rows"], 3) << name;
  }
  EXPECT_EQ(sent(), (std::vector<std::string>{"CREATE VIEW [dbo.v] AS\nSELECT 1 AS one", Json::parse(routine.body),
                                              "DROP VIEW IF EXISTS [dbo.v]", "DROP PROCEDURE IF EXISTS [p]",
                                              "CREATE DATABASE [shop] COLLATE Turkish_CI_AS", "DROP DATABASE [shop]"}));
}

}  // namespace
}  // namespace dv::test::tds
