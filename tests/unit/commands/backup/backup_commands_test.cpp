// The local backup commands as the page calls them: argument errors, the
// analysis reply, and a started job's events through the application.
#include "commands/backup/backup_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
#include "db/manager/unbuilt_engine.h"
#include "platform/shell/invoke.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace dv::commands {
namespace {

using dv::shell::Json;

// A MySQL session that is open and answers nothing.
class QuietMysql final : public dv::db::UnbuiltEngine {
 public:
  QuietMysql() : UnbuiltEngine(dv::db::EngineKind::Mysql) {}
  // Opening succeeds without a network; the handle carries only the profile's id, and other calls
  // are left to the base class.
  dv::db::DbResult<dv::db::ConnectionHandle> connect(const dv::profiles::SessionConfig& p) override {
    dv::db::ConnectionHandle h;
    h.session_id = p.id;
    return h;
  }
};

// SetUp opens one session, and the tests send its handle back as JSON, as the page would. The
// manager is handed to the application, through which the handlers reach it.
class BackupCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_->set_engine(dv::db::EngineKind::Mysql, std::make_unique<QuietMysql>());
    dv::profiles::SessionConfig p;
    p.name = "t";
    auto h = manager_->connect(p);
    // A fatal check, because the handle is dereferenced on the next line.
    ASSERT_TRUE(h);
    handle_ = Json::parse(dv::db::write_connection_handle(*h));
    app_.manage(manager_);
  }
  dv::test::Settled call(void (*handler)(dv::shell::InvokeRequest&&), const std::string& name, Json args) {
    dv::test::ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app_;
    handler(std::move(request));
    // Does not wait: a handler that has not replied by the time it returns yields a default
    // Settled, and the test's checks run on that.
    return capture.now().value_or(dv::test::Settled{});
  }
  Json options() const {
    // Readable options that still cannot lead to a backup, since the session has no SSH settings.
    // The analysis and the started job both rely on that.
    return {{"strategy", "m2SshDump"}, {"databases", {"sales"}}, {"targetDir", tmp_.path().string()}};
  }

  dv::test::TempDir tmp_;
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app_;
  Json handle_;
};

TEST_F(BackupCommandsTest, ArgumentsAreReadBeforeAnythingRuns) {
  for (auto [handler, name] : {std::pair{&handle_analyze_local_backup, "analyze_local_backup"},
                               std::pair{&handle_start_local_backup, "start_local_backup"}}) {
    SCOPED_TRACE(name);
    auto no_options = call(handler, name, {{"handle", handle_}});
    EXPECT_FALSE(no_options.ok);
    // The error must name both the missing argument and the command, so that the page's message
    // can be traced to its call.
    EXPECT_NE(no_options.error().find("options"), std::string::npos) << no_options.error();
    EXPECT_NE(no_options.error().find(name), std::string::npos) << no_options.error();
    Json bad = options();
    // Not an accepted spelling, so decoding fails, and the error is reported under options as a
    // whole.
    bad["compression"] = "GZIP";
    auto unreadable = call(handler, name, {{"handle", handle_}, {"options", bad}});
    EXPECT_FALSE(unreadable.ok);
    EXPECT_NE(unreadable.error().find("options"), std::string::npos) << unreadable.error();
    auto no_handle = call(handler, name, {{"options", options()}});
    EXPECT_NE(no_handle.error().find("handle"), std::string::npos) << no_handle.error();
  }
}

TEST_F(BackupCommandsTest, AnalysisAnswersTheReportAndAStartAnswersTheJobId) {
  auto report = call(&handle_analyze_local_backup, "analyze_local_backup", {{"handle", handle_}, {"options", options()}});
  ASSERT_TRUE(report.ok) << report.body;
  // A preflight that fails is still a successful reply; the verdict is inside the report.
  EXPECT_EQ(Json::parse(report.body)["canProceed"], false);

  // The same options start a job without an error here, because the missing SSH settings are found
  // only once the job runs.
  auto started = call(&handle_start_local_backup, "start_local_backup", {{"handle", handle_}, {"options", options()}});
  ASSERT_TRUE(started.ok) << started.body;
  const std::string id = Json::parse(started.body).get<std::string>();
  // The length of a UUID written with hyphens: 32 digits and 4 hyphens.
  EXPECT_EQ(id.size(), 36u);
  // The job ends on its own (no SSH settings) with one event to the page.
  for (int i = 0; i < 500 && app_.events().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A copy taken after waiting at most 500 times 10 ms, about 5 seconds. The count must be checked
  // before the first event is read.
  const auto events = app_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "local-backup-complete");
  EXPECT_EQ(events[0].payload["errors"], Json::array({"SSH yapılandırması bulunamadı"}));
  // The event may arrive before the job has left the registry, so the test allows about another
  // second.
  for (int i = 0; i < 100 && dv::jobs::is_job_registered(id); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(dv::jobs::is_job_registered(id));
}

}  // namespace
}  // namespace dv::commands
