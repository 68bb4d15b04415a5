// The request record as the page sends it, the request checks, the client
// dump's preflight against a scripted server, and a job's events.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "backup/backup_options.h"
#include "backup/backup_preflight.h"
#include "backup/free_disk.h"
#include "backup/local_backup_job.h"
#include "backup/strategy_run.h"
#include "platform/folders/user_file.h"
#include "core/jobs/job_registry.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "db/manager/manager.h"
#include "db/manager/unbuilt_engine.h"
#include "support/temp_dir.h"

namespace dv::backup {
namespace {

using dv::db::CellValue;
using dv::db::DbError;
using dv::db::EngineKind;
using Json = nlohmann::ordered_json;

// Json::parse throws on malformed text, so each request in these tests must be well-formed JSON.
// What is under test is only whether read_json accepts its shape and ranges.
dv::Expected<LocalBackupOptions> read_options(const std::string& text) {
  return dv::json::read_json<LocalBackupOptions>(Json::parse(text));
}

TEST(LocalBackupOptions, DefaultsAndRefusals) {
  // The unknown key "extra" is passed over, and the fields left out take the defaults checked
  // below.
  auto minimal = read_options(R"({"strategy":"m2SshDump","databases":["a"],"targetDir":"/t","extra":1})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->compression, BackupCompression::Gzip);
  EXPECT_EQ(minimal->retention, (RetentionPolicy{7, 0, 0, 0}));
  EXPECT_EQ(minimal->chunk_size, 50000u);
  EXPECT_EQ(minimal->parallel_tables, 1u);
  EXPECT_TRUE(minimal->cleanup_server_backup);
  EXPECT_EQ(minimal->mssql_backup_transfer, MssqlBackupTransfer::SmbShare);
  EXPECT_FALSE(minimal->encryption_password);

  // A strategy is also accepted as an object with one key and a null value, not just as a plain
  // string. A null pathTemplate reads as not given, but an empty encryptionPassword stays a given,
  // empty value, a difference the request checks rely on. The number for parallelTables is the
  // largest that fits 32 bits, and a chunkSize of 0 is kept as it is.
  auto given = read_options(R"({"strategy":{"s2MssqlBak":null},"databases":[],"targetDir":"",
      "encryptionPassword":"","pathTemplate":null,"chunkSize":0,"parallelTables":4294967295,
      "retention":{"keepLast":3,"keepDaily":1,"keepWeekly":2,"keepMonthly":0},"mssqlBackupTransfer":"sftp"})");
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(given->strategy, StrategyKind::S2MssqlBak);
  EXPECT_EQ(given->encryption_password, std::optional<std::string>(""));
  EXPECT_FALSE(given->path_template);
  EXPECT_EQ(given->chunk_size, 0u);
  EXPECT_EQ(given->parallel_tables, 4294967295u);
  EXPECT_EQ(given->retention, (RetentionPolicy{3, 1, 2, 0}));

  const std::string base = R"("databases":["a"],"targetDir":"/t")";
  // Each entry spoils one thing: an unknown or absent strategy, a wrong letter case, a retention
  // lacking any of its four numbers, a negative or fractional count, 4294967296 as one past the
  // 32-bit range, a null for a plain boolean, a string where a list belongs. The last entry is
  // wrapped in std::string because the braced list needs all its elements to have one type.
  for (const std::string& bad : {
           R"({"strategy":"m3",)" + base + "}",
           R"({)" + base + "}",
           R"({"strategy":"m1ClientDump","compression":"GZIP",)" + base + "}",
           R"({"strategy":"m1ClientDump","retention":{"keepLast":3},)" + base + "}",
           R"({"strategy":"m1ClientDump","retention":{"keepLast":-1,"keepDaily":0,"keepWeekly":0,"keepMonthly":0},)" +
               base + "}",
           R"({"strategy":"m1ClientDump","retention":{"keepLast":1,"keepDaily":0,"keepWeekly":0},)" + base + "}",
           R"({"strategy":"m1ClientDump","chunkSize":2.5,)" + base + "}",
           R"({"strategy":"m1ClientDump","chunkSize":-1,)" + base + "}",
           R"({"strategy":"m1ClientDump","parallelTables":4294967296,)" + base + "}",
           R"({"strategy":"m1ClientDump","verifyAfter":null,)" + base + "}",
           std::string(R"({"strategy":"m1ClientDump","databases":"a","targetDir":"/t"})"),
       }) {
    EXPECT_FALSE(read_options(bad)) << bad;
  }
  // The error has to name the field: keepLast is given here, so keepDaily is among those missing.
  EXPECT_NE(read_options(R"({"strategy":"m1ClientDump","retention":{"keepLast":3},)" + base + "}")
                .error()
                .find("keepDaily"),
            std::string::npos);
}

// A MySQL session answering from a table of statements; anything else fails.
class ScriptedMysql final : public dv::db::UnbuiltEngine {
 public:
  ScriptedMysql() : UnbuiltEngine(EngineKind::Mysql) {}
  dv::db::DbResult<dv::db::ConnectionHandle> connect(const dv::profiles::SessionConfig& p) override {
    dv::db::ConnectionHandle h;
    h.session_id = p.id;
    h.server_version = "10.11.6-MariaDB";
    return h;
  }
  // The statement is logged before the lookup, so queried also holds those that fail. The lookup
  // compares the whole text, so a changed space in a preflight statement turns its answer into an
  // error.
  dv::db::DbResult<dv::db::QueryResult> run_query(const dv::db::ConnectionHandle&, const std::string& sql,
                                                  const dv::db::OptText&) override {
    std::lock_guard lock(mutex);
    queried.push_back(sql);
    auto it = answers.find(sql);
    if (it == answers.end()) return dv::db::db_fail(DbError::query("unscripted: " + sql));
    return it->second;
  }
  std::mutex mutex;
  std::map<std::string, dv::db::QueryResult> answers;
  std::vector<std::string> queried;
};

// Only the rows are filled in; the other members of the result keep their defaults.
dv::db::QueryResult rows(std::vector<dv::db::Row> r) {
  dv::db::QueryResult q;
  q.rows = std::move(r);
  return q;
}

// The literal goes in as it stands, so callers pass it already quoted and escaped. This text and
// that of the two builders below must equal the preflight's statements character for character,
// since they serve as keys into the scripted answers.
std::string myisam_sql(const std::string& literal) {
  return "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + literal + " AND ENGINE = 'MyISAM'";
}
// SUM over no rows is NULL, which COALESCE turns into 0, so a database without tables still yields
// a number. The first column is the size in bytes, the second the table count.
std::string size_sql(const std::string& literal) {
  return "SELECT COALESCE(SUM(DATA_LENGTH + INDEX_LENGTH), 0), COUNT(*) FROM information_schema.TABLES WHERE "
         "TABLE_SCHEMA = " + literal + " AND TABLE_TYPE = 'BASE TABLE'";
}
// Being a count, this yields one row even for an absent database: 0 there, 1 where it exists.
std::string schema_sql(const std::string& literal) {
  return "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " + literal;
}
const std::string kGrants = "SHOW GRANTS FOR CURRENT_USER()";

class BackupRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto engine = std::make_unique<ScriptedMysql>();
    // The plain pointer has to be taken before the move, which hands ownership to the manager. It
    // lets the tests script answers and read the log afterwards.
    mysql_ = engine.get();
    manager_->set_engine(EngineKind::Mysql, std::move(engine));
    dv::profiles::SessionConfig p;
    p.name = "test";
    p.db_type = EngineKind::Mysql;
    p.host = "db.local";
    p.user = "u";
    auto h = manager_->connect(p);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use handle_
    // without checking it.
    ASSERT_TRUE(h) << h.error().message();
    handle_ = *h;
  }
  // The target is the fixture's own temporary folder, which exists, so the disk check has a real
  // disk to measure. Tests that want a bad target overwrite it.
  LocalBackupOptions options(StrategyKind s, std::vector<std::string> dbs = {"sales"}) const {
    LocalBackupOptions o;
    o.strategy = s;
    o.databases = std::move(dbs);
    o.target_dir = tmp_.path().string();
    return o;
  }
  // Every check as one line: level, title, message, suggestion.
  static std::vector<std::string> lines(const BackupPreflightReport& r) {
    std::vector<std::string> out;
    // An absent suggestion is shown as "-", which is why some expected lines end in " | -".
    for (const auto& c : r.checks)
      out.push_back(c.level + " | " + c.title + " | " + c.message + " | " + c.suggestion.value_or("-"));
    return out;
  }

