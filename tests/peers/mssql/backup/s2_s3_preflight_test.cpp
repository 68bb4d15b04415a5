// The preflight of the native backup (its share probe, permissions and
// sizes) and of the bacpac export (a stand-in SqlPackage), against the
// peer's canned answers.
#include "backup/mssql/s2_s3_preflight.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "backup/backup_preflight.h"
#include "peers/mssql/backup/backup_peer.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::test::tds {
namespace {

namespace fs = std::filesystem;
using dv::backup::BackupPreflightReport;
using dv::backup::LocalBackupOptions;

// Compared with the sent statements character by character, so a change to the query's text has to
// be made here too. SQL Server counts file sizes in pages of 8192 bytes. The query names no
// database and therefore depends on the USE before it.
const std::string kS2Size =
    "SELECT COALESCE(SUM(CAST(size AS bigint)), 0) * 8192, (SELECT COUNT(*) FROM sys.tables WHERE is_ms_shipped = 0) "
    "FROM sys.database_files";

// Answers by the database the last USE chose: "perm" and "size" replies per
// database, anything else done.
class PreflightPeer {
 public:
  using Answers = std::map<std::string, std::function<Reply()>>;
  // The answers are stored before the session opens, because the script reads them through this.
  // The object must stay where it is for as long as the peer runs.
  explicit PreflightPeer(std::map<std::string, Answers> by_db) : by_db_(std::move(by_db)) {
    session.open([this](const Request& q) {
      // The script changes both db_ and by_db_, so a request is answered under the lock from start
      // to end.
      std::lock_guard lock(mutex_);
      if (q.sql.rfind("USE [", 0) == 0) {
        db_.clear();
        // Starts behind "USE [" and stops before the last character, which must be the closing
        // bracket. "USE [a]]b]" gives a, then ] with its double skipped, then b: the key "a]b". A
        // semicolon at the end would leave the bracket in the name.
        for (std::size_t i = 5; i + 1 < q.sql.size(); ++i) {
          db_ += q.sql[i];
          if (q.sql[i] == ']') ++i;  // "]]" names one
        }
        return changed(0);
      }
      // Permission queries are told by how they begin, size queries by a word inside them; a
      // statement that fits both counts as a permission query.
      const std::string kind = q.sql.find("HAS_PERMS_BY_NAME") == 0 || q.sql.find("SELECT HAS_PERMS") == 0 ? "perm"
                               : q.sql.find("database_files") != std::string::npos                      ? "size"
                                                                                                          : "";
      // A database without answers gets an empty entry here, so its queries are answered as done
      // with no rows instead of failing.
      auto& answers = by_db_[db_];
      if (answers.count(kind)) return answers[kind]();
      return changed(0);
    });
  }
  std::vector<std::string> statements() const { return texts(session.peer.requests()); }

 private:
  std::mutex mutex_;
  std::string db_;
  std::map<std::string, Answers> by_db_;

