// The wire client against the two private Firebird 3 servers: the main one
// (Srp256 first, wire encryption required) and one that knows only Srp.
#include <gtest/gtest.h>

#include <cstdlib>

#include "firebird_wire/fetch.h"
#include "firebird_wire/transaction.h"
#include "support/test_servers.h"

namespace fbw = dv::firebird_wire;
using namespace std::chrono_literals;

namespace {

// Speaks to the servers through the wire functions alone, without the engine on top. A test reads
// a Server from its settings, attaches, and mostly wraps the client in a Session, whose run()
// takes a statement all the way: begin, prepare, execute, fetch to the end, drop, commit. Tests
// about transactions, errors or teardown call those steps themselves, in the same order, and must
// then drop their statements and end their transactions. Tables carry the process id in their
// name.
struct Server {
  std::string host, port, user, password, database;
};

// One attached client with a helper to run statements.
class Session {
 public:
  explicit Session(fbw::WireClient c) : client(std::move(c)) {}
  // Hands over no statements and no transaction, so a test that opened its own has to close them
  // before the Session goes.
  ~Session() { fbw::detach_on_drop(client, {}, std::nullopt); }

  uint32_t begin() {
    auto t = fbw::start_transaction(client);
    // The text after << is evaluated only when the check fails, so error() is not called on a
    // success. The same holds for the checks below.
    EXPECT_TRUE(t) << t.error().text();
    return t ? *t : 0;
  }
  void commit(uint32_t t) {
    auto r = fbw::transaction_op(client, t, fbw::TransactionEnd::Commit);
    EXPECT_TRUE(r) << r.error().text();
  }
  // Runs SQL in its own transaction; rows of a select.
  std::vector<fbw::FbRow> run(const std::string& sql, std::vector<fbw::FbValue> params = {}) {
    uint32_t t = begin();
    std::vector<fbw::FbRow> rows;
    auto st = fbw::prepare_statement(client, t, sql);
    EXPECT_TRUE(st) << sql << ": " << st.error().text();
    if (!st) return rows;
    auto n = fbw::execute_statement(client, t, *st, std::move(params));
    EXPECT_TRUE(n) << sql << ": " << n.error().text();
    // Only a select has rows to fetch; for other statements the result stays empty.
    if (n && st->kind == fbw::StatementKind::Select) {
      for (;;) {
        // Two layers: the outer one holds an error, the inner one is empty once the rows have run
        // out. Both have to be tested before the row is taken.
        auto row = fbw::fetch_row_batch(client, t, *st);
        EXPECT_TRUE(row) << row.error().text();
        if (!row || !*row) break;
        rows.push_back(std::move(**row));
      }
    }
    (void)fbw::free_statement(client, st->handle, fbw::FreeOption::Drop);
    // Because of this commit a table made or a row written by one run() is there for the next one,
    // and for other attachments.
    commit(t);
    return rows;
  }
  // Public, so that tests can pass it to the wire functions directly; run() and those calls share
  // one attachment.
  fbw::WireClient client;
};

// Expands to several declarations, so it cannot be wrapped in a block or stand as the body of an
// if. The prefix var keeps the helper names apart, and the caller supplies the last semicolon.
#define FB_SERVER(var, port_key, db_key)                   \
  DV_SERVER_VALUE(var##_host, "DV_FIREBIRD_HOST");          \
  DV_SERVER_VALUE(var##_port, port_key);                    \
  DV_SERVER_VALUE(var##_user, "DV_FIREBIRD_USER");          \
  DV_SERVER_VALUE(var##_pw, "DV_FIREBIRD_PASSWORD");        \
  DV_SERVER_VALUE(var##_db, db_key);                        \
  Server var{var##_host, var##_port, var##_user, var##_pw, var##_db}

// User and password are given apart from s, so that a test can try others against the same server.
fbw::FbResult<fbw::WireClient> attach(const Server& s, std::string_view user, std::string_view password,
                                      fbw::ConnectOptions co = {}) {
  // The port is kept as text in the settings; stoi throws if it is not a number.
  return fbw::attach_database(s.host, uint16_t(std::stoi(s.port)), s.database, user, password, {}, co);
}

std::string text_of(const fbw::FbColumn& c) {
  if (auto* s = std::get_if<std::string>(&c.value)) return *s;
  // A text that no check expects: a column of the wrong type then fails the comparison instead of
  // throwing.
  return "<not text>";
}

}  // namespace

TEST(FirebirdWire, AttachesWithSrp256AndRequiredEncryption) {
  FB_SERVER(s, "DV_FIREBIRD_PORT", "DV_FIREBIRD_DATABASE");
  // A lower-case user logs in as SYSDBA.
  auto c = attach(s, "sysdba", s.password);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_TRUE(c->connection->stream().enciphered());
  EXPECT_EQ(c->connection->version(), fbw::ProtocolVersion::V13);
  Session ses(std::move(*c));
  auto rows = ses.run(
      "SELECT MON$AUTH_METHOD, CURRENT_USER FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
  ASSERT_EQ(rows.size(), 1u);
  // The server's own record of the login method, which shows what was really used and not just
  // what the client offered.
  EXPECT_EQ(text_of(rows[0][0]), "Srp256");
  EXPECT_EQ(text_of(rows[0][1]), "SYSDBA");
}

TEST(FirebirdWire, AttachesWithSrpOnlyServer) {
  FB_SERVER(s, "DV_FIREBIRD_SRP_PORT", "DV_FIREBIRD_SRP_DATABASE");
  auto c = attach(s, s.user, s.password);
  ASSERT_TRUE(c) << c.error().text();
  // The server that knows only Srp still gives an enciphered stream, so encryption does not hang
  // on Srp256.
  EXPECT_TRUE(c->connection->stream().enciphered());
  Session ses(std::move(*c));
  auto rows = ses.run(
      "SELECT MON$AUTH_METHOD FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text_of(rows[0][0]), "Srp");
}

namespace {

// Attaches to whichever server s names, the Srp-only one included. On failure it notes the error
// and returns null, so callers assert the pointer before using it.
std::unique_ptr<Session> main_session(const Server& s) {
  auto c = attach(s, s.user, s.password);
  EXPECT_TRUE(c) << c.error().text();
  if (!c) return nullptr;
  return std::make_unique<Session>(std::move(*c));
}

// A table name of its own per test, so runs in parallel do not meet.
std::string table_name(const char* base) {
  // The process id keeps runs in parallel apart; within one process it is the base that has to
  // differ.
  return std::string(base) + "_" + std::to_string(::getpid());
}

}  // namespace

TEST(FirebirdWire, ParametersOfEveryTypeRoundTrip) {
  FB_SERVER(s, "DV_FIREBIRD_PORT", "DV_FIREBIRD_DATABASE");
  auto ses = main_session(s);
  ASSERT_TRUE(ses);
  const std::string t = table_name("DV_TYPES");
  // The values below are matched by position, so the order of these 17 columns is the order of the
  // parameters and of the checks.
  ses->run("RECREATE TABLE " + t +
           " (SI SMALLINT, I INTEGER, BI BIGINT, F FLOAT, D DOUBLE PRECISION, N NUMERIC(18,2),"
           " DT DATE, TM TIME, TS TIMESTAMP, C CHAR(10), V VARCHAR(50), B BLOB SUB_TYPE 0,"
           " TX BLOB SUB_TYPE 1, BO BOOLEAN, NL INTEGER, DS DECIMAL(9,3), NS NUMERIC(4,1))");
  using std::chrono::year, std::chrono::month, std::chrono::day;
  // Firebird counts time in steps of 100 microseconds. 123400us is exactly 1234 steps, so the
  // value comes back equal; a finer one could not.
  fbw::FbTimestamp ts{year{2024} / 2 / 29, 13h + 45min + 30s + 123400us};
  // Firebird counts days from 17 November 1858, so this date is day 1.
  fbw::FbTimestamp date_only{year{1858} / 11 / 18, 0ns};
  // The last step before midnight, where rounding up would run into the next day.
  fbw::FbTimestamp time_only{year{2000} / 1 / 1, 23h + 59min + 59s + 999900us};
  auto n = ses->run("INSERT INTO " + t + " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                    {int64_t(-32768), int64_t(2147483647), int64_t(-9223372036854775807LL - 1), 1.5,
                     -2.25e300, 12345.67, date_only, time_only, ts, std::string("abc"),
                     std::string("Grüße, ünïcödé"), fbw::FbBinary{0, 1, 2, 255}, std::string("long text"),
                     true, fbw::FbNull{}, -123456.789, std::string("-12.3")});
  auto rows = ses->run("SELECT * FROM " + t);
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = rows[0];
  ASSERT_EQ(r.size(), 17u);
  EXPECT_EQ(std::get<int64_t>(r[0].value), -32768);
  EXPECT_EQ(std::get<int64_t>(r[1].value), 2147483647);
  EXPECT_EQ(std::get<int64_t>(r[2].value), -9223372036854775807LL - 1);
  EXPECT_EQ(std::get<double>(r[3].value), 1.5);
  EXPECT_EQ(std::get<double>(r[4].value), -2.25e300);
  EXPECT_EQ(std::get<std::string>(r[5].value), "12345.67");  // scaled: exact decimal text
  EXPECT_EQ(r[5].scale, -2);
  // DATE and TIME keep their own forms: no time of day, no date made up.
  EXPECT_EQ(std::get<fbw::FbTimestamp>(r[6].value), (fbw::FbTimestamp{.date = date_only.date}));
  EXPECT_EQ(std::get<fbw::FbTimestamp>(r[7].value), (fbw::FbTimestamp{.time_of_day = time_only.time_of_day}));
  EXPECT_EQ(std::get<fbw::FbTimestamp>(r[8].value), ts);
  EXPECT_EQ(std::get<std::string>(r[9].value), "abc       ");  // CHAR pads
  EXPECT_EQ(std::get<std::string>(r[10].value), "Grüße, ünïcödé");
  EXPECT_EQ(std::get<fbw::FbBinary>(r[11].value), (fbw::FbBinary{0, 1, 2, 255}));
  EXPECT_EQ(std::get<std::string>(r[12].value), "long text");
  EXPECT_EQ(std::get<bool>(r[13].value), true);
  EXPECT_TRUE(std::holds_alternative<fbw::FbNull>(r[14].value));
  EXPECT_EQ(std::get<std::string>(r[15].value), "-123456.789");
  EXPECT_EQ(std::get<std::string>(r[16].value), "-12.3");  // text converted by the server
  EXPECT_EQ(*r[10].name, "V");
  // The column may be NULL, which Firebird marks by adding 1 to the type code (449); the code in a
  // row is expected without that mark.
  EXPECT_EQ(r[10].sql_type, 448u);
  EXPECT_EQ(r[5].sql_type, 580u);
  EXPECT_EQ(r[6].sql_type, 570u);
  EXPECT_EQ(r[7].sql_type, 560u);
  EXPECT_EQ(r[8].sql_type, 510u);
  EXPECT_EQ(r[11].sql_type, 520u);
  ses->run("DROP TABLE " + t);
}

TEST(FirebirdWire, PrepareDescribesColumnsAndCountsParameters) {
  FB_SERVER(s, "DV_FIREBIRD_PORT", "DV_FIREBIRD_DATABASE");
  auto ses = main_session(s);
  ASSERT_TRUE(ses);
  uint32_t t = ses->begin();
  auto st = fbw::prepare_statement(
      ses->client, t,
      "SELECT RDB$RELATION_NAME AS NAME_ALIAS, RDB$RELATION_ID, CAST(1.25 AS NUMERIC(9,2)) AS N, "
      "CAST('2020-01-02' AS DATE) AS D, TRUE AS B FROM RDB$RELATIONS WHERE RDB$RELATION_ID = ? AND ? = 1");
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(st->kind, fbw::StatementKind::Select);
  EXPECT_EQ(st->param_count, 2u);
  ASSERT_EQ(st->columns.size(), 5u);
  EXPECT_EQ(*st->columns[0].alias, "NAME_ALIAS");
  // The alias and the column's own name are kept apart, so a renamed column can still be traced to
  // its table.
  EXPECT_EQ(st->columns[0].field, "RDB$RELATION_NAME");
  EXPECT_EQ(st->columns[0].relation, "RDB$RELATIONS");
  // Masking with ~1 clears the lowest bit, which only says whether the column may be NULL. A CHAR
  // column in the catalogue, this one is described as 448, text of varying length.
  EXPECT_EQ(st->columns[0].type & ~1, 448);
  // The catalogue has this column as SMALLINT, and NUMERIC(9,2) below would fit 32 bits, yet both
  // are described as 580, the 64-bit integer. The scale of -2 tells where the decimal point goes.
  EXPECT_EQ(st->columns[1].type & ~1, 580);
  EXPECT_EQ(st->columns[2].type & ~1, 580);
  EXPECT_EQ(st->columns[2].scale, -2);
  EXPECT_EQ(st->columns[3].type & ~1, 570);
  EXPECT_EQ(st->columns[4].type & ~1, 32764);
  // Wrong parameter count: refused before anything is sent.
  auto bad = fbw::execute_statement(ses->client, t, *st, {int64_t(1)});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            "error: Tried to execute a statement that has 2 parameters while providing 1");
  (void)fbw::free_statement(ses->client, st->handle, fbw::FreeOption::Drop);
  ses->commit(t);

  // A select wider than one 1,024-byte description is completed with op_info_sql.
  std::string wide = "SELECT ";
  // Each alias has 26 or 27 characters, so the aliases alone come to 2,690 bytes, well over one
  // description.
  for (int i = 0; i < 100; ++i) wide += (i ? ", " : "") + std::to_string(i) + " AS COLUMN_WITH_A_LONG_ALIAS_" + std::to_string(i);
  wide += " FROM RDB$DATABASE";
  auto rows = ses->run(wide);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 100u);
  // The last column is the one lost or misnamed if the rest of the description were not asked for
  // or were joined wrongly.
  EXPECT_EQ(*rows[0][99].name, "COLUMN_WITH_A_LONG_ALIAS_99");
  EXPECT_EQ(std::get<int64_t>(rows[0][99].value), 99);
}

TEST(FirebirdWire, BlobsLargerThanOneSegmentBothWays) {
  FB_SERVER(s, "DV_FIREBIRD_PORT", "DV_FIREBIRD_DATABASE");
  auto ses = main_session(s);
  ASSERT_TRUE(ses);
  const std::string t = table_name("DV_BLOBS");
  ses->run("RECREATE TABLE " + t + " (B BLOB SUB_TYPE 0, T BLOB SUB_TYPE 1)");
  // A blob segment's length is a 16-bit number, at most 65,535, so 100,000 bytes need at least
  // two.
  fbw::FbBinary bin(100'000);
  // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern, so byte 0 is 0 but byte 256
  // is 1793 mod 256 = 1. A piece lost, doubled or swapped then shows up as a difference.
  for (size_t i = 0; i < bin.size(); ++i) bin[i] = uint8_t(i * 7 + i / 251);
  // The text has letters of more than one byte, and a segment may end inside one, so the pieces
  // have to be joined before they are read as text.
  std::string text;
  while (text.size() < 70'000) text += "Çok uzun metin — ";
  ses->run("INSERT INTO " + t + " VALUES (?, ?)", {bin, text});
  auto rows = ses->run("SELECT B, T, OCTET_LENGTH(B) FROM " + t);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<fbw::FbBinary>(rows[0][0].value), bin);
  EXPECT_EQ(std::get<std::string>(rows[0][1].value), text);
  // The server's own count of the bytes checks the writing apart from the reading.
  EXPECT_EQ(std::get<int64_t>(rows[0][2].value), 100'000);
  ses->run("DROP TABLE " + t);
}

TEST(FirebirdWire, FetchesInBatchesOfTheConfiguredSize) {
  FB_SERVER(s, "DV_FIREBIRD_SRP_PORT", "DV_FIREBIRD_SRP_DATABASE");
  auto ses = main_session(s);
  ASSERT_TRUE(ses);
  // Makes its 1000 rows without a table. Firebird allows a recursion depth of 1024, so the number
  // cannot be raised much.
  const std::string q =
      "WITH RECURSIVE R(N) AS (SELECT 1 FROM RDB$DATABASE UNION ALL SELECT N + 1 FROM R WHERE N < 1000) "
      "SELECT N, 'row ' || N FROM R";
  // A batch of 7 takes 143 rounds, the last with 1000 - 142 * 7 = 6 rows; 1000 fits the result
  // exactly, and 5000 is more than there is. The variable holds for the whole process, so it is
  // removed after the loop.
  for (const char* batch : {"7", "1000", "5000"}) {
    ::setenv("FB_FETCH_BATCH", batch, 1);
    auto rows = ses->run(q);
    ASSERT_EQ(rows.size(), 1000u) << batch;
    EXPECT_EQ(std::get<int64_t>(rows[999][0].value), 1000);
    // With batches of 7 this is the last row of the first batch, where an error at the seam would
    // show.
    EXPECT_EQ(std::get<std::string>(rows[6][1].value), "row 7");
  }
  ::unsetenv("FB_FETCH_BATCH");
}

TEST(FirebirdWire, TransactionsCommitAndRollBack) {
  FB_SERVER(s, "DV_FIREBIRD_PORT", "DV_FIREBIRD_DATABASE");
  auto ses = main_session(s);
  ASSERT_TRUE(ses);
  const std::string tn = table_name("DV_TX");
  ses->run("RECREATE TABLE " + tn + " (I INTEGER)");
  auto& c = ses->client;
  uint32_t t = ses->begin();
  auto ins = fbw::prepare_statement(c, t, "INSERT INTO " + tn + " VALUES (?)");
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->kind, fbw::StatementKind::Insert);
  auto n = fbw::execute_statement(c, t, *ins, {int64_t(1)});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1u);
  // Makes row 1 permanent but keeps the transaction's handle in use, so the rollback below takes
  // back only row 2 and the select finds a single 1.
  ASSERT_TRUE(fbw::transaction_op(c, t, fbw::TransactionEnd::CommitRetaining));
  ASSERT_TRUE(fbw::execute_statement(c, t, *ins, {int64_t(2)}));  // still usable after retaining
  ASSERT_TRUE(fbw::transaction_op(c, t, fbw::TransactionEnd::Rollback));
  (void)fbw::free_statement(c, ins->handle, fbw::FreeOption::Drop);
  auto rows = ses->run("SELECT I FROM " + tn);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<int64_t>(rows[0][0].value), 1);
  // Consistency, read-only, no wait: a write is refused.
  fbw::TransactionOptions ro;
  ro.isolation = fbw::TransactionOptions::Isolation::Consistency;
  ro.access = fbw::TransactionOptions::Access::Read;
  ro.lock = fbw::TransactionOptions::LockResolution::NoWait;
  auto rt = fbw::start_transaction(c, ro);
  ASSERT_TRUE(rt);
  // Preparing an UPDATE is allowed even in a read-only transaction; the refusal comes when it is
  // executed.
  auto upd = fbw::prepare_statement(c, *rt, "UPDATE " + tn + " SET I = 3");
  ASSERT_TRUE(upd);
  auto refused = fbw::execute_statement(c, *rt, *upd, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, fbw::FirebirdError::Kind::Sql);
  (void)fbw::free_statement(c, upd->handle, fbw::FreeOption::Drop);
  ASSERT_TRUE(fbw::transaction_op(c, *rt, fbw::TransactionEnd::Rollback));
  ses->run("DROP TABLE " + tn);
}

TEST(FirebirdWire, ServerErrorsRenderTheirMessagesAndKeepTheConnectionInStep) {
  FB_SERVER(s, "DV_FIREBIRD_PORT", "DV_FIREBIRD_DATABASE");
  auto ses = main_session(s);
  ASSERT_TRUE(ses);
  auto& c = ses->client;
  uint32_t t = ses->begin();
  // Positions count from 1: "SELECT * FROM " is 14 characters long, so the unknown table is at
  // column 15, and after "SELECT " the unknown column is at 8.
  struct Case {
    const char* sql;
    int32_t code;
    const char* text;
  } cases[] = {
      {"SELECT * FROM NO_SUCH_TABLE", -204,
       "Dynamic SQL Error\nSQL error code = -204\nTable unknown\nNO_SUCH_TABLE\nAt line 1, column 15"},
      {"SELEC 1 FROM RDB$DATABASE", -104,
       "Dynamic SQL Error\nSQL error code = -104\nToken unknown - line 1, column 1\nSELEC"},
      {"SELECT NO_SUCH_COLUMN FROM RDB$DATABASE", -206,
       "Dynamic SQL Error\nSQL error code = -206\nColumn unknown\nNO_SUCH_COLUMN\nAt line 1, column 8"},
  };
  // All cases share one transaction, which a failed prepare does not end; each is followed by a
  // good statement on the same connection.
  for (const Case& k : cases) {
    auto st = fbw::prepare_statement(c, t, k.sql);
    ASSERT_FALSE(st) << k.sql;
    EXPECT_EQ(st.error().kind, fbw::FirebirdError::Kind::Sql);
    EXPECT_EQ(st.error().sql_code, k.code);
    EXPECT_EQ(st.error().message, k.text);
    // The failed statement was dropped and no reply is left over.
    auto ok = fbw::prepare_statement(c, t, "SELECT 1 FROM RDB$DATABASE");
    ASSERT_TRUE(ok) << ok.error().text();
    ASSERT_TRUE(fbw::free_statement(c, ok->handle, fbw::FreeOption::Drop));
  }
  ses->commit(t);

  const std::string tn = table_name("DV_PK");
  // The constraint is named after the table, as its name is unique in the whole database and
  // appears in the error text below.
  ses->run("RECREATE TABLE " + tn + " (I INTEGER CONSTRAINT PK_" + tn + " PRIMARY KEY)");
  ses->run("INSERT INTO " + tn + " VALUES (1)");
  t = ses->begin();
  auto ins = fbw::prepare_statement(c, t, "INSERT INTO " + tn + " VALUES (1)");
  ASSERT_TRUE(ins);
  auto dup = fbw::execute_statement(c, t, *ins, {});
  ASSERT_FALSE(dup);
  // Only the first line is compared, since the server may add further lines about the key.
  EXPECT_EQ(dup.error().message.substr(0, dup.error().message.find('\n')),
            "violation of PRIMARY or UNIQUE KEY constraint 'PK_" + tn + "' on table '" + tn + "'");
  (void)fbw::free_statement(c, ins->handle, fbw::FreeOption::Drop);
  ASSERT_TRUE(fbw::transaction_op(c, t, fbw::TransactionEnd::Rollback));
  ses->run("DROP TABLE " + tn);

  // A DDL code that Firebird 3's own list of status codes lacks still has its text.
  t = ses->begin();
  auto grant = fbw::prepare_statement(c, t, "GRANT SELECT ON NO_SUCH_TABLE TO PUBLIC");
  ASSERT_TRUE(grant) << grant.error().text();
  // The prepare above succeeds although the table does not exist; the server notices only on
  // execution.
  auto refused = fbw::execute_statement(c, t, *grant, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "unsuccessful metadata update\nGRANT failed\nTable NO_SUCH_TABLE does not exist");
  (void)fbw::free_statement(c, grant->handle, fbw::FreeOption::Drop);
  ASSERT_TRUE(fbw::transaction_op(c, t, fbw::TransactionEnd::Rollback));
}

TEST(FirebirdWire, WrongPasswordAndUnreachableServerFail) {
  FB_SERVER(s, "DV_FIREBIRD_PORT", "DV_FIREBIRD_DATABASE");
  auto bad = attach(s, s.user, s.password + "x");
  ASSERT_FALSE(bad);
  // A login refused by the server counts as an SQL error, with the server's text; the closed port
  // below never reaches a server and gives an io error.
  EXPECT_EQ(bad.error().kind, fbw::FirebirdError::Kind::Sql);
  EXPECT_EQ(bad.error().message,
            "Your user name and password are not defined. Ask your database administrator to set up a "
            "Firebird login.");
  Server dead = s;
  dead.port = "1";
  auto refused = attach(dead, s.user, s.password);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "io error: Connection refused");
  Server nodb = s;
  nodb.database = s.database + ".missing";
  auto missing = attach(nodb, s.user, s.password);
  ASSERT_FALSE(missing);
  // Only the kind is checked: the server answered and refused, so this is not an io error although
  // no database was opened.
  EXPECT_EQ(missing.error().kind, fbw::FirebirdError::Kind::Sql);
}

TEST(FirebirdWire, TeardownRollsBackTheOpenTransactionAndDetaches) {
  FB_SERVER(s, "DV_FIREBIRD_PORT", "DV_FIREBIRD_DATABASE");
  const std::string tn = table_name("DV_DROP");
  {
    // This session is gone at the end of the block, so the table is committed and its maker
    // detached before the client under test attaches.
    auto ses = main_session(s);
    ASSERT_TRUE(ses);
    ses->run("RECREATE TABLE " + tn + " (I INTEGER)");
  }
  // A bare client and not a Session, because the teardown is called by hand below and with handles
  // that a Session would not pass.
  auto c = attach(s, s.user, s.password);
  ASSERT_TRUE(c);
  auto t = fbw::start_transaction(*c);
  ASSERT_TRUE(t);
  auto ins = fbw::prepare_statement(*c, *t, "INSERT INTO " + tn + " VALUES (1)");
  ASSERT_TRUE(ins);
  ASSERT_TRUE(fbw::execute_statement(*c, *t, *ins, {}));
  auto sel = fbw::prepare_statement(*c, *t, "SELECT I FROM " + tn);
  ASSERT_TRUE(sel);
  // Gets two statements that were never freed and a transaction with an uncommitted row, all of
  // which it has to close before detaching.
  fbw::detach_on_drop(*c, {ins->handle, sel->handle}, *t);
  // The client object stays but its connection is gone, so the next call has to answer with an
  // error and not reach through a null pointer.
  EXPECT_FALSE(c->connection);
  EXPECT_EQ(fbw::start_transaction(*c).error().message, fbw::kNotConnected);

  auto ses = main_session(s);
  ASSERT_TRUE(ses);
  // A new attachment finds no row, so the insert was rolled back; the DROP below also needs the
  // old attachment to hold nothing on the table.
  EXPECT_TRUE(ses->run("SELECT I FROM " + tn).empty());
  ses->run("DROP TABLE " + tn);
}