  dv::test::TempDir tmp_;
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  // Not owned: it points into manager_ and is valid only as long as the manager keeps that engine.
  ScriptedMysql* mysql_ = nullptr;
  dv::db::ConnectionHandle handle_;
};

TEST_F(BackupRequestTest, ChecksComeInOrderAndTheFirstFailureAnswers) {
  // An accepted request comes back as the word "report", so a check that fails to refuse shows up
  // as a readable mismatch against the expected message.
  auto check = [&](LocalBackupOptions o, const dv::db::ConnectionHandle& h) {
    auto r = validate_local_backup_request(*manager_, h, o);
    return r ? std::string("report") : r.error();
  };
  // Two faults at once, no database and a blank folder. The message about the databases shows
  // which check runs first.
  auto o = options(StrategyKind::M1ClientDump, {});
  o.target_dir = " ";
  EXPECT_EQ(check(o, handle_), "Yedeklenecek en az bir veritabanı seçin.");
  // The last two entries are UTF-8 for the no-break space U+00A0 and the em space U+2003, so a
  // test for ASCII blanks alone would let them through.
  for (const char* blank : {"", " \t", "\xC2\xA0", "\xE2\x80\x83 "}) {
    o = options(StrategyKind::M1ClientDump);
    o.target_dir = blank;
    EXPECT_EQ(check(o, handle_), "Yedekleme hedef klasörü boş olamaz.");
  }
  // Before the engine is looked at, so before any file exists.
  const struct {
    // The strings holding a NUL are built with an explicit length, 9 for the template and 4 for
    // the target. Without it the constructor would stop at the NUL and the check would see an
    // ordinary path.
    std::string target;
    std::optional<std::string> tmpl;
    std::string error;
  } paths[] = {
      {"/t", std::string(), "Yedekleme yolu şablonu boş olamaz."},
      {"/t", std::string("{db}\0.sql", 9), "Yedekleme yolu NUL karakteri içeremez."},
      {std::string("/t\0x", 4), std::nullopt, "Yedekleme yolu NUL karakteri içeremez."},
  };
  for (const auto& p : paths) {
    o = options(StrategyKind::M1ClientDump);
    o.target_dir = p.target;
    o.path_template = p.tmpl;
    EXPECT_EQ(check(o, handle_), p.error);
  }
  // With both options set the verification message wins. Once that is switched off, even an empty
  // password is refused, because it counts as given whatever it contains.
  o = options(StrategyKind::M1ClientDump);
  o.verify_after = true;
  o.encryption_password = "x";
  EXPECT_EQ(check(o, handle_), "Yerel SQL yedeği için sonradan doğrulama henüz desteklenmiyor.");
  o.verify_after = false;
  o.encryption_password = "";
  EXPECT_EQ(check(o, handle_), "Yerel SQL yedeği şifrelemesi henüz desteklenmiyor.");
  // The session is looked up only for a request whose options have passed, and the message carries
  // the unknown id.
  dv::db::ConnectionHandle closed;
  closed.session_id = "gone";
  EXPECT_EQ(check(options(StrategyKind::M1ClientDump), closed), "Oturum bulunamadı: gone");
  // The handle belongs to a MySQL session, so each SQL Server strategy is turned away for its
  // engine.
  for (auto s : {StrategyKind::S1MssqlScript, StrategyKind::S2MssqlBak, StrategyKind::S3MssqlBacpac})
    EXPECT_EQ(check(options(s), handle_), "Seçilen yedekleme stratejisi bu veritabanı motorunu desteklemiyor.");
  // None of the refusals above cost the server a statement.
  EXPECT_TRUE(mysql_->queried.empty());
}

