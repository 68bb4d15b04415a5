// inspect_bak_file on a SQL Server session: the peer answers RESTORE
// HEADERONLY and FILELISTONLY in the columns the server documents, and the
// reply is read from them by name (a numeric size arrives as "N.0").
#include "dbpack/bak_inspect.h"

#include "core/json/writer.h"
#include "db/manager/manager.h"
#include "peers/mssql/mssql_fixture.h"

namespace dv::test::tds {
namespace {

TEST(MssqlPeerBakInspect, HeaderAndFilesByColumnName) {
  Peer peer;
  peer.script([](const Request& q) {
    if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
    // The quote in O'Brien must be doubled inside the N'' literal. A path sent unescaped would
    // miss this answer and reach the refusal further down.
    if (q.sql == "RESTORE HEADERONLY FROM DISK = N'/var/opt/mssql/backup/O''Brien.bak'")
      return result_set({nvarchar("BackupName"), nvarchar("BackupDescription"), intn("BackupType", 1), nvarchar("ServerName"),
                         nvarchar("DatabaseName"), datetimen("BackupStartDate", 8), intn("CompatibilityLevel", 1),
                         intn("SoftwareVersionMajor", 4), nvarchar("Collation"), intn("Compressed", 1), bitn("IsCopyOnly")},
                        {{nvarchar_v("Satış-Tam"), null_short(), int_v(1, 5), nvarchar_v("sql1"), nvarchar_v("Satış"),
                          datetime_v(45350, 0), int_v(1, 160), int_v(4, 16), nvarchar_v("Turkish_CI_AS"), int_v(1, 1),
                          bit_v(true)}});
    // Size is decimal(19,0), too wide for a plain 32-bit integer column, and travels as nine
    // bytes: one for the sign and eight for the magnitude. The log file has no file group, so that
    // cell is NULL.
    if (q.sql == "RESTORE FILELISTONLY FROM DISK = N'/var/opt/mssql/backup/O''Brien.bak'")
      return result_set({nvarchar("LogicalName"), nvarchar("PhysicalName"), nvarchar("Type"), nvarchar("FileGroupName"),
                         decimaln("Size", 19, 0)},
                        {{nvarchar_v("Satis"), nvarchar_v("/var/opt/mssql/data/Satis.mdf"), nvarchar_v("D"),
                          nvarchar_v("PRIMARY"), decimal_v(9, false, 8388608)},
                         {nvarchar_v("Satis_log"), nvarchar_v("/var/opt/mssql/data/Satis_log.ldf"), nvarchar_v("L"),
                          null_short(), decimal_v(9, false, 1048576)}});
    // This catches the header query for other paths and must stay after the exact match above,
    // which begins with the same words.
    if (q.sql.rfind("RESTORE HEADERONLY", 0) == 0) return end_proc(Reply().error(3201, "Cannot open backup device.").done_in_proc(0));
    return changed(0);
  });
  dv::db::DbManager manager;
  auto h = manager.connect(peer_profile(peer.port()));
  ASSERT_TRUE(h) << h.error().message();

  auto info = dv::dbpack::inspect_bak_file(manager, *h, "/var/opt/mssql/backup/O'Brien.bak");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->database_name, "Satış");
  // The BackupType cell holds 5, the server's code for a differential database backup.
  EXPECT_EQ(info->backup_type, "Differential (Fark)");
  // Day 45350 counted from 1900-01-01 is 2024-03-01: 2024 begins at day 45290, and January and
  // February of that leap year add 31 + 29 = 60.
  EXPECT_EQ(info->backup_start_date.rfind("2024-03-01", 0), 0u) << info->backup_start_date;
  EXPECT_EQ(info->collation, "Turkish_CI_AS");
  EXPECT_EQ(info->compatibility_level, 160u);
  EXPECT_EQ(info->software_version_major, 16u);
  EXPECT_TRUE(info->is_compressed);
  EXPECT_TRUE(info->is_copy_only);
  ASSERT_EQ(info->files.size(), 2u);

  // The size is read as "1048576.0" and must come out as a whole JSON number. The NULL file group
  // has no key in the output.
  EXPECT_EQ(dv::json::write(info->files[1]).dump(),
            R"({"logicalName":"Satis_log","physicalName":"/var/opt/mssql/data/Satis_log.ldf","fileType":"L","sizeBytes":1048576})");

  // The same session is used again after a success. The header query is the one refused, and its
  // server message has to reach the caller.
  auto missing = dv::dbpack::inspect_bak_file(manager, *h, "/yok.bak");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("Cannot open backup device."), std::string::npos) << missing.error();
  (void)manager.disconnect(*h);
}

}  // namespace
}  // namespace dv::test::tds
