// The script backup's preflight on the peer: permissions, unsupported
// objects and size per database, then the target's free space.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "backup/backup_preflight.h"
#include "peers/mssql/backup/script_peer.h"
#include "support/temp_dir.h"

namespace dv::test::tds {
namespace {

using dv::backup::BackupPreflightReport;

// Shortens the canned rows below.
Bytes s(const std::string& v) { return nvarchar_v(v); }

// Only what the preflight needs: strategy, databases and target. The target has to be a real
// directory, since its free space is measured.
dv::backup::LocalBackupOptions options_for(const std::filesystem::path& target, std::vector<std::string> databases) {
  dv::backup::LocalBackupOptions o;
  o.strategy = dv::backup::StrategyKind::S1MssqlScript;
  o.databases = std::move(databases);
  o.target_dir = target.string();
  return o;
}

// Flattens each check into "level | title | message", plus " | suggestion" when there is one, so
// that one string comparison covers all its parts.
std::vector<std::string> shown(const BackupPreflightReport& r) {
  std::vector<std::string> out;
  for (const auto& c : r.checks)
    out.push_back(c.level + " | " + c.title + " | " + c.message + (c.suggestion ? " | " + *c.suggestion : ""));
  return out;
}

// The suggestion shared by the missing-permission cases, which asks for VIEW DEFINITION and for
// SELECT on all tables to be backed up. It starts with the separator that shown() puts before a
// suggestion.
const std::string kMissing =
    " | Veritabanında VIEW DEFINITION ve yedeklenecek tüm tablolarda SELECT yetkisi verin.";

TEST(MssqlPeerScriptPreflight, PermissionReadings) {
  // The reply comes from a function so that each case builds its own. check is compared as a
  // prefix, which lets the last case leave out the server's error text at its end.
  struct Case {
    std::function<Reply()> permissions;
    std::string check;
    bool can_proceed;
  };
  // The reply holds a VIEW DEFINITION flag and the number of tables without SELECT. Only 1 and 0
  // together pass. An empty result counts as no permission at all, with the largest 64-bit integer
  // as the number of tables, so a missing answer blocks the backup. A failed query blocks it too,
  // under a title of its own.
  const std::vector<Case> cases = {
      {[] { return result_set({intn("v", 4), intn("n", 4)}, {{int_v(4, 1), int_v(4, 0)}}); },
       "ok | Şema ve veri yetkileri: Shop | VIEW DEFINITION ve tüm kullanıcı tabloları için SELECT yetkisi mevcut.",
       true},
      {[] { return result_set({intn("v", 4), intn("n", 4)}, {{int_v(4, 0), int_v(4, 0)}}); },
       "error | Eksik yetki: Shop | VIEW DEFINITION: yok; SELECT yetkisi eksik tablo sayısı: 0." + kMissing, false},
      {[] { return result_set({intn("v", 4), intn("n", 4)}, {{int_v(4, 1), int_v(4, 3)}}); },
       "error | Eksik yetki: Shop | VIEW DEFINITION: mevcut; SELECT yetkisi eksik tablo sayısı: 3." + kMissing, false},
      {[] { return result_set({intn("v", 4), intn("n", 4)}, {}); },
       "error | Eksik yetki: Shop | VIEW DEFINITION: yok; SELECT yetkisi eksik tablo sayısı: 9223372036854775807." +
           kMissing,
       false},
      {[] { return end_proc(Reply().error(229, "denied").done_in_proc(0)); },
       "error | Yetki kontrolü: Shop | Yetkiler doğrulanamadı: ", false},
  };
  for (const auto& c : cases) {
    ScriptPeer p;
    p.answer("permissions", c.permissions());
    dv::test::TempDir tmp;
    auto r = dv::backup::validate_local_backup_request(p.manager, p.handle, options_for(tmp.path(), {"Shop"}));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->checks.size(), 1u) << c.check;
    EXPECT_EQ(shown(*r).front().substr(0, c.check.size()), c.check);
    EXPECT_EQ(r->can_proceed, c.can_proceed) << c.check;
    // The unsupported objects and the size are looked at whatever the permissions.
    const auto asked = p.asked();
    // The size query comes last, after eight others including the one for permissions. A query
    // added to or taken from the preflight changes this number.
    EXPECT_EQ(asked.size(), 9u);
    EXPECT_EQ(asked.back(), "size");
  }
}

// The name A]1 also tests quoting: the bracket inside it must be doubled, giving [A]]1].
TEST(MssqlPeerScriptPreflight, EveryDatabaseIsJudgedAndTheSizesAddUp) {
  ScriptPeer p;
  p.answer("permissions", result_set({intn("v", 4), intn("n", 4)}, {{int_v(4, 1), int_v(4, 0)}}));
  // The same synonym is found in both databases, so each must get its own refusal.
  p.answer("synonyms", result_set(text_columns(1), {{s("Remote")}}));
  // The first database's size query fails; the second's counts.
  p.answer("[A]]1].sys.allocation_units", end_proc(Reply().error(208, "gone").done_in_proc(0)));
  // Must be canned after the failing entry above. The first matching entry answers, and this
  // fragment is also in the query for A]1, so the other order would give that database a size.
  p.answer("size", result_set({intn("bytes", 8), intn("tables", 4)}, {{int_v(8, 3 * 1048576), int_v(4, 4)}}));
  dv::test::TempDir tmp;
  auto r = dv::backup::backup_preflight(p.manager, p.handle, options_for(tmp.path(), {"A]1", "B"}));
  ASSERT_TRUE(r) << r.error();
  // The message for one synonym, with a gap for the database name. It is not a compile-time
  // constant, so fmt needs fmt::runtime to accept it as a format.
  const std::string refused =
      "error | Desteklenmeyen şema nesnesi: {} | Synonym `Remote` S1 tarafından desteklenmiyor; eksik şema "
      "yedeğini önlemek için işlem durduruldu. | Bu nesneleri destekleyen .bak stratejisini kullanın.";
  const auto checks = shown(*r);
  // Three checks for A]1 (permissions, synonym, size) and two for B, whose size query succeeds and
  // adds none. Trouble in the first database does not stop the second from being judged.
  ASSERT_EQ(checks.size(), 5u);
  // rfind with position 0 looks only at the start, so this is a prefix test.
  EXPECT_EQ(checks[0].rfind("ok | Şema ve veri yetkileri: A]1", 0), 0u);
  EXPECT_EQ(checks[1], fmt::format(fmt::runtime(refused), "A]1"));
  EXPECT_EQ(checks[2].rfind("warning | Boyut tahmini: A]1 | Veritabanı boyutu hesaplanamadı: ", 0), 0u) << checks[2];
  EXPECT_EQ(checks[3].rfind("ok | Şema ve veri yetkileri: B", 0), 0u);
  EXPECT_EQ(checks[4], fmt::format(fmt::runtime(refused), "B"));
  EXPECT_FALSE(r->can_proceed);
  // Only B contributes, with 3 MB and 4 tables; the database whose size query failed adds nothing
  // to either sum.
  EXPECT_EQ(r->estimated_bytes, 3u * 1048576);
  EXPECT_EQ(r->table_count, 4u);
  EXPECT_GT(r->free_disk_bytes, 0u);

  // Pages are 8 KB, hence the factor 8 * 1024. The joins repeat a table for each index and
  // partition, so tables are counted DISTINCT, and COALESCE turns the sum over no rows into 0.
  const std::string size_sql =
      "SELECT COALESCE(SUM(a.total_pages * 8 * 1024), 0), COUNT(DISTINCT t.object_id) FROM [A]]1].sys.tables t LEFT "
      "JOIN [A]]1].sys.indexes i ON t.object_id = i.object_id LEFT JOIN [A]]1].sys.partitions p ON i.object_id = "
      "p.object_id AND i.index_id = p.index_id LEFT JOIN [A]]1].sys.allocation_units a ON p.partition_id = "
      "a.container_id WHERE t.is_ms_shipped = 0";
  const auto texts = p.query_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), size_sql), texts.end());
}

