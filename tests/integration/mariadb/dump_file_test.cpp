// "SQL dökümü" written by the core to its file against the real MariaDB:
// the file holds the text dump_sql returns for the same arguments, an
// existing file is replaced only when asked, a stop or a failure leaves
// nothing at the path, and a job runs once.
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "held_app.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::test {
namespace {

namespace fs = std::filesystem;

// A file dump takes two commands: dump_file_start claims a path and replies with a job id, and
// dump_file_run does the work for that id. The helpers wrap these steps, and the expected text
// comes from dump_sql, given the same arguments.
class MariadbDumpFile : public MariadbDispatchTest {
 protected:
  void SetUp() override {
    MariadbDispatchTest::SetUp();
    // An ASSERT or a skip in the base SetUp leaves that function alone, so without this check the
    // statements below would run with no session.
    if (HasFatalFailure() || IsSkipped()) return;
    // The columns are filled with values that are awkward to script: quotes and non-ASCII letters
    // in ad, a line break in every third row, NULL in every fourth raw, and fractions in x. Row 12
    // has both the line break and the NULL.
    run("CREATE TABLE kisi (id INT PRIMARY KEY, ad VARCHAR(60), raw VARBINARY(8), x DOUBLE) ENGINE=InnoDB");
    // More rows than one megabyte of script, so the file is written in pieces.
    run("INSERT INTO kisi SELECT seq, CONCAT('Şükrü ''', seq, IF(seq % 3 = 0, '\\nsatır', '')), "
        "IF(seq % 4 = 0, NULL, UNHEX(HEX(seq))), seq / 7 FROM seq_1_to_30000");
    // Has no rows, so a dump has to cope with an empty table too.
    run("CREATE TABLE bos (id INT PRIMARY KEY) ENGINE=InnoDB");
    run("CREATE VIEW kisi_ad AS SELECT ad FROM kisi");
  }

  // Builds the arguments shared by dump_sql and dump_file_run, so that their texts can be
  // compared. The view is selected whichever tables are asked for.
  Json dump_args(const Json& tables, const Json& options) {
    return {{"handle", handle_json_},
            {"database", db_},
            {"tables", tables},
            {"options", options},
            {"selection", {{"tables", tables}, {"views", Json::array({"kisi_ad"})}}}};
  }
  std::string reply_text(const Json& args) {
    const auto r = invoke("dump_sql", args);
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body).get<std::string>() : std::string();
  }
  // Sends just the path unless more adds or replaces keys, so by default nothing is said about
  // overwriting.
  dv::test::Settled start(const fs::path& path, const Json& more = Json::object()) {
    Json args = {{"path", path.string()}};
    args.update(more);
    return invoke("dump_file_start", args);
  }
  std::string job(const fs::path& path, const Json& more = Json::object()) {
    const auto r = start(path, more);
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body).get<std::string>() : std::string();
  }
  dv::test::Settled run_job(const std::string& id, Json args) {
    args["jobId"] = id;
    return invoke("dump_file_run", std::move(args));
  }
};

