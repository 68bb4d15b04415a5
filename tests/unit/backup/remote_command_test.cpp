// The command the SSH dump runs on the server, run here by the local sh
// with a stand-in for the dump tool: what the tool is given, the private
// option file and its removal, and the tool's status kept apart from gzip's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "backup/ssh_dump.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dv::backup {
namespace {

namespace fs = std::filesystem;
using dv::test::run_process;

// Prints the option file it was named (and its mode), then its arguments,
// one a line; writes two lines of error output and ends with FAKE_STATUS.
constexpr const char* kFakeTool = R"(#!/bin/sh
for a; do case $a in --defaults-extra-file=*) f=${a#*=}; stat -c %a "$f"; cat "$f";; esac; done
printf '%s\n' "$@"
echo "first complaint" >&2
echo "last complaint" >&2
exit "${FAKE_STATUS:-0}"
)";

class RemoteCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_.path());
    const fs::path tool = bin_.path() / "fake-dump";
    dv::test::write_file(tool, kFakeTool);
    fs::permissions(tool, fs::perms::owner_all);
    profile_.host = "db.local";
    profile_.user = "O'Brien";
  }
  std::string tool() const { return (bin_.path() / "fake-dump").string(); }
  dv::test::ProcessResult run(const std::string& script, const std::string& input, int status) {
    return run_process({"sh", "-c", script}, input,
                       {"TMPDIR=" + tmp_.path().string(), "FAKE_STATUS=" + std::to_string(status)});
  }
  std::string unzipped(const std::string& gz) {
    // Not beside tmp_ in the shared temporary folder: tests run at once.
    const fs::path f = bin_.path() / "out.gz";
    dv::test::write_file(f, gz);
    auto r = run_process({"gzip", "-dc", f.string()}, "");
    fs::remove(f);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  dv::test::TempDir bin_, tmp_;
  dv::profiles::SessionConfig profile_;
};

TEST_F(RemoteCommandTest, ThePasswordTravelsOnlyThroughAPrivateOptionFile) {
  const std::string password = "a\\b\"c'd\re\nf\tg #h";
  EXPECT_EQ(client_option_file(password), "[client]\npassword=\"a\\\\b\\\"c'd\\re\\nf\\tg #h\"\n");
  const std::string script = remote_dump_command(tool(), profile_, 3306, "O'Brien db", true);
  EXPECT_EQ(script.find(password), std::string::npos);
  auto r = run(script, client_option_file(password), 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string out = unzipped(r.out);
  EXPECT_EQ(out.rfind("600\n" + client_option_file(password) + "--defaults-extra-file=" + tmp_.path().string() +
                          "/dravolin-dump.",
                      0),
            0u)
      << out;
  const auto args = out.substr(out.find('\n', out.find("--defaults-extra-file=")) + 1);
  EXPECT_EQ(args,
            "--single-transaction\n--routines\n--triggers\n--events\n--default-character-set=utf8mb4\n-h\ndb.local\n"
            "-P\n3306\n-u\nO'Brien\nO'Brien db\n");
  EXPECT_EQ(r.err, "first complaint\nlast complaint\n");
  EXPECT_TRUE(fs::is_empty(tmp_.path()));  // both temporary files are gone
}

TEST_F(RemoteCommandTest, TheToolsStatusComesOutAndNothingStaysBehind) {
  for (bool with_password : {true, false}) {
    SCOPED_TRACE(with_password);
    auto r = run(remote_dump_command(tool(), profile_, 3307, "sales", with_password), "[client]\n", 2);
    EXPECT_EQ(r.exit_code, 2);  // gzip succeeded; the tool's status wins
    EXPECT_EQ(r.err, "first complaint\nlast complaint\n");
    EXPECT_NE(unzipped(r.out).find("-P\n3307\n"), std::string::npos);
    EXPECT_EQ(unzipped(r.out).find("--defaults-extra-file") != std::string::npos, with_password);
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
  }
  // A temporary folder that cannot take the option file: the hand-over fails.
  const std::string script = remote_dump_command(tool(), profile_, 3306, "sales", true);
  auto r = run_process({"sh", "-c", script}, "[client]\n",
                       {"TMPDIR=/nonexistent-dir"});
  EXPECT_EQ(r.exit_code, 125);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace dv::backup
