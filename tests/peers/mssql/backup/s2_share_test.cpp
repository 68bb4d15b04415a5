// The native backup over a share: the peer plays the server and writes its
// .bak where BACKUP DATABASE says; one local folder is both the server's
// backup folder and the share's mount, as no SMB runs here.
#include "backup/mssql/s2_native_backup.h"

#include <atomic>
#include <filesystem>

#include "backup/digest.h"
#include "peers/mssql/backup/backup_peer.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::test::tds {
namespace {

namespace fs = std::filesystem;
using dv::backup::LocalBackupOptions;
using dv::backup::run_s2_native_backup;

// Its length is also the expected file size and the final byte count in the progress records.
const std::string kBak = "TAPE native backup of the peer\n";

std::vector<Column> stats_columns() { return {nvarchar("schema"), nvarchar("table"), intn("rows", 8), intn("pk", 4)}; }

// The peer as the server: the backup file written where it is asked for,
// every other statement answered as done, the table list canned.
struct S2Peer {
  // Switches for the script, which looks at them on each request, so a test can change them after
  // the session is open.
  std::atomic<bool> fail_backup{false}, fail_stats{false};
  std::function<void()> on_backup;
  // Declared after the switches and the hook, so it goes away before them and the script never
  // reads a destroyed member.
  PeerSession session;

  S2Peer() {
    session.open([this](const Request& q) {
      if (auto path = backup_disk_path(q.sql)) {
        // Refused before anything is written: a failed backup leaves no file on the share.
        if (fail_backup) return end_proc(Reply().error(3201, "Cannot open backup device.").done_in_proc(0));
        dv::test::write_file(*path, kBak);
        // Runs once the file exists but before the server answers. A cancel from here thus meets a
        // finished .bak on the share that the run has to remove.
        if (on_backup) on_backup();
      }
      if (q.sql.find("sys.partitions") != std::string::npos) {
        if (fail_stats) return end_proc(Reply().error(229, "The SELECT permission was denied.").done_in_proc(0));
        return result_set(stats_columns(), {{nvarchar_v("dbo"), nvarchar_v("Orders"), int_v(8, 12), int_v(4, 1)}});
      }
      // Also the answer to a BACKUP that worked, to RESTORE VERIFYONLY and to USE; the peer does
      // not look into the file it is asked to verify.
      return changed(0);
    });
  }
  // The statements sent, without the USE before each.
  std::vector<std::string> statements() const {
    std::vector<std::string> out;
    for (const auto& t : texts(session.peer.requests()))
      if (t.rfind("USE ", 0) != 0) out.push_back(t);
    return out;
  }
};

class S2ShareTest : public BackupRunTest {
 protected:
  LocalBackupOptions options(std::vector<std::string> dbs) {
    // Both folders are the share's, written differently: blanks around both and a slash at the end
    // of the server's. The expected server path has neither the blanks nor a second slash.
    return s2_share_request(std::move(dbs), target_.path(), "  " + share_.path().string() + "/  ",
                            " " + share_.path().string() + " ");
  }
  dv::Expected<std::vector<dv::backup::LocalBackupManifest>> run(const LocalBackupOptions& o) {
    return run_s2_native_backup(sink_, job_, s2_.session.manager, s2_.session.handle, o, s2_.session.profile);
  }
  // Directory order is unspecified, so this suits comparisons with no file or one file; more would
  // need sorting.
  std::vector<std::string> share_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(share_.path())) out.push_back(e.path().filename().string());
    return out;
  }

  S2Peer s2_;
  dv::test::TempDir share_, target_;
};

