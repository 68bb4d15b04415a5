// The built studio killed in the middle of an export, then started again:
// the hidden temporary file it left beside the target is gone once the new
// one answers, while a file of the same form in a folder it never wrote to
// stays.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/shell_client.h"
#include "support/temp_dir.h"
#include "studio_process.h"

namespace {

namespace fs = std::filesystem;
using dv::test::files_below;

TEST(StudioRestart, AKilledStudiosExportLeftoverGoesAtTheNextStart) {
  dv::test::TempDir home;
  const fs::path exports = home.path() / "exports";
  const fs::path elsewhere = home.path() / "elsewhere";
  fs::create_directories(exports);
  dv::test::write_file(elsewhere / ".other.csv.tmp-Ab12Cd", "not the studio's");
  {
    dv::test::Studio studio("1024", home);
    dv::test::SocketClient page(studio.port, studio.key);
    page.invoke(1, "export_file_start",
                {{"path", (exports / "rows.csv").string()}, {"columns", nlohmann::ordered_json::array({{{"name", "n"}}})},
                 {"format", "csv"}, {"options", {{"headers", false}}}, {"dbType", "mysql"}});
    const auto started = page.next_reply();
    ASSERT_EQ(started["status"], 200u) << started.dump();
    page.invoke(2, "export_file_rows", {{"jobId", started["body"]}, {"rows", {{1}, {2}}}});
    ASSERT_EQ(page.next_reply()["body"], 2);
    const auto left = files_below(exports);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].rfind(".rows.csv.tmp-", 0), 0u) << left[0];
    ASSERT_TRUE(studio.child().kill());
    ASSERT_TRUE(studio.child().wait());
  }
  ASSERT_EQ(files_below(exports).size(), 1u) << "the killed studio removed its own file";

  dv::test::Studio again("1024", home);
  EXPECT_EQ(files_below(exports), std::vector<std::string>{});
  EXPECT_EQ(files_below(elsewhere), std::vector<std::string>{".other.csv.tmp-Ab12Cd"});
}

}  // namespace