TEST(BackupPreflight, FreeSpaceBelowAThirdOfTheEstimateIsAnError) {
  const std::uint64_t mib = 1048576;
  // The limit is inclusive: 100 MB free against 300 MB is exactly a third and passes, 99 MB does
  // not. Zero free bytes fail whatever the estimate, while a single free byte is enough for an
  // estimate of 0. That byte is still shown as 0 MB, as the figure is cut to whole megabytes.
  struct Case {
    std::uint64_t free, estimate;
    std::string check;
  };
  for (const auto& c : {Case{100 * mib, 300 * mib, "ok | Disk Alanı | Boş alan: 100 MB — Yeterli görünüyor."},
                        Case{99 * mib, 300 * mib,
                             "error | Yetersiz Disk Alanı | Hedef diskte yeterli alan yok. Boş alan: 99 MB, tahmini "
                             "yedek boyutu: 300 MB."},
                        Case{0, 300 * mib,
                             "error | Yetersiz Disk Alanı | Hedef diskte yeterli alan yok. Boş alan: 0 MB, tahmini "
                             "yedek boyutu: 300 MB."},
                        // a full disk refuses even an empty database's dump
                        Case{0, 0,
                             "error | Yetersiz Disk Alanı | Hedef diskte yeterli alan yok. Boş alan: 0 MB, tahmini "
                             "yedek boyutu: 0 MB."},
                        Case{1, 0, "ok | Disk Alanı | Boş alan: 0 MB — Yeterli görünüyor."}}) {
    BackupPreflightReport r;
    r.estimated_bytes = c.estimate;
    add_disk_check(r, c.free);
    ASSERT_EQ(r.checks.size(), 1u);
    EXPECT_EQ(r.checks[0].level + " | " + r.checks[0].title + " | " + r.checks[0].message, c.check);
    // In a fresh report can_proceed stays true after a passing check and turns false with an
    // error.
    EXPECT_EQ(r.can_proceed, r.checks[0].level == "ok");
    EXPECT_EQ(r.free_disk_bytes, c.free);
  }
}

