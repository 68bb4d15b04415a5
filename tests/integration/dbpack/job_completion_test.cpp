// Each long job started as the page starts it ends with its completion
// event, "failed" with the text, when something inside it throws: here the
// page's sink, on the job's first progress event.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "backup/local_backup_job.h"
#include "core/jobs/job_registry.h"
#include "dbpack/full_backup.h"
#include "dbpack/restore_job.h"
#include "integration/dbpack/pack_fixture.h"
#include "support/temp_dir.h"

namespace dv::dbpack {
namespace {

namespace fs = std::filesystem;
using namespace pack_test;
using namespace std::chrono_literals;

// Throws on the first event that is not a completion; keeps the completion.
class ThrowingSink final : public dv::EventSink {
 public:
  // The caller says what counts as the end, because the jobs differ: the local backup marks it by
  // event name, the pack jobs by the shape of the payload.
  explicit ThrowingSink(std::function<bool(std::string_view, const Json&)> is_completion)
      : is_completion_(std::move(is_completion)) {}
  // The first event that is not a completion throws into the job that emitted it; later ones are
  // swallowed, so the job meets exactly one failure and can still deliver its completion.
  void emit(std::string_view event, const Json& payload) override {
    if (!is_completion_(event, payload)) {
      if (!thrown_) {
        thrown_ = true;
        throw std::runtime_error("sayfa kapandı");
      }
      return;
    }
    std::lock_guard lock(mutex_);
    completion_ = payload;
    arrived_.notify_all();
  }
  // Returns empty when the limit passes. The predicate looks at the stored payload, so a
  // completion that came before the call is found at once instead of being waited for.
  std::optional<Json> wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return completion_.has_value(); });
    return completion_;
  }

 private:
  std::function<bool(std::string_view, const Json&)> is_completion_;
  bool thrown_ = false;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<Json> completion_;
};

// Step events of a pack job carry a status too, so the missing stepId is what tells the completion
// from them.
bool pack_job_end(std::string_view, const Json& p) { return p.contains("status") && !p.contains("stepId"); }

class JobCompletionTest : public PackServerTest {};

TEST_F(JobCompletionTest, AJobWhoseBodyThrowsStillEndsFailedWithTheText) {
  const std::string d = make_db("_a", "CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2);");
  dv::test::TempDir dir;
  const fs::path pack = dir.path() / "yedek.dbpack";
  {
    // Builds the pack that the restore case replays, with an ordinary sink. The source database
    // stays on the server afterwards.
    Events events;
    run_full_backup_job(dv::jobs::register_job("pack-" + prefix_), events, manager_,
                        {h_, {d}, pack.string(), default_pack_options()}, 2);
    ASSERT_EQ(events.last()["status"], "completed") << events.last().dump();
  }
  // The aliasing constructor with an empty owner gives a pointer that is not null but owns
  // nothing, so releasing it never deletes the fixture's manager_. The fixture has to outlive the
  // started jobs.
  const std::shared_ptr<dv::db::DbManager> manager(std::shared_ptr<void>(), &manager_);

  struct Case {
    const char* what;
    std::function<bool(std::string_view, const Json&)> is_completion;
    // Starts the job on the sink; its id, or the refusal.
    std::function<dv::Expected<std::string>(std::shared_ptr<dv::EventSink>)> start;
    // The failure's text in the completion.
    std::function<std::string(const Json&)> failure;
  };
  const std::vector<Case> cases = {
      {"local backup", [](std::string_view e, const Json&) { return e == "local-backup-complete"; },
       [&](std::shared_ptr<dv::EventSink> sink) {
         dv::backup::LocalBackupOptions o;
         o.strategy = dv::backup::StrategyKind::M1ClientDump;
         o.databases = {d};
         o.target_dir = (dir.path() / "yerel").string();
         return dv::backup::start_local_backup(manager, sink, h_, o);
       },
       [](const Json& p) {
         // This completion reports through a success flag and an errors array rather than status
         // and message. With anything but one error the whole payload is returned, so that a
         // mismatch shows it.
         EXPECT_FALSE(p["success"].get<bool>()) << p.dump();
         return p["errors"].size() == 1 ? p["errors"][0].get<std::string>() : p.dump();
       }},
      {"full backup", pack_job_end,
       [&](std::shared_ptr<dv::EventSink> sink) -> dv::Expected<std::string> {
         auto id = start_full_backup(manager, sink, {h_, {d}, (dir.path() / "ikinci.dbpack").string(), default_pack_options()});
         if (!id) return dv::unexpected(std::string(id.error()));
         return std::move(*id);
       },
       [](const Json& p) {
         EXPECT_EQ(p["status"], "failed") << p.dump();
         return p["message"].is_string() ? p["message"].get<std::string>() : p.dump();
       }},
      {"restore", pack_job_end,
       [&](std::shared_ptr<dv::EventSink> sink) -> dv::Expected<std::string> {
         RestoreOptions o;
         // The source database still exists. Without this the restore would be refused for that
         // reason and end with another text than the sink's.
         o.drop_existing = true;
         return start_restore(manager, sink, {h_, pack.string(), o});
       },
       [](const Json& p) {
         EXPECT_EQ(p["status"], "failed") << p.dump();
         return p["message"].is_string() ? p["message"].get<std::string>() : p.dump();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sink for each case, since thrown_ and the kept completion are never reset.
    auto sink = std::make_shared<ThrowingSink>(c.is_completion);
    auto id = c.start(sink);
    ASSERT_TRUE(id) << id.error();
    // The job runs apart from this thread, so the limit turns a lost completion into a failure
    // instead of a hang.
    const auto end = sink->wait(60s);
    ASSERT_TRUE(end) << "no completion";
    EXPECT_EQ((*end)["jobId"], *id);
    EXPECT_NE(c.failure(*end).find("Bilinmeyen hata: sayfa kapandı"), std::string::npos) << end->dump();
    // Looked up as soon as the completion arrives, so a job has to leave the registry before it
    // emits that event, not after.
    EXPECT_FALSE(dv::jobs::is_job_registered(*id));
  }
}

}  // namespace
}  // namespace dv::dbpack
