// A table tab's export read by the core itself against the real MariaDB:
// the file holds the bytes the page's road writes from the pages it reads,
// and a cancel in the middle of the read leaves no file.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "held_app.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::test {
namespace {

namespace fs = std::filesystem;

class MariadbExportTableFile : public MariadbDispatchTest {
 protected:
  void SetUp() override {
    MariadbDispatchTest::SetUp();
    // A fatal failure or a skip in the base SetUp only returns from that function, so this one
    // must check for both and stop before it runs SQL without a usable connection.
    if (HasFatalFailure() || IsSkipped()) return;
    run("CREATE TABLE mixed (id INT PRIMARY KEY, n BIGINT, x DOUBLE, d DECIMAL(12,3), name VARCHAR(40), "
        "at DATETIME, raw VARBINARY(8)) ENGINE=InnoDB");
    // More rows than one batch of the core's read; texts with the quote, the
    // delimiter and a line break; NULLs, large integers, fractions, bytes.
    run("INSERT INTO mixed SELECT seq, IF(seq % 5 = 0, NULL, seq << 40), seq / 7, seq * 1.125, "
        "CONCAT('ad-çğ \"', seq, IF(seq % 3 = 0, ',\\nsatır', '')), "
        "'2026-01-02 03:04:05' + INTERVAL seq SECOND, IF(seq % 4 = 0, NULL, UNHEX(HEX(seq))) FROM seq_1_to_12000");
  }

  // The arguments carry no "source": a job started with them as they stand gets its rows from
  // export_file_rows. The tests add "source" where the core has to read the table itself.
  Json start_args(const fs::path& path, const std::string& format, const Json& columns) {
    return {{"path", path.string()},
            {"columns", columns},
            {"format", format},
            {"options", {{"nullText", "NULL"}, {"tableName", "mixed"}}},
            {"dbType", "mysql"},
            {"overwrite", true}};  // the cases write the same files again
  }
  Json source(const Json& where, const Json& order) {
    return {{"handle", handle_json_}, {"database", db_}, {"table", "mixed"}, {"whereClause", where}, {"orderBy", order}};
  }
  // The table's rows as the tab's page reads them, in one page.
  Json page(const Json& where, const Json& order) {
    Json args = source(where, order);
    // Far above the 12000 rows of the fixture, so one reply holds every row the filter matches.
    args["limit"] = 1000000;
    args["offset"] = 0;
    const auto r = invoke("get_table_data", args);
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json::object();
  }
  // Starts an export and gives its job id. EXPECT does not stop the test, so a refused start
  // yields an empty id and the calls that follow run with it.
  std::string job(const Json& args) {
    const auto r = invoke("export_file_start", args);
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body).get<std::string>() : std::string();
  }
};

TEST_F(MariadbExportTableFile, TheCoreWritesTheBytesOfThePagesRoad) {
  struct Case {
    const char* format;
    Json where;
    Json order;
    std::uint64_t rows;
  };
  // The filtered count comes from the fixture: 6000 of the 12000 ids are odd, and n is NULL for
  // the 1200 of them divisible by 5, which leaves 4800. Each order is by a column without
  // duplicates, so two separate reads give the rows in the same sequence and the files can be
  // compared byte by byte.
  const Case cases[] = {
      {"csv", nullptr, "`id`", 12000},
      {"sql", nullptr, "`id`", 12000},
      {"csv", "id % 2 = 1 AND n IS NOT NULL", "`x` DESC", 4800},
      {"xml", "id <= 30", "`name` ASC", 30},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string what = std::string(c.format) + " " + c.where.dump() + " " + c.order.dump();
    const Json read = page(c.where, c.order);
    ASSERT_EQ(read["rows"].size(), c.rows) << what;

    const fs::path by_page = dir.path() / (std::string("page.") + c.format);
    const std::string fed = job(start_args(by_page, c.format, read["columns"]));
    const auto written = invoke("export_file_rows", {{"jobId", fed}, {"from", 0}, {"rows", read["rows"]}});
    ASSERT_TRUE(written.ok) << what << written.body;
    const auto fed_done = invoke("export_file_finish", {{"jobId", fed}});
    ASSERT_TRUE(fed_done.ok) << what << fed_done.body;

    const fs::path by_core = dir.path() / (std::string("core.") + c.format);
    // Both jobs get the column list of the same page reply, so a difference between the files can
    // only come from how the rows are read or written.
    Json args = start_args(by_core, c.format, read["columns"]);
    args["source"] = source(c.where, c.order);
    const std::string own = job(args);
    const auto own_done = invoke("export_file_finish", {{"jobId", own}});
    ASSERT_TRUE(own_done.ok) << what << own_done.body;
    EXPECT_EQ(own_done.body, std::to_string(c.rows)) << what;

    const std::string expected = read_file(by_page);
    const std::string got = read_file(by_core);
    // The sizes are compared first for a short message; the contents go through EXPECT_TRUE
    // because EXPECT_EQ would print both files on a mismatch.
    EXPECT_EQ(got.size(), expected.size()) << what;
    EXPECT_TRUE(got == expected) << what;
  }
}

TEST_F(MariadbExportTableFile, ACancelDuringTheReadLeavesNoFile) {
  TempDir dir;
  const fs::path path = dir.path() / "mixed.csv";
  const Json read = page(nullptr, "`id`");
  Json args = start_args(path, "csv", read["columns"]);
  args["source"] = source(nullptr, "`id`");
  const std::string id = job(args);

  HeldApp held(manager_, "export-file-progress");
  ReplyCapture finishing;
  auto request = finishing.request("export_file_finish", {{"jobId", id}});
  request.app = &held;
  // Run directly with its own request, since the finish has to report to the held app and its
  // reply is collected only after the cancel.
  dv::app::run_command(*dv::app::find_command("export_file_finish"), std::move(request));
  held.wait_reached();
  // Sent between wait_reached and release, while the finish is stopped at its progress event;
  // otherwise the export could complete before the cancel arrives.
  const auto cancelled = invoke("export_file_cancel", {{"jobId", id}});
  held.release();
  EXPECT_EQ(cancelled.body, "true");

  const auto finished = finishing.wait(std::chrono::seconds(30));
  ASSERT_TRUE(finished.has_value());
  EXPECT_FALSE(finished->ok);
  EXPECT_EQ(Json::parse(finished->body), "Dışa aktarma işi bulunamadı: " + id);
  // The whole directory is listed, so a partial file left under another name fails the test too.
  EXPECT_EQ(files_below(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace dv::test
