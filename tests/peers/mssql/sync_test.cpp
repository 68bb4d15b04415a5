// A SQLite table synchronised into SQL Server (the scripted peer): what the
// peer receives for the table, its identity and its batches.
#include <algorithm>

#include "db/manager/manager.h"
#include "peers/mssql/mssql_fixture.h"
#include "support/recording_engine.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "sync/sync_tables.h"

namespace dv::test::tds {
namespace {

using dv::sync::SyncOptions;
using dv::sync::SyncRequest;

// Passing 0 to rfind allows a match only at the start, so this tests the prefix without searching
// the rest of the text.
bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The catalogue's answer for the table the sync created.
Reply table_columns() {
  // Builds one row in the order of the eight columns declared below. The default is a character
  // column and takes null_short; length, precision and scale are integer columns and take null_n.
  auto col = [](const char* name, const char* type, const char* nullable, std::int64_t identity) {
    return std::vector<Bytes>{nvarchar_v(name), nvarchar_v(type), varchar_v(nullable), null_short(),
                              null_n(),         null_n(),         null_n(),            int_v(4, identity)};
  };
  // Only id is flagged as identity, to agree with the INT IDENTITY(1,1) column the first test
  // expects in the CREATE TABLE.
  return result_set({nvarchar("COLUMN_NAME"), nvarchar("DATA_TYPE"), varchar("IS_NULLABLE"),
                     nvarchar("COLUMN_DEFAULT"), intn("LEN", 4), intn("PREC", 1), intn("SCALE", 4), intn("ID", 4)},
                    {col("id", "int", "NO", 1), col("name", "nvarchar", "NO", 0), col("score", "float", "YES", 0),
                     col("flag", "bit", "YES", 0), col("data", "varbinary", "YES", 0)});
}

// Pairs a real SQLite file as source with the scripted peer as target, both opened through one
// DbManager. The tests set their options, run the sync and read back what the peer received.
class MssqlSync : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = (dir_.path() / "source.db").string();
    // Needs the sqlite3 command-line tool. With -bail the first failing statement ends the run
    // with a non-zero code, which the assert below catches. The ids 3, 5 and 9 have gaps, so rows
    // numbered afresh would show, and the rows hold quotes, non-ASCII text, NULLs and an empty
    // blob.
    const auto made = dv::test::run_process(
        {"sqlite3", "-batch", "-bail", source_},
        "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT 'it''s', score REAL, "
        "flag BOOLEAN, data BLOB);"
        "INSERT INTO items VALUES (3, 'ünï', 1.5, 1, x'00AB'), (5, 'a''b', NULL, 0, x''), (9, 'x', -0.25, NULL, "
        "NULL);");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The first matching test decides the answer, so the catalogue reads must come before the
    // general reply at the end, which carries no columns. fail_at_ is read through this at each
    // INSERT, so a test may set it after SetUp.
    peer_.script([this](const Request& q) {
      if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
      if (starts(q.sql, "SELECT kcu.COLUMN_NAME")) return result_set({nvarchar("COLUMN_NAME")}, {{nvarchar_v("id")}});
      if (q.sql.find("INFORMATION_SCHEMA.COLUMNS") != std::string::npos) return table_columns();
      if (q.rpc && starts(q.sql, "INSERT INTO")) {
        // The count is raised before it is compared, so the first INSERT is 1 and a fail_at_ of 0
        // never matches. It runs on across batches: with two rows to a batch, 3 is the first row
        // of the second batch.
        if (++inserts_ == fail_at_) {
          Reply r;
          r.error(2627, "Violation of PRIMARY KEY constraint.").done_in_proc(0);
          return end_proc(r);
        }
        return changed(1);
      }
      return q.rpc ? changed(0) : Reply().done(0);
    });
    dv::profiles::SessionConfig lite;
    lite.name = "lite";
    lite.db_type = dv::profiles::EngineKind::Sqlite;
    lite.database = source_;
    auto s = m_.connect(lite);
    ASSERT_TRUE(s) << s.error().message();
    src_ = *s;
    auto t = m_.connect(peer_profile(peer_.port()));
    ASSERT_TRUE(t) << t.error().message();
    dst_ = *t;
    // Drops what connecting sent, so that the tests' indexes start at the sync's own first
    // statement.
    peer_.clear_requests();
  }

  // The statements the sync sent, without the catalogue reads and the USEs.
  std::vector<std::string> statements() const {
    std::vector<std::string> out;
    for (const Request& q : peer_.requests()) {
      // Any other catalogue read would stay in the list and shift the positions the tests compare.
      if (starts(q.sql, "USE ") || q.sql.find("INFORMATION_SCHEMA") != std::string::npos) continue;
      out.push_back(q.sql);
    }
    return out;
  }

  // Members are destroyed in reverse order: the manager goes before the peer it talks to and
  // before the directory that holds the source file.
  dv::test::TempDir dir_;
  std::string source_;
  Peer peer_;
  dv::db::DbManager m_;
  dv::test::RecordingSink sink_;
  dv::db::ConnectionHandle src_, dst_;
  int inserts_ = 0;
  int fail_at_ = 0;  // the n-th INSERT the peer refuses; 0: none
};

// Each row's INSERT, a NULL written in place.
std::string insert(const char* values) {
  return std::string("INSERT INTO [sales].[dbo].[items] ([id], [name], [score], [flag], [data]) VALUES (") + values +
         ")";
}