TEST_F(S2ShareTest, EachDatabaseIsBackedUpVerifiedCopiedAndRecorded) {
  auto got = run(options({"sales", "a]b"}));
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u);
  const auto sent = s2_.statements();
  // Three statements for each of the two databases: backup, verification, table list. The index 3
  // * i below relies on one database being finished before the next begins.
  ASSERT_EQ(sent.size(), 6u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& m = (*got)[i];
    const std::string name = fs::path(m.file_path).filename().string();
    const std::string quoted = i == 0 ? "[sales]" : "[a]]b]";
    const std::string server = share_.path().string() + "/" + name;
    // COPY_ONLY keeps the backup out of the server's own differential chain, and CHECKSUM gives
    // the following RESTORE VERIFYONLY something to check. The bracket in a]b is doubled in the
    // identifier but stays single in the file name.
    EXPECT_EQ(sent[3 * i], "BACKUP DATABASE " + quoted + " TO DISK = N'" + server +
                               "' WITH COPY_ONLY, INIT, CHECKSUM, STATS = 10");
    EXPECT_EQ(sent[3 * i + 1], "RESTORE VERIFYONLY FROM DISK = N'" + server + "' WITH CHECKSUM");
    EXPECT_NE(sent[3 * i + 2].find("sys.partitions"), std::string::npos);
    // stem_UUID.bak, the UUID before the extension
    EXPECT_EQ(name.size(), std::string(i == 0 ? "sales" : "a]b").size() + 16 + 1 + 36 + 4) << name;
    EXPECT_EQ(dv::test::read_file(m.file_path), kBak);
    EXPECT_EQ(m.sha256, *dv::backup::sha256_file(m.file_path));
    EXPECT_EQ(m.file_size_bytes, kBak.size());
    EXPECT_EQ(m.server_port, s2_.session.peer.port());
    EXPECT_EQ(m.compression, dv::backup::BackupCompression::None);
    ASSERT_EQ(m.tables.size(), 1u);
    EXPECT_EQ(m.tables[0].name, "dbo.Orders");
    EXPECT_EQ(m.warnings, std::vector<std::string>{"S2, SQL Server BACKUP CHECKSUM ve RESTORE VERIFYONLY doğrulamasını "
                                                   "kullandı."});
    EXPECT_TRUE(fs::exists(m.file_path + ".manifest.json"));
    // The copy is made under the .part name, which must be gone once the final file stands.
    EXPECT_FALSE(fs::exists(m.file_path + ".part"));
  }
  EXPECT_TRUE(share_files().empty());  // the server's copies went
  // Two records per database, one when the backup starts and one when the local copy is verified;
  // the last counts both databases as done.
  ASSERT_EQ(records_.size(), 4u);
  EXPECT_EQ(records_[0].step, "SQL Server .bak yedeği oluşturuluyor");
  EXPECT_EQ(records_[1].step, "Yerel .bak doğrulandı");
  EXPECT_EQ(records_[1].bytes_done, kBak.size());
  EXPECT_EQ(records_[3].db_done, 2u);
}

TEST_F(S2ShareTest, KeptServerCopyAndMissingTableListAreWarnings) {
  auto o = options({"sales"});
  o.cleanup_server_backup = false;
  // The table list only describes the backup, so losing it must not fail a run whose .bak was
  // already verified.
  s2_.fail_stats = true;
  auto got = run(o);
  ASSERT_TRUE(got) << got.error();
  const auto& m = got->front();
  const std::string server = (share_.path() / fs::path(m.file_path).filename()).string();
  EXPECT_EQ(share_files(), std::vector<std::string>{fs::path(m.file_path).filename().string()});
  EXPECT_TRUE(m.tables.empty());
  // The first warning is the checksum note of a normal run; the other two come from the failed
  // table list and the kept copy.
  ASSERT_EQ(m.warnings.size(), 3u);
  // Only the beginning is compared, because the server's own error text follows it.
  EXPECT_EQ(m.warnings[1].rfind("Manifest tablo metaverisi alınamadı; SQL Server yedeği başarıyla doğrulandı: SQL "
                                "Server tablo metaverisi okunamadı: ",
                                0),
            0u)
      << m.warnings[1];
  EXPECT_EQ(m.warnings[2], "Paylaşımdaki .bak kopyası temizleme ayarı kapalı olduğu için bırakıldı: " + server);
}

