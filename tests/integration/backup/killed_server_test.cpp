// The client dump when its server is killed: at each read of a table (its
// key, its row estimate, its columns, its rows, mid-rows) the run fails and
// records nothing of that table; after a restart the rerun resumes and the
// dump, restored by the mariadb client, has every row of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "backup/client_dump/client_dump.h"
#include "backup/client_dump/resume_state.h"
#include "backup/client_dump/table_rows.h"
#include "backup/strategy_run.h"
#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
#include "support/files.h"
#include "support/own_mariadb.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dv::backup {
namespace {

namespace fs = std::filesystem;

constexpr int kTables = 4;
// Rows of 4 kB: a kill mid-rows finds most of the table still unsent.
constexpr int kRows = 3000;

std::optional<std::string> read_if(const fs::path& p) {
  if (!fs::exists(p)) return std::nullopt;
  return dv::test::read_file(p);
}

std::string table_name(int i) { return "t" + std::to_string(i); }

class KilledServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new dv::test::OwnMariadb;
    std::string sql = "CREATE DATABASE src;\nUSE src;\n";
    for (int i = 1; i <= kTables; ++i)
      sql += "CREATE TABLE " + table_name(i) + " (id INT PRIMARY KEY, name TEXT, n DOUBLE);\nINSERT INTO " +
             table_name(i) + " SELECT seq, CONCAT('row ', seq, REPEAT('.', 4000)), seq / 7 FROM seq_1_to_" + std::to_string(kRows) +
             ";\n";
    server_->sql(sql);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void TearDown() override { observe_table_reads({}); }

  static LocalBackupOptions options(const fs::path& target, std::uint32_t parallel) {
    LocalBackupOptions o;
    o.databases = {"src"};
    o.target_dir = target.string();
    o.chunk_size = 500;
    o.parallel_tables = parallel;
    return o;
  }
  // One run on a manager of its own (a killed server leaves the old one's
  // connections dead); SINK sees every progress record.
  static dv::Expected<std::vector<LocalBackupManifest>> dump(const LocalBackupOptions& o,
                                                             const BackupProgressSink& sink) {
    dv::db::DbManager manager;
    auto h = manager.connect(server_->profile());
    if (!h) return dv::unexpected("connect: " + h.error().message());
    auto job = dv::jobs::register_job("killed-server");
    auto run = run_backup_strategy(sink, job, manager, *h, o);
    (void)manager.disconnect(*h);
    return run;
  }
  static std::string checksums(const std::string& db) {
    std::string list;
    for (int i = 1; i <= kTables; ++i) list += (i > 1 ? ", " : "") + db + "." + table_name(i);
    std::string out;
    // The first column names the table: only the sums are compared.
    std::istringstream rows(server_->sql("CHECKSUM TABLE " + list + ";\n"));
    for (std::string line; std::getline(rows, line);) out += line.substr(line.find('\t')) + "\n";
    return out;
  }

  static dv::test::OwnMariadb* server_;
};

dv::test::OwnMariadb* KilledServerTest::server_ = nullptr;

TEST_F(KilledServerTest, AKillAtAnyReadOfATableFailsItAndTheResumedDumpRestoresEveryRow) {
  struct Case {
    const char* name;
    std::optional<TableReadPhase> phase;  // none: at the first chunk of rows
    std::uint32_t parallel;
  };
  const Case cases[] = {
      {"before the key", TableReadPhase::key, 1},       {"before the estimate", TableReadPhase::count, 1},
      {"before the columns", TableReadPhase::columns, 1}, {"before the rows", TableReadPhase::rows, 1},
      {"mid-rows", std::nullopt, 1},                    {"a worker before its columns", TableReadPhase::columns, 2},
  };
  const std::string victim = table_name(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dv::test::TempDir target;
    const auto o = options(target.path(), c.parallel);
    std::once_flag once;
    std::atomic<bool> killed{false};
    auto kill_once = [&] {
      std::call_once(once, [&] {
        server_->kill9();
        killed = true;
      });
    };
    if (c.phase)
      observe_table_reads([&, phase = *c.phase](const std::string& table, TableReadPhase p) {
        if (table == victim && p == phase) kill_once();
      });
    const BackupProgressSink sink = [&](const LocalBackupProgress& p) -> dv::Expected<void> {
      if (!c.phase && p.table == victim && p.rows_done > 0) kill_once();
      return {};
    };
    auto failed = dump(o, sink);
    observe_table_reads({});
    ASSERT_TRUE(killed);
    ASSERT_FALSE(failed);

    // Nothing of the victim, nor of any table after it, is recorded done.
    const fs::path part = target.path() / ".dravolin-resume" / "src.sql.gz.part";
    if (auto text = read_if(part.string() + ".progress")) {
      auto state = read_progress_state(*text);
      ASSERT_TRUE(state);
      for (const auto& done : state->completed_tables) EXPECT_LT(done, victim);
    }

    server_->restart();
    std::vector<std::string> steps;
    auto resumed = dump(o, [&](const LocalBackupProgress& p) -> dv::Expected<void> {
      steps.push_back(p.step);
      return {};
    });
    ASSERT_TRUE(resumed) << resumed.error();
    EXPECT_NE(std::find(steps.begin(), steps.end(), std::string(kClientDumpResuming)), steps.end());
    ASSERT_EQ(resumed->size(), 1u);
    const auto& m = resumed->front();
    ASSERT_EQ(m.tables.size(), static_cast<std::size_t>(kTables));
    for (const auto& t : m.tables) {
      EXPECT_EQ(t.row_count, static_cast<std::uint64_t>(kRows)) << t.name;
      EXPECT_TRUE(t.has_pk) << t.name;
      EXPECT_TRUE(t.warnings.empty()) << t.name;
    }

    server_->sql("DROP DATABASE IF EXISTS restored;\nCREATE DATABASE restored;\n");
    auto text = dv::test::run_process({"gzip", "-dc", m.file_path}, "");
    ASSERT_EQ(text.exit_code, 0) << text.err;
    server_->sql(text.out, "restored");
    EXPECT_EQ(checksums("restored"), checksums("src"));
  }
}

}  // namespace
}  // namespace dv::backup
