// The trigger explorer on SQL Server (the scripted peer): what drop_trigger
// sends, and that the preview sends nothing.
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

// Drives two trigger commands through the app's command dispatch against a scripted peer and
// checks their replies and the statements that reached it. The peer is scripted before the manager
// connects, because connecting may already send statements. The connection handle is then added to
// the arguments of both commands.
TEST(MssqlTriggerTools, TheDropAsSentAndAPreviewThatSendsNothing) {
  Peer peer;
  peer.script([](const Request& q) {
    // The version probe arrives as a plain batch. Other answers depend on the form: an rpc gets
    // sp_executesql's closing tokens, a batch a bare done.
    if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
    return q.rpc ? changed(0) : Reply().done(0);
  });
  auto manager = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app;
  app.manage(manager);
  auto h = manager->connect(peer_profile(peer.port()));
  ASSERT_TRUE(h) << h.error().message();
  const Json handle = Json::parse(dv::db::write_connection_handle(*h));
  auto invoke = [&](const char* name, Json args) {
    args["handle"] = handle;
    dv::test::ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app;
    dv::app::run_command(*dv::app::find_command(name), std::move(request));
    return capture.wait(std::chrono::seconds(30)).value_or(dv::test::Settled{});
  };
  // Forgets what connecting sent, so the empty check after the preview counts the preview's own
  // traffic.
  peer.clear_requests();

  const auto preview = invoke("preview_trigger_ddl", {{"spec", {{"name", "trg_a"}, {"table", "orders"},
                                                                {"timing", "before"}, {"event", "delete"}}}});
  ASSERT_TRUE(preview.ok) << preview.body;
  EXPECT_EQ(Json::parse(preview.body), "CREATE TRIGGER [trg_a] ON [orders] AFTER DELETE AS\nBEGIN\nEND");
  EXPECT_TRUE(peer.requests().empty());

  const auto dropped = invoke("drop_trigger", {{"database", "shop"}, {"name", " sales.trg_a "}, {"table", ""}});
  ASSERT_TRUE(dropped.ok) << dropped.body;
  const auto sent = texts(peer.requests());
  ASSERT_FALSE(sent.empty());
  // Outer blanks are trimmed, while the dot stays inside one bracketed name instead of splitting
  // off a schema.
  EXPECT_EQ(sent.back(), "DROP TRIGGER IF EXISTS [sales.trg_a]") << ::testing::PrintToString(sent);
  (void)manager->disconnect(*h);
}

}  // namespace
}  // namespace dv::test::tds