TEST_F(BackupRequestTest, ClientDumpPreflightReadsGrantsAndTables) {
  const auto free = *free_disk_bytes(tmp_.path().string());
  struct Case {
    std::string name;
    std::vector<dv::db::Row> grants;  // empty: the query fails
    std::int64_t myisam = 0;
    std::string estimate;  // the SUM as the server's decimal text
    std::uint32_t parallel = 1;
    bool can_proceed = true;
    std::vector<std::string> checks;  // "DISK": the disk check, whichever it is
    bool exists = true;               // the server has the database
  };
  const std::string all_ok = "ok | Kullanıcı Yetkileri | Gerekli tüm yetkiler mevcut. | -";
  // The five privileges appear in a fixed order, and the suggested GRANT repeats exactly the
  // missing ones.
  const std::string missing_all =
      "error | Eksik Yetkiler | Yedekleme için gerekli yetkiler eksik: SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES "
      "| GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES ON *.* TO 'kullanici'@'host'; komutuyla yetkileri "
      "ekleyin.";
  // Three times the free space plus 4 GiB. The preflight measures the disk again later, so the
  // margin keeps the estimate too large even if about 1.3 GiB were freed in between.
  const std::string huge = std::to_string(free * 3 + (std::uint64_t{4} << 30));
  // For a database the server shows, a privilege counts wherever it was granted, even on `other`.
  // For one it does not show, the grants are also weighed against its name: `sal_%` matches sales
  // and gives SELECT and TRIGGER, so the three granted on `x` are reported missing although the
  // general check still says ok. With full grants the database is reported as absent instead. If
  // both checks would report the same missing privileges, the line appears once.
  const std::vector<Case> cases = {
      {"grants on another database, in lower case",
       {{CellValue(std::string("grant select, show view, trigger, event, lock tables on `other`.* to `u`@`%`"))}},
       0, "0", 1, true, {all_ok, "DISK"}},
      {"all privileges", {{CellValue(std::string("GRANT ALL PRIVILEGES ON `x`.`t` TO `u`@`%`"))}}, 0, "0", 0, true,
       {all_ok, "DISK"}},
      {"usage only and MyISAM tables",
       {{CellValue(std::string("GRANT USAGE ON *.* TO `u`@`%`")), CellValue(std::int64_t{7})}}, 2, "0", 1, false,
       {"error | Eksik Yetkiler | Yedekleme için gerekli yetkiler eksik: SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK "
        "TABLES | GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES ON *.* TO 'kullanici'@'host'; komutuyla "
        "yetkileri ekleyin.",
        "warning | MyISAM Tabloları: sales | 2 adet MyISAM tablosu bulundu. Bu tablolar InnoDB snapshot'una dahil "
        "değildir; tutarlılık garantisi verilmez. | MyISAM tablolarını InnoDB'ye dönüştürmeyi düşünün.",
        "DISK"}},
      {"grants unreadable, 20 tables at once", {}, 0, "+3145728", 20, true,
       {"warning | Yetki Kontrolü Başarısız | SHOW GRANTS çalıştırılamadı: Sorgu çalıştırılamadı: unscripted: " +
            kGrants + " | Yedekleme devam edecek ancak bazı nesneler atlanabilir.",
        "DISK",
        "warning | Paralel Tablo Yedekleme | 8 tablo aynı anda okunacak. Her tablo için geçici dosya oluşur; "
        "tahmini veri boyutu 3 MB kadar ek disk alanı gerekebilir. | Disk alanı sınırlıysa paralel tablo sayısını "
        "1 yapın."}},
      {"an estimate far beyond the free space", {{CellValue(std::string("GRANT ALL PRIVILEGES ON *.* TO x"))}}, 0,
       huge, 1, false, {all_ok, "DISK"}},
      {"a database the server does not have", {{CellValue(std::string("GRANT ALL PRIVILEGES ON *.* TO x"))}}, 0, "0",
       1, false,
       {"error | Veritabanı Bulunamadı | 'sales' veritabanı sunucuda yok. | Veritabanı adını denetleyin.", all_ok,
        "DISK"},
       false},
      {"a database unseen for grants on another one only",
       {{CellValue(std::string("GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES ON `other`.* TO `u`@`%`"))}}, 0,
       "0", 1, false, {missing_all, all_ok, "DISK"}, false},
      {"a database unseen with some grants on it",
       {{CellValue(std::string("GRANT SELECT, TRIGGER ON `sal_%`.* TO `u`@`%`"))},
        {CellValue(std::string("GRANT SHOW VIEW, EVENT, LOCK TABLES ON `x`.* TO `u`@`%`"))}},
       0, "0", 1, false,
       {"error | Eksik Yetkiler | Yedekleme için gerekli yetkiler eksik: SHOW VIEW, EVENT, LOCK TABLES | GRANT SHOW "
        "VIEW, EVENT, LOCK TABLES ON *.* TO 'kullanici'@'host'; komutuyla yetkileri ekleyin.",
        all_ok, "DISK"},
       false},
      {"a database unseen with no grants: the finding once", {{CellValue(std::string("GRANT USAGE ON *.* TO `u`@`%`"))}},
       0, "0", 1, false, {missing_all, "DISK"}, false},
      {"parallel tables without the global lock's privilege",
       {{CellValue(std::string("GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES, RELOAD ON `sales`.* TO u"))}}, 0,
       "0", 4, true,
       {all_ok, "DISK",
        "warning | Paralel Okuma Kilidi | Aynı anda okunan tabloların tek tutarlı okumayı paylaşması için kısa bir "
        "genel kilit gerekir (RELOAD yetkisi); bu yetki olmadan tablolar tek tutarlı okumada sırayla "
        "yedeklenecek. | GRANT RELOAD ON *.* TO 'kullanici'@'host'; komutuyla yetkiyi ekleyin."}},
      {"parallel tables with it", {{CellValue(std::string("GRANT SELECT, RELOAD, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES ON *.* TO u"))}},
       0, "0", 4, true,
       {all_ok, "DISK",
        "warning | Paralel Tablo Yedekleme | 4 tablo aynı anda okunacak. Her tablo için geçici dosya oluşur; "
        "tahmini veri boyutu 0 MB kadar ek disk alanı gerekebilir. | Disk alanı sınırlıysa paralel tablo sayısını "
        "1 yapın."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The lock is confined to this block because run_query takes the same non-recursive mutex.
      // Holding it across the validation would deadlock.
      std::lock_guard lock(mysql_->mutex);
      mysql_->answers.clear();
      mysql_->queried.clear();
      // A case without grants leaves this key out, so SHOW GRANTS fails. That gives a warning and
      // does not stop the backup.
      if (!c.grants.empty()) mysql_->answers[kGrants] = rows(c.grants);
      mysql_->answers[schema_sql("'sales'")] = rows({{CellValue(std::int64_t{c.exists ? 1 : 0})}});
      mysql_->answers[myisam_sql("'sales'")] = rows({{CellValue(c.myisam)}});
      // The estimate is handed over as text, and "+3145728" shows that a leading plus sign is read
      // too. It comes out as 3 MB in the parallel warning, since 3145728 / 1048576 = 3.
      mysql_->answers[size_sql("'sales'")] = rows({{CellValue(c.estimate), CellValue(std::int64_t{12})}});
    }
    auto o = options(StrategyKind::M1ClientDump);
    // A request for 20 tables is reported as 8, the cap, while 0 and 1 give no parallel warning.
    // RELOAD granted only on `sales`.* does not satisfy the global lock, so that case gets the
    // lock warning in place of the disk space one.
    o.parallel_tables = c.parallel;
    auto report = validate_local_backup_request(*manager_, handle_, o);
    ASSERT_TRUE(report) << report.error();
    // Real free space differs from machine to machine, so the expected disk line is rebuilt from
    // the report's own figures. This test thus fixes where the line stands; its wording and
    // threshold are covered by the free space test above.
    BackupPreflightReport disk;
    disk.estimated_bytes = report->estimated_bytes;
    add_disk_check(disk, report->free_disk_bytes);
    auto expected = c.checks;
    for (auto& line : expected)
      if (line == "DISK") line = lines(disk)[0];
    EXPECT_EQ(lines(*report), expected);
    EXPECT_EQ(report->can_proceed, c.can_proceed);
    EXPECT_EQ(report->estimated_bytes, std::stoull(c.estimate));
    EXPECT_EQ(report->table_count, 12u);
  }
}

TEST_F(BackupRequestTest, NamesInCatalogLiteralsAreEscapedAndFailedCountsAddNothing) {
  // The name holds one quote and one backslash. Both are doubled in the SQL literal, and C++
  // doubles each backslash once more, hence the four in the expected text.
  const std::string odd = "O'Brien\\x";
  // Nothing is scripted, so every statement fails, and the request still yields a report.
  auto report = validate_local_backup_request(*manager_, handle_, options(StrategyKind::M1ClientDump, {odd, "b"}));
  ASSERT_TRUE(report) << report.error();
  // The statements run in rounds: existence for each database, the grants once, MyISAM for each,
  // then sizes for each. A failure in one round does not skip the later ones.
  EXPECT_EQ(mysql_->queried, (std::vector<std::string>{schema_sql("'O''Brien\\\\x'"), schema_sql("'b'"), kGrants,
                                                      myisam_sql("'O''Brien\\\\x'"), myisam_sql("'b'"),
                                                      size_sql("'O''Brien\\\\x'"), size_sql("'b'")}));
  EXPECT_EQ(report->estimated_bytes, 0u);
  EXPECT_EQ(report->table_count, 0u);
  auto missing = options(StrategyKind::M1ClientDump);
  // A relative folder would be made below the studio's working folder: it is
  // refused before the disk is looked at.
  missing.target_dir = "relative/nowhere";
  EXPECT_EQ(validate_local_backup_request(*manager_, handle_, missing).error(), dv::folders::kPathNotAbsolute);
}

TEST_F(BackupRequestTest, SshDumpPreflightWithoutSshSettingsIsOneErrorAndNoDisk) {
  auto o = options(StrategyKind::M2SshDump);
  // An absolute path that is not expected to exist. The report below still arrives, with
  // freeDiskBytes at 0, because the missing SSH settings end the preflight before the disk is
  // measured.
  o.target_dir = "/nowhere-at-all/x";
  o.compression = BackupCompression::Zstd;
  // An unsupported compression refuses the request outright with an error. Missing SSH settings
  // are a finding inside a report that cannot proceed.
  EXPECT_EQ(validate_local_backup_request(*manager_, handle_, o).error(),
            "M2 SSH dump stratejisi yalnızca gzip sıkıştırmasını destekliyor.");
  o.compression = BackupCompression::Gzip;
  auto report = validate_local_backup_request(*manager_, handle_, o);
  ASSERT_TRUE(report) << report.error();
  // The comparison is on the exact text, so key names and their order are fixed here as well.
  EXPECT_EQ(dv::json::dump_compact(dv::json::write(*report)).value(),
            R"({"canProceed":false,"checks":[{"level":"error","title":"SSH Yapılandırması Eksik",)"
            R"("message":"M2 stratejisi için SSH bağlantısı yapılandırılmalıdır.",)"
            R"("suggestion":"Oturum ayarlarından SSH bağlantısını etkinleştirin."}],)"
            R"("estimatedBytes":0,"tableCount":0,"freeDiskBytes":0})");
  EXPECT_TRUE(mysql_->queried.empty());
}

// Holds the completion event until the test lets it go.
class GateSink final : public dv::EventSink {
 public:
  // The wait gives up the mutex while it sleeps, so open() can get in. The emitting thread stays
  // blocked here with no time limit, which keeps the job from ending; other events pass straight
  // through.
  void emit(std::string_view event, const Json& payload) override {
    std::unique_lock lock(mutex_);
    if (event == "local-backup-complete") open_.wait(lock, [&] { return opened_; });
    events_.push_back({std::string(event), payload});
    arrived_.notify_all();
  }
  // The gate stays open from then on, so a later job using the same sink is not held up.
  void open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    open_.notify_all();
  }
  // Waits up to 20 seconds and then searches once more, so a missing event gives null and a failed
  // comparison instead of a hang. It returns the first event of that name, even if later ones have
  // arrived.
  Json wait_for(std::string_view event) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::any_of(events_.begin(), events_.end(), [&](auto& e) { return e.first == event; });
    });
    for (auto& e : events_)
      if (e.first == event) return e.second;
    return nullptr;
  }

 private:
  // Guards both opened_ and events_.
  std::mutex mutex_;
  // open_ wakes the emitting thread held at the gate; arrived_ wakes a test waiting for an event.
  std::condition_variable open_, arrived_;
  bool opened_ = false;
  std::vector<std::pair<std::string, Json>> events_;
};

