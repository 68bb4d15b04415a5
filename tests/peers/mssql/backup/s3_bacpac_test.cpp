// The bacpac export with a stand-in SqlPackage: the arguments it gets, the
// password only in the response file (gone afterwards), the redacted tail of
// a failure, a cancel that ends it, and results that are no bacpac.
#include "backup/mssql/s3_bacpac_export.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "backup/mssql/s3_sqlpackage.h"
#include "peers/mssql/backup/backup_peer.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::test::tds {
namespace {

namespace fs = std::filesystem;
using dv::backup::LocalBackupOptions;
using namespace std::chrono_literals;

// The quote and the blank are there to show that the response file takes the password as it is,
// without quoting or escaping.
const std::string kPassword = "s3cr'et pw";

class S3BacpacTest : public BackupRunTest {
 protected:
  void SetUp() override {
    // The session gets the same password, so the profile handed to the export holds it, and a
    // search for it in the tool's output has something to find.
    session_.open(
        [](const Request& q) {
          if (q.sql.find("sys.partitions") != std::string::npos)
            return result_set({nvarchar("schema"), nvarchar("table"), intn("rows", 8), intn("pk", 4)},
                              {{nvarchar_v("dbo"), nvarchar_v("T"), int_v(8, 3), int_v(4, 1)}});
          return changed(0);
        },
        kPassword);
    fs::create_symlink(DV_SQLPACKAGE_STUB, tool_.path() / "SqlPackage");
  }

  // To be called before run(), as the scenario decides how the stub behaves. The password goes
  // into it as well, since a mode such as password-twice has to print it.
  void mode(const std::string& m) {
    dv::test::write_file(tool_.path() / "scenario", "mode=" + m + "\npassword=" + kPassword + "\n");
  }
  LocalBackupOptions options(std::vector<std::string> dbs) {
    LocalBackupOptions o = backup_request(dv::backup::StrategyKind::S3MssqlBacpac, std::move(dbs), target_.path());
    o.mssql_sqlpackage_path = (tool_.path() / "SqlPackage").string();
    return o;
  }
  dv::Expected<std::vector<dv::backup::LocalBackupManifest>> run(const LocalBackupOptions& o) {
    return dv::backup::run_s3_bacpac_export(sink_, job_, session_.manager, session_.handle, o, session_.profile);
  }
  // What the stub wrote down about its call, beside the link: argv, response and response-path.
  std::string recorded(const char* name) { return dv::test::read_file(tool_.path() / name); }
  // The response file and its folder are gone.
  void no_response_left() {
    // The export picks the path itself, so it is known only from the stub's record. The folder is
    // checked too, as it was made for this one file.
    const fs::path response = recorded("response-path");
    EXPECT_FALSE(fs::exists(response)) << response;
    EXPECT_FALSE(fs::exists(response.parent_path())) << response;
  }

  PeerSession session_;
  dv::test::TempDir tool_, target_;
};

TEST_F(S3BacpacTest, ExportRunsWithThePasswordOnlyInTheResponseFile) {
  mode("export");
  auto got = run(options({"Sales"}));
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 1u);
  const auto& m = got->front();
  // The tool is told to write to the .part name; the final name appears only for a finished
  // export.
  const std::string work = m.file_path + ".part";
  const std::string response = recorded("response-path");
  // One argument per line. The password is in none of them, where a process list would show it;
  // the last argument only points to the response file.
  EXPECT_EQ(recorded("argv"), "/Action:Export\n/SourceServerName:tcp:127.0.0.1," + std::to_string(session_.peer.port()) +
                                  "\n/SourceDatabaseName:Sales\n/SourceUser:sa\n/SourceEncryptConnection:false\n"
                                  "/SourceTrustServerCertificate:true\n/TargetFile:" + work + "\n@" + response + "\n");
  EXPECT_EQ(recorded("response"), "/SourcePassword:" + kPassword + "\n");
  no_response_left();
  EXPECT_EQ(dv::test::read_file(m.file_path), "PK bacpac of the stub");
  EXPECT_EQ(fs::path(m.file_path).extension(), ".bacpac");
  EXPECT_FALSE(fs::exists(work));
  // The third warning follows from the profile, whose connection is not encrypted, as
  // /SourceEncryptConnection:false shows above.
  EXPECT_EQ(m.warnings, (std::vector<std::string>{
                            "SqlPackage 162.5.57.1 ile SQL Server data-tier export üretildi.",
                            "BACPAC, SQL Server native .bak yedeğinin yerini tutmaz; desteklenmeyen veritabanı "
                            "özellikleri SqlPackage tarafından reddedilebilir.",
                            "S3 SQL bağlantısında TLS şifrelemesi devre dışı."}));
  ASSERT_EQ(m.tables.size(), 1u);
  EXPECT_TRUE(fs::exists(m.file_path + ".manifest.json"));
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[1].step, "BACPAC oluşturuldu ve SHA-256 hesaplandı");
}

