// The pack commands as the page calls them: cancel_job on any registered
// job, and inspect_pack's reply and refusals.
#include "commands/dbpack/backup_restore_commands.h"

#include <gtest/gtest.h>

#include "core/jobs/job_registry.h"
#include "support/files.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"

namespace dv::commands {
namespace {

using dv::shell::Json;

// Takes the reply that is there when the handler returns, without waiting; a handler that had not
// answered would give a default Settled.
dv::test::Settled call(void (*handler)(dv::shell::InvokeRequest&&), const std::string& name, Json args) {
  dv::test::ReplyCapture capture;
  handler(capture.request(name, std::move(args)));
  return capture.now().value_or(dv::test::Settled{});
}

TEST(CancelJobCommand, AnswersWhetherAJobOfThatIdRuns) {
  // An id that is not registered is an ordinary answer of false, not an error.
  EXPECT_EQ(call(&handle_cancel_job, "cancel_job", {{"jobId", "yok"}}).body, "false");
  {
    // The job stays registered while this object lives. Cancelling only raises its flag, which the
    // owner reads through cancelled().
    auto job = dv::jobs::register_job("a-job");
    auto r = call(&handle_cancel_job, "cancel_job", {{"jobId", "a-job"}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "true");
    EXPECT_TRUE(job.cancelled());
  }
  // The same id now answers false, because leaving the block destroyed the job and took it off the
  // registry.
  EXPECT_EQ(call(&handle_cancel_job, "cancel_job", {{"jobId", "a-job"}}).body, "false");
  auto missing = call(&handle_cancel_job, "cancel_job", Json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error().find("jobId"), std::string::npos) << missing.error();
}

// A file that is not an archive gets the loader's own message, compared whole. A path of the wrong
// type is refused while decoding, so there the argument's name is looked for.
TEST(InspectPackCommand, RepliesTheLoadersTextOrRefusal) {
  dv::test::TempDir dir;
  const auto text = dir.path() / "metin.dbpack";
  dv::test::write_file(text, "düz metin");
  auto r = call(&handle_inspect_pack, "inspect_pack", {{"path", text.string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error(), "Geçersiz .dbpack ZIP arşivi: Not a zip archive");
  auto no_path = call(&handle_inspect_pack, "inspect_pack", {{"path", 3}});
  EXPECT_FALSE(no_path.ok);
  EXPECT_NE(no_path.error().find("path"), std::string::npos) << no_path.error();
}

}  // namespace
}  // namespace dv::commands