TEST(MssqlPeerScriptPreflight, AnEstimateAboveTheFreeSpaceWarns) {
  struct Case {
    std::int64_t bytes;
    bool warns;
  };
  // Zero and a negative size give no warning. 2^62 bytes is more than any test disk has free.
  for (const Case c : {Case{0, false}, Case{-5, false}, Case{std::int64_t{1} << 62, true}}) {
    ScriptPeer p;
    p.answer("permissions", result_set({intn("v", 4), intn("n", 4)}, {{int_v(4, 1), int_v(4, 0)}}));
    p.answer("size", result_set({intn("bytes", 8), intn("tables", 4)}, {{int_v(8, c.bytes), int_v(4, 1)}}));
    dv::test::TempDir tmp;
    auto r = dv::backup::backup_preflight(p.manager, p.handle, options_for(tmp.path(), {"Shop"}));
    ASSERT_TRUE(r) << r.error();
    const auto checks = shown(*r);
    // The permission check is there in each case; the disk warning is the only one that may join
    // it, and it leaves can_proceed true.
    ASSERT_EQ(checks.size(), c.warns ? 2u : 1u) << c.bytes;
    EXPECT_TRUE(r->can_proceed);
    if (c.warns) {
      // 2^62 divided by 1048576, which is 2^20, gives 2^42 = 4398046511104 MB. The free space
      // differs by machine, so it is taken from the report itself.
      EXPECT_EQ(checks[1], fmt::format("warning | Disk alanı tahmini | Kaynak tablo alanı yaklaşık 4398046511104 MB; "
                                       "hedef diskte {} MB boş alan var. Script sıkıştırması tahmini boyutu "
                                       "değiştirebilir. | Yeterli ek disk alanı ayırın veya yedekleme hedefini "
                                       "değiştirin.",
                                       r->free_disk_bytes / 1048576));
    }
  }
}

}  // namespace
}  // namespace dv::test::tds
