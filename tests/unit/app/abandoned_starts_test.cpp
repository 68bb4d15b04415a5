// The built studio sent far more dump starts than it keeps open, none of
// them run, as a page that reloads between start and run would: past the
// bound each start is refused naming it, every other call still answers,
// and the jobs end with the page's socket, taking their temporary files
// while a file of the user's that looks like one stays. Under an open-file
// limit below the bound, the shortage refuses a start, never the loop.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/shell_client.h"
#include "support/temp_dir.h"
#include "studio_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using dv::test::Studio;
namespace fs = std::filesystem;

const std::string kBound =
    "En çok 64 başlatılmış iş aynı anda açık olabilir; önce birini çalıştırın ya da durdurun";
const std::string kLookAlike = ".d0.sql.tmp-Ab12Cd";

void expect_greet(dv::test::SocketClient& socket, int id) {
  const auto start = Clock::now();
  socket.invoke(id, "greet", {{"name", "Deniz"}});
  const auto reply = socket.next_reply();
  EXPECT_EQ(reply["reply"], id);
  EXPECT_EQ(reply["status"], 200) << reply.dump();
  EXPECT_LT(Clock::now() - start, 3s);
}

// The replies to COUNT dump starts sent at once on PAGE: how many started,
// and each refusal's text with how often it came.
std::pair<int, std::map<std::string, int>> start_dumps(dv::test::SocketClient& page, const fs::path& folder, int count) {
  for (int i = 0; i < count; ++i)
    page.invoke(i, "dump_file_start", {{"path", (folder / ("d" + std::to_string(i) + ".sql")).string()}});
  int started = 0;
  std::map<std::string, int> refused;
  for (int i = 0; i < count; ++i) {
    const auto reply = page.next_reply();
    if (reply["status"] == 200) ++started;
    else ++refused[reply["body"].get<std::string>()];
  }
  return {started, refused};
}

// FOLDER's files, listed again when one goes while it is read.
std::vector<std::string> files_in(const fs::path& folder) {
  for (;;) {
    try {
      return dv::test::files_below(folder);
    } catch (const fs::filesystem_error&) {
    }
  }
}

// Whether FOLDER holds only the user's look-alike within a few seconds.
bool only_the_look_alike_left(const fs::path& folder) {
  const auto until = Clock::now() + 10s;
  while (files_in(folder) != std::vector<std::string>{kLookAlike}) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST(AbandonedStarts, StartsPastTheBoundAreRefusedAndTheirJobsEndWithThePage) {
  dv::test::TempDir home;
  const fs::path folder = home.path() / "dokumler";
  fs::create_directories(folder);
  dv::test::write_file(folder / kLookAlike, "kullanıcının");
  Studio studio("1024", home);
  {
    dv::test::SocketClient page(studio.port, studio.key);
    const auto [started, refused] = start_dumps(page, folder, 1100);
    EXPECT_EQ(started, 64);
    EXPECT_EQ(refused, (std::map<std::string, int>{{kBound, 1100 - 64}}));
    EXPECT_EQ(files_in(folder).size(), 65u) << "one temporary file a job, and the user's";
    expect_greet(page, 5000);
    dv::test::SocketClient fresh(studio.port, studio.key);
    expect_greet(fresh, 1);
    const auto posted =
        dv::test::http_post(studio.port, "/invoke/greet", {{"X-Invoke-Key", studio.key}}, R"({"name":"Deniz"})");
    EXPECT_EQ(posted.status, 200u) << posted.body;
    page.shut_down();
  }
  EXPECT_TRUE(only_the_look_alike_left(folder)) << "the jobs outlived the page that started them";
  dv::test::SocketClient again(studio.port, studio.key);
  const auto [started, refused] = start_dumps(again, folder, 3);
  EXPECT_EQ(started, 3) << "the ended jobs left their places";
  expect_greet(again, 10);
}

TEST(AbandonedStarts, AShortageOfDescriptorsRefusesTheStartNotTheLoop) {
  dv::test::TempDir home;
  const fs::path folder = home.path() / "dokumler";
  fs::create_directories(folder);
  dv::test::write_file(folder / kLookAlike, "kullanıcının");
  Studio studio("48", home);
  {
    dv::test::SocketClient page(studio.port, studio.key);
    // One job started and cancelled first: the sanitized build checks a
    // type's first use through a pipe of its own, which a shortage denies.
    page.invoke(900, "dump_file_start", {{"path", (folder / "once.sql").string()}});
    const auto once = page.next_reply();
    ASSERT_EQ(once["status"], 200) << once.dump();
    page.invoke(901, "dump_file_cancel", {{"jobId", once["body"]}});
    ASSERT_EQ(page.next_reply()["body"], true);
    expect_greet(page, 902);

    const auto [started, refused] = start_dumps(page, folder, 100);
    EXPECT_GT(started, 0);
    EXPECT_LT(started, 64) << "the limit is to run out before the bound";
    // Starts at once hold their places while they open, so some may meet
    // the bound held by others that fail.
    int short_of_files = 0;
    for (const auto& [text, times] : refused) {
      if (text == kBound) continue;
      EXPECT_NE(text.find(std::strerror(EMFILE)), std::string::npos) << text;
      short_of_files += times;
    }
    EXPECT_GT(short_of_files, 0);
    expect_greet(page, 500);
    expect_greet(page, 501);
    page.shut_down();
  }
  EXPECT_TRUE(only_the_look_alike_left(folder));
  dv::test::SocketClient again(studio.port, studio.key);
  expect_greet(again, 1);
  const auto [started, refused] = start_dumps(again, folder, 3);
  EXPECT_EQ(started, 3) << "the descriptors came back";
}

}  // namespace