TEST_F(BackupRequestTest, AStartedJobIsRegisteredBeforeTheAnswerAndReportsItsEnd) {
  auto sink = std::make_shared<GateSink>();
  dv::Runtime runtime({2, 2, std::chrono::milliseconds(1000)});
  // The preflight reports an error; the job starts all the same and fails
  // the way the SSH dump does without SSH settings.
  auto id = start_local_backup(manager_, sink, handle_, options(StrategyKind::M2SshDump), runtime);
  ASSERT_TRUE(id) << id.error();
  // The id has the form of a random UUID: 36 characters with the version digit 4 at index 14 and
  // the variant digit, one of 8, 9, a or b, at index 19.
  ASSERT_EQ(id->size(), 36u);
  EXPECT_EQ((*id)[14], '4');
  EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos);
  // The closed gate makes this check dependable: the job cannot get past its completion event, so
  // it is still registered here however fast it failed.
  EXPECT_TRUE(dv::jobs::is_job_registered(*id));
  // A true answer means the id was found. The job's result below still names the SSH settings as
  // its error, not a cancellation.
  EXPECT_TRUE(dv::jobs::cancel_registered_job(*id));
  sink->open();
  const Json done = sink->wait_for("local-backup-complete");
  EXPECT_EQ(done.dump(), R"({"success":false,"manifests":[],"errors":["SSH yapılandırması bulunamadı"],)"
                         R"("verify":null,"cleanedFiles":[],"jobId":")" +
                             *id + R"("})");
  // The registration may outlast the completion event for a moment, so this polls for up to a
  // second, 100 times 10 ms. After that, cancelling the id finds nothing.
  for (int i = 0; i < 100 && dv::jobs::is_job_registered(*id); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(dv::jobs::cancel_registered_job(*id));

  auto second = start_local_backup(manager_, sink, handle_, options(StrategyKind::M2SshDump), runtime);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *id);
  // A refused request draws no id and starts nothing.
  auto refused = start_local_backup(manager_, sink, handle_, options(StrategyKind::M2SshDump, {}), runtime);
  EXPECT_EQ(refused.error(), "Yedeklenecek en az bir veritabanı seçin.");
}

}  // namespace
}  // namespace dv::backup
