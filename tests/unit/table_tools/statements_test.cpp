// The statements of bulk alteration and maintenance per family, operation
// and options, and the message read from MySQL's result rows.
#include <gtest/gtest.h>

#include "db/connection_handle.h"
#include "table_tools/bulk_alter.h"
#include "table_tools/maintenance.h"

namespace dv::table_tools {
namespace {

using dv::db::ServerFlavour;

// Builds SQL text for bulk alteration and for maintenance without a database and compares it with
// the expected text, then checks how maintenance results become a message and JSON. The statement
// tests are tables of family, request and wanted text. An error is turned into text with "! "
// before it, so that one column can hold either outcome. This helper does so for lists of
// statements, ending each with a semicolon; the maintenance test does the same in its loop for a
// single statement.
std::string joined(const dv::Expected<std::vector<std::string>>& r) {
  if (!r) return "! " + r.error();
  std::string out;
  for (const auto& s : *r) out += s + ";";
  return out;
}

TEST(BulkAlterStatements, ByFamilyAndChange) {
  struct Case {
    ServerFlavour family;
    // Absent and empty differ: an absent value asks for no change, while an empty engine is
    // refused as a bad name.
    std::optional<std::string> engine, charset, collation;
    bool reset;
    const char* table;
    const char* want;
  };
  // Without a charset it is taken from the collation up to the first underscore:
  // utf8mb4_turkish_ci gives utf8mb4, and binary, having none, gives binary. Engine, charset and
  // collation stand unquoted in the SQL, so names such as "utf8;", "x y" or "a-b" are refused. One
  // bad name fails the table as a whole, even beside a valid engine. A backtick in a table name is
  // doubled; for SQLite the name is a string literal, so its single quote is doubled.
  const Case cases[] = {
      {ServerFlavour::Mysql, "InnoDB", std::nullopt, "utf8mb4_turkish_ci", true, "orders",
       "ALTER TABLE `orders` ENGINE = InnoDB;ALTER TABLE `orders` DEFAULT CHARACTER SET utf8mb4 COLLATE "
       "utf8mb4_turkish_ci;ALTER TABLE `orders` AUTO_INCREMENT = 1;"},
      {ServerFlavour::Mariadb, std::nullopt, "latin1", std::nullopt, false, "a`b",
       "ALTER TABLE `a``b` DEFAULT CHARACTER SET latin1;"},
      {ServerFlavour::Mariadb, std::nullopt, std::nullopt, "binary", false, "t",
       "ALTER TABLE `t` DEFAULT CHARACTER SET binary COLLATE binary;"},
      {ServerFlavour::Mysql, "", std::nullopt, std::nullopt, false, "t", "! Geçersiz engine adı: "},
      {ServerFlavour::Mysql, "InnoDB", "utf8;", std::nullopt, false, "t", "! Geçersiz karakter seti: utf8;"},
      {ServerFlavour::Mysql, std::nullopt, "utf8mb4", "x y", false, "t", "! Geçersiz collation: x y"},
      {ServerFlavour::Mysql, std::nullopt, std::nullopt, "a-b", false, "t", "! Geçersiz collation: a-b"},
      {ServerFlavour::Sqlite, std::nullopt, std::nullopt, std::nullopt, true, "it's",
       "DELETE FROM sqlite_sequence WHERE name = 'it''s';"},
      {ServerFlavour::Sqlite, "InnoDB", std::nullopt, std::nullopt, true, "t",
       "! SQLite ENGINE/CHARSET/COLLATION değişimini desteklemiyor"},
      {ServerFlavour::Postgresql, std::nullopt, std::nullopt, std::nullopt, true, "t",
       "! Bu veritabanı ailesi toplu tablo düzenlemeyi desteklemiyor"},
      {ServerFlavour::Firebird, "x", std::nullopt, std::nullopt, false, "t",
       "! Bu veritabanı ailesi toplu tablo düzenlemeyi desteklemiyor"},
  };
  for (const auto& c : cases) {
    BulkAlterRequest r;
    r.engine = c.engine;
    r.charset = c.charset;
    r.collation = c.collation;
    r.reset_auto_increment = c.reset;
    // The wanted text also serves as the failure label, since the cases have no name of their own.
    EXPECT_EQ(joined(bulk_alter_statements(r, c.family, c.table)), c.want) << c.want;
  }
}

TEST(MaintenanceStatement, ByFamilyOperationAndOptions) {
  using Op = MaintenanceOp;
  // Sets all six options, so a case shows which of them an operation takes. Those that do not
  // apply are left out of the statement without an error.
  MaintenanceOptions all{true, true, true, true, true, true};
  MaintenanceOptions none;
  MaintenanceOptions quick_medium_binlog;
  // For a check, quick and medium appear in the statement and the binlog option does not, as CHECK
  // TABLE has no such word.
  quick_medium_binlog.quick = quick_medium_binlog.medium = quick_medium_binlog.no_write_to_binlog = true;
  MaintenanceOptions fast;
  // A checksum takes quick and extended but not fast, so this option leaves the statement bare.
  fast.fast = true;
  struct Case {
    ServerFlavour family;
    Op op;
    MaintenanceOptions options;
    const char* table;
    const char* want;
  };
  // The same operation becomes a different command per family: optimize is VACUUM FULL in
  // PostgreSQL, an index rebuild in SQL Server and a plain VACUUM in SQLite, which names no table
  // because it works on the whole database file. Quoting follows the family too: a]b becomes
  // [a]]b]. The table check of SQL Server takes the name as an N'' string, so there the single
  // quote is doubled and letters such as ğ survive.
  const Case cases[] = {
      {ServerFlavour::Mysql, Op::Check, all, "t", "CHECK TABLE `t` QUICK FAST MEDIUM EXTENDED"},
      {ServerFlavour::Mysql, Op::Check, quick_medium_binlog, "t", "CHECK TABLE `t` QUICK MEDIUM"},
      {ServerFlavour::Mariadb, Op::Analyze, all, "t", "ANALYZE NO_WRITE_TO_BINLOG TABLE `t`"},
      {ServerFlavour::Mariadb, Op::Optimize, none, "t", "OPTIMIZE TABLE `t`"},
      {ServerFlavour::Mysql, Op::Repair, all, "t", "REPAIR NO_WRITE_TO_BINLOG TABLE `t` QUICK EXTENDED USE_FRM"},
      {ServerFlavour::Mysql, Op::Checksum, fast, "t", "CHECKSUM TABLE `t`"},
      {ServerFlavour::Mysql, Op::Checksum, all, "a`b", "CHECKSUM TABLE `a``b` QUICK EXTENDED"},
      {ServerFlavour::Postgresql, Op::Analyze, all, "T", "ANALYZE \"T\""},
      {ServerFlavour::Postgresql, Op::Optimize, all, "t", "VACUUM FULL \"t\""},
      {ServerFlavour::Postgresql, Op::Repair, all, "t", "REINDEX TABLE \"t\""},
      {ServerFlavour::Postgresql, Op::Check, all, "t", "! PostgreSQL bu bakım işlemini desteklemiyor (CHECK/CHECKSUM yok)"},
      {ServerFlavour::Postgresql, Op::Checksum, all, "t", "! PostgreSQL bu bakım işlemini desteklemiyor (CHECK/CHECKSUM yok)"},
      {ServerFlavour::Sqlite, Op::Analyze, all, "t", "ANALYZE \"t\""},
      {ServerFlavour::Sqlite, Op::Optimize, all, "t", "VACUUM"},
      {ServerFlavour::Sqlite, Op::Check, all, "t", "! SQLite bu bakım işlemini desteklemiyor"},
      {ServerFlavour::Sqlite, Op::Repair, all, "t", "! SQLite bu bakım işlemini desteklemiyor"},
      {ServerFlavour::Sqlite, Op::Checksum, all, "t", "! SQLite bu bakım işlemini desteklemiyor"},
      {ServerFlavour::Mssql, Op::Check, all, "o'k ğ", "DBCC CHECKTABLE(N'o''k ğ')"},
      {ServerFlavour::Mssql, Op::Analyze, all, "t", "UPDATE STATISTICS [t]"},
      {ServerFlavour::Mssql, Op::Optimize, all, "a]b", "ALTER INDEX ALL ON [a]]b] REBUILD"},
      {ServerFlavour::Mssql, Op::Repair, all, "t", "! MSSQL bu bakım işlemini desteklemiyor"},
      {ServerFlavour::Mssql, Op::Checksum, all, "t", "! MSSQL bu bakım işlemini desteklemiyor"},
      {ServerFlavour::Firebird, Op::Analyze, all, "t", "! Firebird bu bakım işlemini desteklemiyor"},
      {ServerFlavour::Firebird, Op::Check, none, "t", "! Firebird bu bakım işlemini desteklemiyor"},
  };
  for (const auto& c : cases) {
    auto sql = maintenance_statement(c.family, c.op, c.options, c.table);
    // The options differ per case but the table name mostly does not, so the wanted text is what
    // tells the cases apart.
    EXPECT_EQ(sql ? *sql : "! " + sql.error(), c.want);
  }
}

TEST(MaintenanceMessage, ReadsMsgTypeAndMsgTextRows) {
  dv::db::QueryResult r;
  // The two columns are found by name without regard to case, as MSG_TYPE and msg_text show, and
  // not by a fixed spelling.
  r.columns = {{"Table", std::nullopt}, {"Op", std::nullopt}, {"MSG_TYPE", std::nullopt}, {"msg_text", std::nullopt}};
  EXPECT_EQ(maintenance_message(r), std::make_pair(std::string("Tamam"), true));  // no rows
  r.rows.push_back({std::string("db.t"), std::string("check"), std::string("status"), std::string("OK")});
  EXPECT_EQ(maintenance_message(r), std::make_pair(std::string("status: OK"), true));
  // A type of Error turns the flag to false. The text is given as bytes here and is shown by its
  // length, three, not by its content.
  r.rows.push_back({std::string("db.t"), std::string("check"), std::string("Error"), dv::db::Bytes{1, 2, 3}});
  // The row ends before the text column and its type is null. Both count as empty, which leaves
  // just the colon and the space on that line.
  r.rows.push_back({std::string("db.t"), std::string("check"), dv::db::CellValue{}});  // short row, null type
  // Numbers and booleans are written as text: 7 and true.
  r.rows.push_back({std::string("db.t"), std::string("check"), std::int64_t{7}, true});
  // The rows are joined by line ends in their order. The flag stays false although the two rows
  // after the error are not errors.
  EXPECT_EQ(maintenance_message(r),
            std::make_pair(std::string("status: OK\nError: [3 bayt]\n: \n7: true"), false));
  dv::db::QueryResult plain;
  // A checksum result has neither column, so its rows give no text and the message is the same as
  // for no rows at all.
  plain.columns = {{"Table", std::nullopt}, {"Checksum", std::nullopt}};
  plain.rows.push_back({std::string("db.t"), std::int64_t{12}});
  EXPECT_EQ(maintenance_message(plain), std::make_pair(std::string("Tamam"), true));
}

TEST(MaintenanceEntries, ReplyKeepsKeyOrderAndTheResultForm) {
  // The quote in the table name must come out escaped. The result is given here as an empty one,
  // so that it can be filled through the pointer on the next lines.
  MaintenanceEntry a{"t\"1", true, "status: OK", dv::db::QueryResult{}, std::nullopt};
  a.result->columns = {{"Msg_type", std::string("VARCHAR")}};
  a.result->rows = {{std::string("status")}};
  // A refused operation has an error but neither message nor result. These are written as null, so
  // both entries carry the same keys.
  MaintenanceEntry b{"u", false, std::nullopt, std::nullopt, "Firebird bu bakım işlemini desteklemiyor"};
  EXPECT_EQ(maintenance_entries_json({a, b}),
            "[{\"table\":\"t\\\"1\",\"ok\":true,\"message\":\"status: OK\",\"result\":{\"columns\":[{\"name\":"
            "\"Msg_type\",\"data_type\":\"VARCHAR\"}],\"rows\":[[\"status\"]],\"affected_rows\":0,"
            "\"execution_time_ms\":0},\"error\":null},{\"table\":\"u\",\"ok\":false,\"message\":null,\"result\":null,"
            "\"error\":\"Firebird bu bakım işlemini desteklemiyor\"}]");
  // No entries give an empty array, not null.
  EXPECT_EQ(maintenance_entries_json({}), "[]");
}

}  // namespace
}  // namespace dv::table_tools