TEST_F(MariadbDumpFile, TheFileHoldsTheTextDumpSqlReturns) {
  struct Case {
    const char* name;
    Json tables;
    Json options;
    Json encoding;
    // The bytes expected in the file ahead of the dump text, which dump_sql does not return.
    std::string mark;
  };
  const Case cases[] = {
      {"structure and data", Json::array({"kisi", "bos"}), {{"content", "structureAndData"}}, nullptr, ""},
      {"data only, CRLF, small batches, one transaction", Json::array({"kisi"}),
       {{"content", "dataOnly"}, {"lineEnding", "\r\n"}, {"insertBatchSize", 7}, {"useTransaction", true}},
       "utf-8", ""},
      {"structure only, no comments", Json::array({"bos", "kisi"}),
       {{"content", "structureOnly"}, {"addComments", false}, {"dropTable", false}}, nullptr, ""},
      {"after a byte-order mark", Json::array({"kisi"}), Json::object(), "utf-8-bom", "\xEF\xBB\xBF"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json args = dump_args(c.tables, c.options);
    const std::string expected = c.mark + reply_text(args);
    const fs::path path = dir.path() / "dokum.sql";
    // The cases share one path, so from the second on the file exists and overwrite is needed.
    const std::string id = job(path, {{"encoding", c.encoding}, {"overwrite", true}});
    const auto done = run_job(id, args);
    ASSERT_TRUE(done.ok) << done.body;
    // The reply is the file's size in bytes, with the three bytes of the byte-order mark counted
    // where there is one.
    EXPECT_EQ(done.body, std::to_string(expected.size()));
    const std::string got = read_file(path);
    EXPECT_EQ(got.size(), expected.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both scripts, each over a
    // megabyte, when they differ.
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(files_below(dir.path()), std::vector<std::string>{"dokum.sql"}) << "no temporary file left";
  }
}

TEST_F(MariadbDumpFile, AnExistingFileIsReplacedOnlyWhenAsked) {
  TempDir dir;
  const fs::path path = dir.path() / "var.sql";
  write_file(path, "eski");
  // Not told to replace it, or told not to.
  for (const Json& more : {Json::object(), Json{{"overwrite", false}}}) {
    SCOPED_TRACE(more.dump());
    const auto refused = start(path, more);
    // The refusal comes from the start command, before there is a job id or any dumping. Its kind
    // lets a caller tell this case from other failures without reading the message.
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.kind, "file-exists");
    EXPECT_EQ(Json::parse(refused.body), "Dosya yazılamadı (" + path.string() + "): dosya zaten var");
    EXPECT_EQ(read_file(path), "eski");
  }

  const Json args = dump_args(Json::array({"bos"}), Json::object());
  const std::string id = job(path, {{"overwrite", true}});
  EXPECT_EQ(read_file(path), "eski") << "nothing shows before the dump ends";
  const auto done = run_job(id, args);
  ASSERT_TRUE(done.ok) << done.body;
  EXPECT_EQ(read_file(path), reply_text(args));
}

TEST_F(MariadbDumpFile, AStopOrAFailureLeavesNothingAtThePath) {
  TempDir dir;
  {
    const fs::path path = dir.path() / "durdur.sql";
    const std::string id = job(path);
    // Holds the run at its progress event, so that the cancel arrives in the middle of the dump.
    // The request is built by hand because invoke would wait for a reply that cannot come until
    // release is called.
    HeldApp held(manager_, "dump-progress");
    ReplyCapture running;
    Json args = dump_args(Json::array({"bos", "kisi"}), Json::object());
    args["jobId"] = id;
    auto request = running.request("dump_file_run", args);
    request.app = &held;
    dv::app::run_command(*dv::app::find_command("dump_file_run"), std::move(request));
    // Reached only once run_command has returned, so the dump has to be running on another thread
    // by now.
    held.wait_reached();
    EXPECT_EQ(invoke("dump_file_cancel", {{"jobId", id}}).body, "true");
    held.release();
    const auto finished = running.wait(std::chrono::seconds(30));
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(finished->ok);
    EXPECT_EQ(Json::parse(finished->body), "Döküm durduruldu; dosya değiştirilmedi");
    // A cancel replies true when it found a job to stop and false when there is none, as here
    // after the stopped run has ended.
    EXPECT_EQ(invoke("dump_file_cancel", {{"jobId", id}}).body, "false") << "the job is over";
  }
  {
    const std::string id = job(dir.path() / "yok.sql");
    const auto failed = run_job(id, dump_args(Json::array({"kisi", "olmayan_tablo"}), Json::object()));
    EXPECT_FALSE(failed.ok);
    // A failed run uses up its job: the same id is refused even though the arguments would now
    // work.
    const auto again = run_job(id, dump_args(Json::array({"bos"}), Json::object()));
    EXPECT_EQ(Json::parse(again.body), "Döküm işi bulunamadı: " + id);
  }
  EXPECT_EQ(files_below(dir.path()), std::vector<std::string>{});
}

// Two runs of one job at once, round after round: one writes the whole
// file, the other is told the job runs already (or is over), and a run
// after the end or after a cancel is refused; nothing else is left.
TEST_F(MariadbDumpFile, AJobRunsOnce) {
  TempDir dir;
  const Json args = dump_args(Json::array({"kisi"}), Json::object());
  const std::string expected = reply_text(args);
  const fs::path path = dir.path() / "iki.sql";
  // Which run wins, and how far it gets before the other starts, depends on thread timing.
  // Repeating the round gives different overlaps a chance.
  for (int round = 0; round < 9; ++round) {
    SCOPED_TRACE(round);
    const std::string id = job(path, {{"overwrite", true}});
    dv::test::Settled first;
    dv::test::Settled second;
    std::thread other([&] { second = run_job(id, args); });
    first = run_job(id, args);
    // Joined before any ASSERT can leave the loop, because destroying a thread that is still
    // joinable ends the process. It also makes second ready to read.
    other.join();
    // Comparing the two flags demands exactly one success: both succeeding fails the test, and so
    // does neither.
    ASSERT_NE(first.ok, second.ok) << first.body << " / " << second.body;
    const auto& done = first.ok ? first : second;
    const std::string refused = (first.ok ? second : first).error();
    EXPECT_EQ(done.body, std::to_string(expected.size()));
    // The loser sees the job as running if it came during the winner's run, and as unknown if it
    // came after the end. Timing decides, so either text is accepted.
    EXPECT_TRUE(refused == "Döküm işi zaten çalışıyor: " + id || refused == "Döküm işi bulunamadı: " + id) << refused;
    EXPECT_TRUE(read_file(path) == expected);
    EXPECT_EQ(files_below(dir.path()), std::vector<std::string>{"iki.sql"});
    EXPECT_EQ(run_job(id, args).error(), "Döküm işi bulunamadı: " + id) << "a run after the end";
  }
  const std::string id = job(dir.path() / "durdu.sql");
  EXPECT_EQ(invoke("dump_file_cancel", {{"jobId", id}}).body, "true");
  EXPECT_EQ(run_job(id, args).error(), "Döküm işi bulunamadı: " + id) << "a run after a cancel";
  // iki.sql remains from the last round, while the cancelled job left neither durdu.sql nor a
  // temporary file.
  EXPECT_EQ(files_below(dir.path()), std::vector<std::string>{"iki.sql"});
}

}  // namespace
}  // namespace dv::test
