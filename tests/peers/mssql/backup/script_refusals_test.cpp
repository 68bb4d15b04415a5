// What stops a script backup, and what each stop leaves behind: the
// objects it cannot rebuild (before any file is made), a module cycle, a
// double no literal brings back, a cancel and a failed rename.
#include <cmath>
#include <filesystem>

#include "backup/mssql/script_backup.h"
#include "core/jobs/job_registry.h"
#include "peers/mssql/backup/script_peer.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::test::tds {
namespace {

namespace fs = std::filesystem;
using dv::backup::LocalBackupOptions;

// Catalogue cells in this file are canned as text even when they hold numbers, such as "2" or
// "53", to match the columns that text_columns declares.
Bytes s(const std::string& v) { return nvarchar_v(v); }

LocalBackupOptions options_for(const fs::path& target, std::vector<std::string> databases) {
  LocalBackupOptions o;
  o.strategy = dv::backup::StrategyKind::S1MssqlScript;
  o.databases = std::move(databases);
  o.target_dir = target.string();
  o.compression = dv::backup::BackupCompression::None;
  return o;
}

// Runs the backup with a callback that accepts everything, so a stop in these tests comes from the
// canned replies, the job or the file system. The job is passed in so that a test can cancel it by
// name while the backup runs.
dv::Expected<std::vector<dv::backup::LocalBackupManifest>> run(ScriptPeer& p, const LocalBackupOptions& o,
                                                               const dv::jobs::JobRegistration& job) {
  return dv::backup::run_s1_script_backup([](const auto&) -> dv::Expected<void> { return {}; }, job, p.manager,
                                          p.handle, o);
}

// Each case cans one finding and expects three things: the exact text, that check as the last one
// asked, and an untouched target folder.
TEST(MssqlPeerScriptRefusals, EachUnsupportedKindStopsBeforeAnyFile) {
  struct Case {
    std::string check;
    std::vector<Bytes> row;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"clr modules", {s("dbo"), s("RegexMatch"), s("FS")},
       "dbo.RegexMatch (FS) SQL CLR/extended module nesnesi S1 tarafından desteklenmiyor."},
      {"synonyms", {s("Remote")},
       "Synonym `Remote` S1 tarafından desteklenmiyor; eksik şema yedeğini önlemek için işlem durduruldu."},
      {"sequences", {s("app"), s("seq1")},
       "Sequence app.seq1 S1 tarafından desteklenmiyor; eksik şema yedeğini önlemek için işlem durduruldu."},
      {"special tables", {s("dbo"), s("History"), s("2"), s("0"), s("0")},
       "dbo.History temporal, memory-optimized veya FILETABLE özelliği içeriyor; S1 bu tabloyu kayıpsız yeniden "
       "oluşturamaz."},
      // A NULL schema fills in empty.
      {"hidden modules", {null_short(), s("Secret")},
       ".Secret şifreli veya görünür olmayan bir modül; S1 eksik yedek üretmemek için durduruldu."},
      {"column types", {s("dbo"), s("Places"), s("shape"), s("geography")},
       "dbo.Places.shape kolonu (geography) S1 tarafından kayıpsız desteklenmiyor."},
      {"database triggers", {s("ddl_audit")},
       "Veritabanı düzeyindeki DDL trigger'ı `ddl_audit` S1 tarafından desteklenmiyor."},
  };
  for (const auto& c : cases) {
    ScriptPeer p;
    // The column count follows the row, since the checks return between one and five cells. In the
    // last case the same check is canned again just below, so the expected `ddl_audit` relies on
    // the first answer winning.
    p.answer(c.check, result_set(text_columns(c.row.size()), {c.row}));
    // Later checks would find something too: the first kind found is the one named.
    p.answer("database triggers", result_set(text_columns(1), {{s("later")}}));
    dv::test::TempDir tmp;
    auto job = dv::jobs::register_job("s1-refused");
    // The bracket in the name matters: Sh]op has to reach the server as [Sh]]op], which the loop
    // over the queries checks.
    auto r = run(p, options_for(tmp.path(), {"Sh]op"}), job);
    ASSERT_FALSE(r) << c.check;
    EXPECT_EQ(r.error(), c.error);
    // The check that found something is also the last one sent, which shows that no further
    // catalogue query followed the refusal.
    EXPECT_EQ(p.asked().back(), c.check);
    EXPECT_TRUE(dv::test::files_below(tmp.path()).empty()) << c.check;
    // Counts the `.sys.` references in each query and those that carry the quoted database. Two
    // references with one left unqualified give 2 against 1 and fail; a query with none gives 0
    // against 0 and passes.
    for (const auto& q : p.query_texts()) {
      std::size_t qualified = 0, quoted = 0;
      for (auto at = q.find(".sys."); at != std::string::npos; at = q.find(".sys.", at + 1)) ++qualified;
      for (auto at = q.find("[Sh]]op].sys."); at != std::string::npos; at = q.find("[Sh]]op].sys.", at + 1)) ++quoted;
      EXPECT_EQ(qualified, quoted) << q;
    }
  }
}