TEST_F(S2ShareTest, FailuresLeaveNothingOfTheDatabase) {
  struct Case {
    const char* what;
    std::function<void(LocalBackupOptions&)> change;
    std::string error;
    std::size_t statements;
  };
  // The last number is how many statements the server may see. Settings and the file name are
  // checked before the first one: "{db}/.{ext}" gives a name with no stem to put the UUID behind.
  // A refused or cancelled backup stops at 1, so no verification follows. The cancel stands last
  // because the cases share one registered job.
  const std::vector<Case> cases = {
      {"blank server folder", [](LocalBackupOptions& o) { o.mssql_server_backup_dir = "   "; },
       "SQL Server yedek dizini belirtilmelidir.", 0},
      {"no share folder", [](LocalBackupOptions& o) { o.mssql_share_mount_dir.reset(); },
       "Yerel SMB/UNC bağlama dizini belirtilmelidir.", 0},
      {"sftp without an SSH block",
       [](LocalBackupOptions& o) {
         o.mssql_backup_transfer = dv::backup::MssqlBackupTransfer::Sftp;
         o.mssql_sftp_remote_dir = "/srv";
       },
       "SFTP aktarımı için bu oturumda SSH profili yapılandırılmalıdır.", 0},
      {"a file name that is only its extension", [](LocalBackupOptions& o) { o.path_template = "{db}/.{ext}"; },
       "Yedek dosyasının uzantısı bulunamadı.", 0},
      {"backup refused",
       [this](LocalBackupOptions&) { s2_.fail_backup = true; },
       "sales veritabanı yedeklenemedi: ", 1},
      {"cancelled while the server backs up",
       [this](LocalBackupOptions&) { s2_.on_backup = [this] { dv::jobs::cancel_registered_job(job_id_); }; },
       "İptal edildi.", 1},
  };
  for (const auto& c : cases) {
    // Undo what the previous case switched on and forget its statements; otherwise its failure or
    // its count would show up in this case.
    s2_.fail_backup = false;
    s2_.on_backup = nullptr;
    s2_.session.peer.clear_requests();
    auto o = options({"sales"});
    c.change(o);
    auto got = run(o);
    ASSERT_FALSE(got) << c.what;
    // Compares as many characters as the case gives, since a refused backup's message goes on with
    // the server's text.
    EXPECT_EQ(got.error().substr(0, c.error.size()), c.error) << c.what << ": " << got.error();
    EXPECT_EQ(s2_.statements().size(), c.statements) << c.what;
    EXPECT_TRUE(share_files().empty()) << c.what;
    EXPECT_TRUE(dv::test::files_below(target_.path()).empty()) << c.what;
  }
}

TEST(S2Names, ServerPathsAndFileNames) {
  struct Case {
    // A folder with a backslash anywhere is joined with a backslash, even if it also has slashes,
    // as C:/mixed\dir/ does; one with slashes only gets a slash. Separators at the end are dropped
    // first, however many there are.
    std::string folder, name, server;
  } cases[] = {
      {"D:\\Backups\\\\", "f.bak", "D:\\Backups\\f.bak"},
      {"/var/opt/mssql/backup/", "f.bak", "/var/opt/mssql/backup/f.bak"},
      {"\\\\host\\share", "f.bak", "\\\\host\\share\\f.bak"},
      {"C:/mixed\\dir/", "f.bak", "C:/mixed\\dir\\f.bak"},
  };
  for (const auto& c : cases) EXPECT_EQ(dv::backup::s2_server_path(c.folder, c.name), c.server) << c.folder;
  EXPECT_EQ(dv::backup::join_sftp_path("/srv/backup//", "x"), "/srv/backup/x");
  // The root is the edge case: trimming its slash must not turn /x into a relative path.
  EXPECT_EQ(dv::backup::join_sftp_path("/", "x"), "/x");
  auto name = dv::backup::s2_file_name("sales_20240501_093005.bak");
  ASSERT_TRUE(name);
  // "sales_20240501_093005" has 21 characters and the underscore makes 22. The 36 of the UUID
  // follow, so the extension starts at 58.
  EXPECT_EQ(name->substr(0, 22), "sales_20240501_093005_");
  EXPECT_EQ(name->substr(58), ".bak");
  for (const char* bad : {".bak", "noext"}) EXPECT_FALSE(dv::backup::s2_file_name(bad)) << bad;
}

}  // namespace
}  // namespace dv::test::tds