 public:
  // Being last, it is also destroyed first: the disconnect and the end of the peer come while the
  // mutex and the answers still exist.
  PeerSession session;  // after what its script reads
};

Reply one_int(std::int64_t v) { return result_set({intn("v", 8)}, {{int_v(8, v)}}); }
Reply two_ints(std::int64_t a, std::int64_t b) {
  return result_set({intn("a", 8), intn("b", 8)}, {{int_v(8, a), int_v(8, b)}});
}
// A refused statement: error 229, SQL Server's number for a denied permission, and no result set.
Reply failure() { return end_proc(Reply().error(229, "denied").done_in_proc(0)); }

// Keeps level and title in report order, so one comparison covers which checks ran, how they ended
// and in what order. The messages are checked apart.
std::vector<std::string> summary(const BackupPreflightReport& r) {
  std::vector<std::string> out;
  for (const auto& c : r.checks) out.push_back(c.level + " | " + c.title);
  return out;
}

class S2PreflightTest : public ::testing::Test {
 protected:
  LocalBackupOptions options(std::vector<std::string> dbs) {
    // The blanks around the mount folder are deliberate: the expected message quotes the path
    // without them.
    return s2_share_request(std::move(dbs), target_.path(), "D:\\Backups", "  " + share_.path().string() + "  ");
  }
  dv::test::TempDir share_, target_;
};

TEST_F(S2PreflightTest, PermissionsThenSizesInReportOrder) {
  // a is granted and sized, b is refused, c is granted but its size query fails. The permission
  // lines of the three databases come before c's size warning, and a size that was read adds no
  // line of its own.
  PreflightPeer p({{"a", {{"perm", [] { return one_int(1); }}, {"size", [] { return two_ints(3 << 20, 4); }}}},
                   {"b", {{"perm", [] { return one_int(0); }}}},
                   {"c", {{"perm", [] { return one_int(1); }}, {"size", failure}}}});
  auto r = dv::backup::preflight_s2(p.session.manager, p.session.handle, options({"a", "b", "c"}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(summary(*r), (std::vector<std::string>{"ok | Yerel hedef", "warning | SMB/UNC eşlemesi",
                                                   "ok | BACKUP DATABASE yetkisi: a",
                                                   "error | BACKUP DATABASE yetkisi: b",
                                                   "ok | BACKUP DATABASE yetkisi: c", "warning | Boyut tahmini: c"}));
  // b's refusal alone blocks the run; c's failed estimate is only a warning. The totals are
  // therefore a's: 3 << 20 = 3145728 bytes and 4 tables.
  EXPECT_FALSE(r->can_proceed);
  EXPECT_EQ(r->estimated_bytes, 3u << 20);
  EXPECT_EQ(r->table_count, 4u);
  EXPECT_EQ(r->checks[1].message, "SQL Server dizini `D:\\Backups` ile yerel dizin `" + share_.path().string() +
                                      "` aynı SMB/UNC paylaşımına karşılık gelmelidir. Yolu çalıştırma sırasında "
                                      "doğrulama gereklidir.");
  // b, not granted, is never sized.
  std::size_t sized = 0;
  // The comparison adds 0 or 1 per statement, which gives 2: one for a and one for c, whose query
  // was sent although it failed.
  for (const auto& s : p.statements()) sized += s == kS2Size;
  EXPECT_EQ(sized, 2u);
  EXPECT_TRUE(fs::is_empty(share_.path()));  // the test file went
}

TEST_F(S2PreflightTest, OutrightFailuresBeforeAnyQuery) {
  PreflightPeer p({});
  const fs::path file = share_.path() / "not-a-folder";
  dv::test::write_file(file, "x");
  struct Case {
    const char* what;
    std::function<void(LocalBackupOptions&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"blank server folder", [](LocalBackupOptions& o) { o.mssql_server_backup_dir = " \t "; },
       "SQL Server yedek dizini belirtilmelidir."},
      {"compressed", [](LocalBackupOptions& o) { o.compression = dv::backup::BackupCompression::Zstd; },
       "S2, SQL Server'ın ürettiği yerel .bak biçimini kullanır; sıkıştırma seçeneğini 'Yok' yapın."},
      {"mount folder is a file", [&](LocalBackupOptions& o) { o.mssql_share_mount_dir = file.string(); },
       "Yerel SMB/UNC bağlama dizini bulunamadı veya dizin değil: " + file.string()},
      {"sftp without an SSH block",
       [](LocalBackupOptions& o) {
         // The remote folder is filled in so that the SSH block is the only thing lacking.
         o.mssql_backup_transfer = dv::backup::MssqlBackupTransfer::Sftp;
         o.mssql_sftp_remote_dir = "/srv";
       },
       "SFTP aktarımı için bu oturumda SSH profili yapılandırılmalıdır."},
  };
  // Each case starts from valid options and spoils one thing, so the error can only come from that
  // change.
  for (const auto& c : cases) {
    auto o = options({"a"});
    c.change(o);
    auto r = dv::backup::preflight_s2(p.session.manager, p.session.handle, o);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  // open() cleared the connection's own requests, so an empty list means that not even a USE was
  // sent.
  EXPECT_TRUE(p.statements().empty());
}

TEST(S3Preflight, ToolPermissionsAndSizes) {
  dv::test::TempDir tool, target;
  // The tool is reached through a link in a folder of this test, with its scenario file next to
  // the link, so tests do not share a scenario.
  fs::create_symlink(DV_SQLPACKAGE_STUB, tool.path() / "SqlPackage");
  dv::test::write_file(tool.path() / "scenario", "mode=export\n");
  // The two numbers of the permission reply are the VIEW DEFINITION grant and the count of tables
  // without SELECT, so (1, 0) passes and (0, 3) is an error. The size of a]b comes as text and
  // must still count as a number. Unlike in the S2 preflight, c is sized although its permissions
  // failed.
  PreflightPeer p({{"a]b",
                    {{"perm", [] { return two_ints(1, 0); }},
                     {"size", [] {
                        return result_set({nvarchar("a"), intn("b", 8)}, {{nvarchar_v("1048576"), int_v(8, 2)}});
                      }}}},
                   {"c", {{"perm", [] { return two_ints(0, 3); }}, {"size", failure}}}});
  LocalBackupOptions o = backup_request(dv::backup::StrategyKind::S3MssqlBacpac, {"a]b", "c"}, target.path());
  o.mssql_sqlpackage_path = (tool.path() / "SqlPackage").string();
  const auto& profile = p.session.profile;
  auto r = dv::backup::preflight_s3(p.session.manager, p.session.handle, o, profile);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(summary(*r), (std::vector<std::string>{"ok | SqlPackage", "ok | BACPAC kaynak yetkileri: a]b",
                                                   "error | BACPAC kaynak yetkileri: c", "warning | Boyut tahmini: c"}));
  EXPECT_EQ(r->checks[0].message, "SqlPackage kullanılabilir: " + *o.mssql_sqlpackage_path + " (162.5.57.1).");
  EXPECT_EQ(r->checks[2].message, "VIEW DEFINITION: yok; SELECT izni olmayan tablo sayısı: 3.");
  EXPECT_EQ(r->estimated_bytes, 1048576u);
  EXPECT_EQ(r->table_count, 2u);
  // The size query names the database itself, with its bracket doubled in both places, whereas the
  // peer picks its answer by the last USE.
  bool bracketed = false;
  for (const auto& s : p.statements())
    bracketed = bracketed || s == "SELECT COALESCE(SUM(CAST(size AS bigint)), 0) * 8192, (SELECT COUNT(*) FROM "
                                  "[a]]b].sys.tables WHERE is_ms_shipped = 0) FROM [a]]b].sys.database_files";
  EXPECT_TRUE(bracketed);

  // The folder exists but is no file, so the path is refused even though something is there.
  o.mssql_sqlpackage_path = target.path().string();
  EXPECT_EQ(dv::backup::preflight_s3(p.session.manager, p.session.handle, o, profile).error(),
            "SqlPackage dosyası bulunamadı: " + target.path().string());
}

}  // namespace
}  // namespace dv::test::tds