TEST_F(S3BacpacTest, FailuresKeepATailWithThePasswordRedacted) {
  // In lines25 the tool prints 25 lines to one stream and 3 to the other. The 20-line limit
  // applies to each stream by itself: out loses its first five and starts at 00006, and the err
  // lines are all kept behind it. The empty mode gives no exit code in its message, because there
  // the result file is refused, not the run.
  struct Case {
    std::string mode;
    std::string error;
  } cases[] = {
      {"lines25", "SqlPackage .bacpac dışa aktarımı başarısız (kod 2): out 00006\nout 00007\nout 00008\nout 00009\n"
                  "out 00010\nout 00011\nout 00012\nout 00013\nout 00014\nout 00015\nout 00016\nout 00017\nout 00018\n"
                  "out 00019\nout 00020\nout 00021\nout 00022\nout 00023\nout 00024\nout 00025\nerr 1\nerr 2\nerr 3"},
      {"password-twice",
       "SqlPackage .bacpac dışa aktarımı başarısız (kod 1): Login failed: '[REDACTED]' is not '[REDACTED]'."},
      {"empty", "SqlPackage boş veya normal dosya olmayan .bacpac üretti."},
  };
  for (const auto& c : cases) {
    mode(c.mode);
    auto got = run(options({"Sales"}));
    ASSERT_FALSE(got) << c.mode;
    EXPECT_EQ(got.error(), c.error);
    // Neither a .part file, a .bacpac nor a manifest may stay behind after a failure.
    EXPECT_TRUE(dv::test::files_below(target_.path()).empty()) << c.mode;
    no_response_left();
  }
}

TEST_F(S3BacpacTest, CancelEndsTheToolSoon) {
  mode("sleep");
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    // Waits up to 500 x 10 ms = 5 s for the stub's record, the sign that the tool is running. A
    // cancel before that would not test ending the process. The loop gives up after that time, so
    // the test cannot hang here.
    for (int i = 0; i < 500 && !fs::exists(tool_.path() / "response-path"); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    // Taken before the cancel, so that the measured time includes the cancel call itself.
    cancelled_at = std::chrono::steady_clock::now();
    dv::jobs::cancel_registered_job(job_id_);
  });
  auto got = run(options({"Sales"}));
  // Taken before the join, so waiting for the thread does not count. cancelled_at may be read only
  // after the join, which orders the two threads' access to it.
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "İptal edildi.");
  EXPECT_LT(ended - cancelled_at, 400ms);
  EXPECT_TRUE(dv::test::files_below(target_.path()).empty());
  no_response_left();
}

TEST_F(S3BacpacTest, ProbeAndLoginAreCheckedBeforeAnyDatabase) {
  struct Case {
    std::string mode;
    std::optional<std::string> path;
    std::optional<std::string> password;
    std::string error;
  };
  const std::string tool = (tool_.path() / "SqlPackage").string();
  // The first two fail at the version probe, with the lines of its output joined by blanks. The
  // third names a folder, not a file. The last has a working tool but no password.
  const std::vector<Case> cases = {
      {"version-fails", tool, kPassword,
       "SqlPackage /Version başarısız (" + tool + "): error line 1 error line 2 error line 3 error line 4 error line 5"},
      {"version-blank", tool, kPassword, "SqlPackage sürüm çıktısı boş."},
      {"export", tool_.path().string(), kPassword, "SqlPackage dosyası bulunamadı: " + tool_.path().string()},
      {"export", tool, std::nullopt, "S3 SqlPackage dışa aktarımı için SQL Server kullanıcı adı ve parolası gerekir."},
  };
  for (const auto& c : cases) {
    mode(c.mode);
    auto o = options({"Sales"});
    o.mssql_sqlpackage_path = c.path;
    // Changes only the profile passed to the export; the session is already connected and stays
    // so.
    session_.profile.password = c.password;
    auto got = run(o);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error(), c.error);
    // The stub writes argv for an export, not for the version probe, so its absence shows that no
    // export was started.
    EXPECT_FALSE(fs::exists(tool_.path() / "argv")) << c.error;
  }
}

TEST(S3Texts, ServerAddressesAndTails) {
  // An IPv6 address needs brackets to keep its colons apart from the rest; one that already has
  // them must not get a second pair.
  EXPECT_EQ(dv::backup::sqlpackage_server_address("::1", 1433), "tcp:[::1],1433");
  EXPECT_EQ(dv::backup::sqlpackage_server_address("[::1]", 1433), "tcp:[::1],1433");
  EXPECT_EQ(dv::backup::sqlpackage_server_address("db.local", 14330), "tcp:db.local,14330");
  struct Case {
    // Two limits, on lines and on characters. 21 lines of 400 lose one to the limit of 20 lines,
    // and the 8000 characters left fit. 20 lines of 410 make 8200, too many, so one goes and 7790
    // remain. A single line of 8193 is over the limit by itself and nothing is kept.
    std::size_t lines, length, kept;
  } cases[] = {{21, 400, 20}, {20, 410, 19}, {1, 8193, 0}};
  for (const auto& c : cases) {
    dv::backup::OutputTail tail;
    for (std::size_t i = 0; i < c.lines; ++i) tail.add(std::string(c.length, 'x'));
    EXPECT_EQ(tail.lines().size(), c.kept) << c.lines << "x" << c.length;
  }
  EXPECT_EQ(dv::backup::redact("a pw b pwpw", "pw"), "a [REDACTED] b [REDACTED][REDACTED]");
  // An empty secret would match at every position, so it has to leave the text alone.
  EXPECT_EQ(dv::backup::redact("unchanged", ""), "unchanged");
}

}  // namespace
}  // namespace dv::test::tds