TEST_F(MssqlSync, TheTableIsCreatedWhenMissingAndTheIdsGoInBetweenIdentityInsert) {
  SyncOptions o;
  o.drop_tables = true;
  o.batch_size = 2;
  auto r = dv::sync::sync_tables(m_, sink_, SyncRequest{src_, "main", dst_, "sales", {"items"}, o});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->tables.size(), 1u);
  EXPECT_FALSE(r->tables[0].error) << r->tables[0].error.value_or("");
  EXPECT_TRUE(r->tables[0].created);
  EXPECT_EQ(r->total_inserted, 3u);

  const auto sent = statements();
  // Eleven is the DROP, the CREATE and nine more: identity on, BEGIN, two INSERTs, COMMIT, BEGIN,
  // one INSERT, COMMIT, identity off.
  ASSERT_EQ(sent.size(), 11u) << ::testing::PrintToString(sent);
  EXPECT_EQ(sent[0], "DROP TABLE IF EXISTS [items]");
  // The OBJECT_ID guard is there even straight after the DROP, and also in the run without
  // drop_tables below. The quote in the default stays doubled inside the N'' literal.
  EXPECT_EQ(sent[1],
            "IF OBJECT_ID(N'[items]', N'U') IS NULL CREATE TABLE [items] (\n"
            "  [id] INT IDENTITY(1,1),\n"
            "  [name] NVARCHAR(MAX) NOT NULL DEFAULT N'it''s',\n"
            "  [score] FLOAT,\n"
            "  [flag] BIT,\n"
            "  [data] VARBINARY(MAX),\n"
            "  PRIMARY KEY ([id])\n"
            ");");
  const std::vector<std::string> rows(sent.begin() + 2, sent.end());
  // Parameter numbers close up over a value written in place: in the second row score is NULL, so
  // flag takes @P3 instead of @P4, and the empty blob is the literal 0x.
  const std::string first = insert("@P1, @P2, @P3, @P4, @P5"), second = insert("@P1, @P2, NULL, @P3, 0x"),
                    third = insert("@P1, @P2, @P3, NULL, NULL");
  // IDENTITY_INSERT encloses both transactions and is not repeated for each batch. Without it SQL
  // Server refuses explicit values for an identity column.
  EXPECT_EQ(rows, (std::vector<std::string>{"SET IDENTITY_INSERT [items] ON", "BEGIN TRANSACTION", first, second,
                                            "COMMIT TRANSACTION", "BEGIN TRANSACTION", third, "COMMIT TRANSACTION",
                                            "SET IDENTITY_INSERT [items] OFF"}));

  // A setting made inside sp_executesql ends with the call: IDENTITY_INSERT
  // must come as plain batches to reach the INSERTs.
  for (const Request& q : peer_.requests()) {
    if (starts(q.sql, "SET IDENTITY_INSERT")) {
      EXPECT_FALSE(q.rpc) << q.sql;
    }
  }

  // The cells as bound: the id as given, text in Unicode, the boolean as a
  // bit, the double in 8 bytes.
  std::vector<Request> inserts;
  for (const Request& q : peer_.requests()) {
    if (q.rpc && starts(q.sql, "INSERT INTO")) inserts.push_back(q);
  }
  ASSERT_EQ(inserts.size(), 3u);
  // params[0] is the statement and params[1] the declarations, so @P1 is at index 2 and @P4 at
  // index 5.
  EXPECT_EQ(inserts[0].params.at(1).text, "@P1 bigint,@P2 nvarchar(4000),@P3 float(53),@P4 bit,@P5 varbinary(8000)");
  EXPECT_EQ(inserts[0].params.at(2).text, "3");
  EXPECT_EQ(inserts[0].params.at(3).text, "ünï");
  EXPECT_EQ(inserts[0].params.at(5).text, "1");
  EXPECT_EQ(inserts[0].params.at(6).bytes, (Bytes{0x00, 0xAB}));
  EXPECT_EQ(inserts[1].params.at(3).text, "a'b");
  EXPECT_EQ(inserts[1].params.at(4).text, "0");
  EXPECT_EQ(inserts[1].params.size(), 5u);  // the empty bytes as a literal, not a NULL-bound value
  EXPECT_EQ(inserts[2].params.at(4).text, "-0.250000");

  // Two batches give two events, and processed is a running count: 3 in the second, not the one
  // row of its batch. The text comparison also fixes the key order, table before processed.
  ASSERT_EQ(sink_.events.size(), 2u);
  EXPECT_EQ(sink_.events[1].name, "sync-progress");
  EXPECT_EQ(sink_.events[1].payload.dump(), R"({"table":"items","processed":3,"total":3})");
}

TEST_F(MssqlSync, ARefusedBatchRollsBackAndIdentityInsertIsTurnedOffAgain) {
  fail_at_ = 3;  // the first row of the second batch
  SyncOptions o;
  o.batch_size = 2;
  auto r = dv::sync::sync_tables(m_, sink_, SyncRequest{src_, "main", dst_, "sales", {"items"}, o});
  ASSERT_TRUE(r) << r.error();
  // A failed table does not fail the call: r holds a value, and the error stands in the table's
  // own entry.
  ASSERT_TRUE(r->tables[0].error);
  EXPECT_NE(r->tables[0].error->find("Violation of PRIMARY KEY constraint."), std::string::npos) << *r->tables[0].error;
  EXPECT_EQ(r->tables[0].inserted, 2u);  // the committed first batch
  EXPECT_EQ(r->total_inserted, 2u);
  const auto sent = statements();
  // Guards the end() - 3 below, which would step before the start of a shorter list.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_TRUE(starts(sent[0], "IF OBJECT_ID(N'[items]', N'U') IS NULL CREATE TABLE [items] ("));
  // The setting must be turned off after a failure too. It belongs to the session, and SQL Server
  // allows it for only one table at a time.
  EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()),
            (std::vector<std::string>{insert("@P1, @P2, @P3, NULL, NULL"), "ROLLBACK TRANSACTION",
                                      "SET IDENTITY_INSERT [items] OFF"}));
}

}  // namespace
}  // namespace dv::test::tds