TEST(MssqlPeerScriptRefusals, AFailedCheckQueryNamesItsKind) {
  ScriptPeer p;
  // The error arrives inside an otherwise complete reply, so the connection stays up and the
  // failure is the query's own.
  p.answer("sequences", end_proc(Reply().error(229, "The SELECT permission was denied.").done_in_proc(0)));
  dv::test::TempDir tmp;
  auto job = dv::jobs::register_job("s1-check-failed");
  auto r = run(p, options_for(tmp.path(), {"Shop"}), job);
  ASSERT_FALSE(r);
  // The prefix names the kind of object being checked, and the server's own message has to survive
  // behind it.
  EXPECT_EQ(r.error().rfind("MSSQL sequence nesneleri kontrol edilemedi: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("The SELECT permission was denied."), std::string::npos) << r.error();
}

// A database of one table T (column x) whose single row holds CELLS.
void can_one_table(ScriptPeer& p, std::vector<Column> data_columns, std::vector<Bytes> row) {
  // These answers feed one another: the table list gives dbo.T, the next two describe its columns,
  // and the last is the data query built from those names.
  p.answer("tables", result_set(text_columns(2), {{s("dbo"), s("T")}}));
  // The row has 16 cells to match the 16 declared columns; a cell added to one side needs its
  // partner on the other.
  p.answer_table("columns", "dbo", "T",
                 result_set(text_columns(16), {{s("x"), s("float"), s("8"), s("53"), s("0"), s("1"), s("0"),
                                                null_short(), null_short(), s("0"), null_short(), s("0"), s("62"),
                                                null_short(), s("0"), s("0")}}));
  p.answer_table("writable", "dbo", "T", result_set(text_columns(2), {{s("x"), s("float")}}));
  // The key must equal the SELECT that the backup builds, brackets included. The wire type comes
  // from the caller, apart from the `float` named in the catalogue answers above.
  p.answer("SELECT [x] FROM [dbo].[T]", result_set(data_columns, {row}));
}

// These stops come from the content being scripted, not from the checks for unsupported kinds, so
// the folder must be empty again whatever had been started.
TEST(MssqlPeerScriptRefusals, CyclesAndUnwritableValuesLeaveNoPartFile) {
  struct Case {
    std::string what;
    std::function<void(ScriptPeer&)> can;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"two views naming each other",
       [](ScriptPeer& p) {
         // The first cell is the module's id, which the dependency rows refer to. Both modules
         // have a readable definition, so the cycle is what stops the run.
         p.answer("modules", result_set(text_columns(7), {{s("1"), s("V "), s("dbo"), s("a"), s("CREATE VIEW a"), s("1"),
                                                           s("1")},
                                                          {s("2"), s("V "), s("dbo"), s("b"), s("CREATE VIEW b"), s("1"),
                                                           s("1")}}));
         // The pairs (1, 2) and (2, 1) make each view wait for the other, so neither can be
         // written first.
         p.answer("dependencies", result_set(text_columns(2), {{s("1"), s("2")}, {s("2"), s("1")}}));
       },
       "View/rutin bağımlılıklarında döngü veya çözümlenemeyen şema bağımlılığı bulundu."},
      {"a NaN", [](ScriptPeer& p) { can_one_table(p, {fltn("x", 8)}, {flt_v(8, std::nan(""))}); },
       "[dbo].[T].x kolonu: Sonlu olmayan kayan nokta değeri SQL'e kayıpsız yazılamaz."},
      {"an infinity", [](ScriptPeer& p) { can_one_table(p, {fltn("x", 8)}, {flt_v(8, -HUGE_VAL)}); },
       "[dbo].[T].x kolonu: Sonlu olmayan kayan nokta değeri SQL'e kayıpsız yazılamaz."},
      {"a module whose definition went missing",
       [](ScriptPeer& p) {
         // The fifth cell, the definition, is NULL. The type keeps its char(2) padding, which is
         // why the expected message shows `(P )` with a blank.
         p.answer("modules", result_set(text_columns(7), {{s("1"), s("P "), s("app"), s("Run"), null_short(), s("1"),
                                                           s("1")}}));
       },
       "app.Run (P ) şifreli veya tanımı okunamıyor; eksik yedeği önlemek için işlem durduruldu."},
  };
  for (const auto& c : cases) {
    ScriptPeer p;
    c.can(p);
    dv::test::TempDir tmp;
    auto job = dv::jobs::register_job("s1-stops");
    auto r = run(p, options_for(tmp.path(), {"Shop"}), job);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_TRUE(dv::test::files_below(tmp.path()).empty()) << c.what;
  }
}

TEST(MssqlPeerScriptRefusals, ACancelBetweenDatabasesKeepsTheFirstWhole) {
  ScriptPeer p;
  auto job = dv::jobs::register_job("s1-cancel-between");
  // The last query of the first database.
  p.on_query([&](const std::string& sql) {
    // The cancel is raised while this query is being served, yet the first database still
    // finishes. The second one would send the same query but is not reached.
    if (sql.find(".sys.triggers tr") != std::string::npos) (void)dv::jobs::cancel_registered_job("s1-cancel-between");
  });
  dv::test::TempDir tmp;
  auto r = run(p, options_for(tmp.path(), {"First", "Second"}), job);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "İptal edildi.");
  // The indexes rely on the listing's order: the script's name is a prefix of its manifest's name
  // and so comes first.
  const auto files = dv::test::files_below(tmp.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].starts_with("First/") && files[0].ends_with(".sql")) << files[0];
  EXPECT_EQ(files[1], files[0] + ".manifest.json");
  // Nothing is canned for this database, so its complete script is the header alone.
  EXPECT_EQ(dv::test::read_file(tmp.path() / files[0]), dv::backup::s1_script_header("First"));
  // The cancel has to be noticed before the second database is queried at all, not merely before
  // its file is made.
  for (const auto& q : p.query_texts()) EXPECT_EQ(q.find("[Second]"), std::string::npos) << q;
}

