#include <signal.h>

#include <gtest/gtest.h>

#include "platform/process/spawn.h"
#include "platform/shell/shell_server.h"
#include "shell_fixture.h"

namespace {

// A browser started from a link outlives the studio; it must not keep the
// studio's port, or a restart on a fixed DRAVOLIN_PORT fails.
TEST(SpawnedChild, StudioPortCanBeBoundAgainWhileAChildStartedFromItRuns) {
  std::uint16_t port = 0;
  dv::Expected<dv::process::Child> child = dv::unexpected(std::string("not started"));
  {
    dv::test::RunningShell shell([](dv::shell::InvokeRequest&&) { return false; });
    port = shell.port();
    child = dv::process::spawn(dv::process::SpawnOptions{{"sleep", "30"}});
    ASSERT_TRUE(child) << child.error();
  }
  auto again = dv::shell::ShellServer::listen(port, {}, 1);
  EXPECT_TRUE(again) << again.error();
  ::kill(child->pid(), SIGKILL);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
}

}  // namespace