TEST(MssqlPeerScriptRefusals, ACancelBeforeADataPageRemovesThePartFile) {
  ScriptPeer p;
  // 0.25 has an exact literal, so the value cannot be what stops this run.
  can_one_table(p, {fltn("x", 8)}, {flt_v(8, 0.25)});
  auto job = dv::jobs::register_job("s1-cancel-page");
  p.on_query([&](const std::string& sql) {
    // This condition appears in the query for the writable columns, the last step before the rows
    // are read.
    if (sql.find("c.is_computed = 0") != std::string::npos) (void)dv::jobs::cancel_registered_job("s1-cancel-page");
  });
  dv::test::TempDir tmp;
  auto r = run(p, options_for(tmp.path(), {"Shop"}), job);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "İptal edildi.");
  EXPECT_TRUE(dv::test::files_below(tmp.path()).empty());
  // The canned SELECT on the table was not asked for, so the cancel took effect between the column
  // query and the first page.
  EXPECT_EQ(p.asked().back(), "writable dbo.T");
}

TEST(MssqlPeerScriptRefusals, AFailedRenameLeavesNoPartFile) {
  ScriptPeer p;
  dv::test::TempDir tmp;
  auto o = options_for(tmp.path(), {"Shop"});
  // A fixed template makes the file name predictable: database Shop gives Shop/Shop.sql, which the
  // test can then block.
  o.path_template = "{db}.{ext}";
  // A folder in the way of the backup file (below the database's own).
  fs::create_directories(tmp.path() / "Shop" / "Shop.sql" / "taken");
  auto job = dv::jobs::register_job("s1-rename");
  auto r = run(p, o, job);
  ASSERT_FALSE(r);
  // Only the prefix is compared, because the rest is the operating system's text and differs
  // between platforms.
  EXPECT_EQ(r.error().rfind("Dosya tamamlanamadı (rename): ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(tmp.path() / "Shop" / "Shop.sql.part"));
  // The folder in the way has a child, so this also shows that the failed rename did not clear the
  // obstacle to make room.
  EXPECT_TRUE(fs::exists(tmp.path() / "Shop" / "Shop.sql" / "taken"));
}

}  // namespace
}  // namespace dv::test::tds
