/*
 * Checks how the engine runs statements: how wire values become cells, which parts of a reply are
 * kept, and which requests are sent around a statement. Each test scripts the peer's replies and
 * then reads either the returned result or the peer's record of requests, often both. A statement
 * run through the engine travels as an sp_executesql RPC, while a switch of database goes ahead of
 * it as a plain batch. Tests that look at one call at a time clear the record first, because it
 * grows across calls on the same session.
 */
#include "peers/mssql/mssql_fixture.h"

namespace dv::test::tds {
namespace {

using dv::db::CellValue;
using dv::db::DbErrorKind;

// Two's-complement-free 38-digit magnitude: 10^38 - 1.
unsigned __int128 nines38() {
  // The value needs more than 64 bits but fits: 2^128 is about 3.4 × 10^38, so the last
  // multiplication does not overflow.
  unsigned __int128 v = 0;
  for (int i = 0; i < 38; ++i) v = v * 10 + 9;
  return v;
}

// All the cases travel as the columns of a single row. A value decoded with the wrong length
// therefore shifts those after it, and the first failing column is the one to look at.
TEST_F(MssqlPeerTest, ValuesOfEveryTypeConvertToCells) {
  struct Case {
    Column column;
    Bytes value;
    std::string data_type;
    CellValue cell;
  };
  // The first three groups of a GUID are little-endian on the wire: 33 22 11 00 reads 00112233,
  // then 55 44 reads 4455 and 77 66 reads 6677. The last eight bytes keep their order.
  const Bytes guid_wire = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                           0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  // The numbers sit at the edges of their types. 9007199254740993 is 2^53 + 1, which a double
  // would round. Money counts ten-thousandths, so 123456 is 12.3456. Decimals become text to keep
  // all 38 digits: 5 at scale 2 is padded to "0.05", and scale 0 still gets ".0".
  const std::vector<Case> cases = {
      {intn("i4", 4), int_v(4, -7), "Int4", CellValue(std::int64_t{-7})},
      {intn("i8", 8), int_v(8, 9007199254740993), "Int8", CellValue(std::int64_t{9007199254740993})},
      {intn("i1", 1), int_v(1, 255), "Int1", CellValue(std::int64_t{255})},
      {intn("null", 4), null_n(), "Int4", CellValue()},
      {bitn("b"), bit_v(true), "Bitn", CellValue(true)},
      {fltn("r", 4), flt_v(4, 1.5), "Float4", CellValue(1.5)},
      {fltn("f", 8), flt_v(8, -2.25), "Float8", CellValue(-2.25)},
      {moneyn("m", 8), money_v(8, 123456), "Money", CellValue(12.3456)},
      {moneyn("sm", 4), money_v(4, -50000), "Money", CellValue(-5.0)},
      {decimaln("d", 5, 2), decimal_v(5, true, 310), "Decimaln", CellValue(std::string("-3.10"))},
      {decimaln("d0", 5, 0), decimal_v(5, false, 7), "Decimaln", CellValue(std::string("7.0"))},
      {decimaln("small", 5, 2), decimal_v(5, true, 5), "Decimaln", CellValue(std::string("-0.05"))},
      {decimaln("d38", 38, 0), decimal_v(17, false, nines38()), "Decimaln",
       CellValue(std::string(38, '9') + ".0")},
      {decimaln("d38s", 38, 10), decimal_v(17, true, nines38()), "Decimaln",
       CellValue("-" + std::string(28, '9') + "." + std::string(10, '9'))},
      {guid("g"), guid_v(guid_wire), "Guid", CellValue(std::string("00112233-4455-6677-8899-aabbccddeeff"))},
      {daten("dt"), date_v(0), "Daten", CellValue(std::string("0001-01-01"))},
      {timen("t", 7), time_v(7, 3723 * 10000000ULL + 1234567), "Timen", CellValue(std::string("01:02:03.123456700"))},
      // 2024-01-02 is day 738886 after 0001-01-01.
      {datetime2n("dt2", 7), datetime2_v(7, (3 * 3600 + 4 * 60 + 5) * 10000000ULL + 1234567, 738886), "Datetime2",
       CellValue(std::string("2024-01-02 03:04:05.123456700"))},
      {datetime2n("dt0", 0), datetime2_v(0, 3 * 3600 + 4 * 60 + 5, 738886), "Datetime2",
       CellValue(std::string("2024-01-02 03:04:05"))},
      // 01:04:05.5 UTC at +02:00 is 03:04:05.5 local.
      {datetimeoffsetn("dto", 1), datetimeoffset_v(1, (1 * 3600 + 4 * 60 + 5) * 10ULL + 5, 738886, 120),
       "DatetimeOffsetn", CellValue(std::string("2024-01-02 03:04:05.500+02:00"))},
      // One 1/300 s tick after midnight, 1900-01-01.
      {datetimen("dtm", 8), datetime_v(0, 1), "Datetimen", CellValue(std::string("1900-01-01 00:00:00.003333333"))},
      {nvarchar("nv"), nvarchar_v("çğü ş"), "NVarchar", CellValue(std::string("çğü ş"))},
      {nvarchar("empty"), nvarchar_v(""), "NVarchar", CellValue(std::string())},
      {nvarchar("nvmax", 0xFFFF), plp_nvarchar_v(std::string(5000, 'x') + "ı"), "NVarchar",
       CellValue(std::string(5000, 'x') + "ı")},
      {nvarchar("nvnull"), null_short(), "NVarchar", CellValue()},
      {varchar("v"), varchar_v("abc"), "BigVarChar", CellValue(std::string("abc"))},
      {varbinary("vb"), varbinary_v({0, 1, 0xFF}), "BigVarBin", CellValue(dv::db::Bytes{0, 1, 0xFF})},
      {xml("x"), plp_nvarchar_v("<a>ö</a>"), "Xml", CellValue(std::string("<a>ö</a>"))},
  };
  std::vector<Column> cols;
  std::vector<Bytes> row;
  for (const Case& c : cases) {
    cols.push_back(c.column);
    row.push_back(c.value);
  }
  // The same reply serves both the query and its JSON form below, so the two are compared on
  // identical bytes.
  auto h = open([&](const Request&) {
    Reply r;
    r.columns(cols).row(row).done_in_proc(1);
    return end_proc(r);
  });
  auto q = engine.run_query(h, "SELECT everything", std::nullopt);
  ASSERT_TRUE(q) << q.error().message();
  ASSERT_EQ(q->columns.size(), cases.size());
  ASSERT_EQ(q->rows.size(), 1u);
  EXPECT_EQ(q->affected_rows, 1u);
  // For the times, the wire integer counts units of the column's scale: 3723 seconds and 1234567
  // at scale 7 give 01:02:03.123456700, the fraction filled up to nine digits. One datetime tick
  // is 1/300 s, hence .003333333. A zero fraction is left out, as in the scale 0 case.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(q->columns[i].name, cases[i].column.name);
    EXPECT_EQ(q->columns[i].data_type, cases[i].data_type) << cases[i].column.name;
    EXPECT_EQ(q->rows[0][i], cases[i].cell) << cases[i].column.name;
  }
  auto reqs = peer.requests();
  // With no database given there is no USE, so the statement is the sole request.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_TRUE(reqs[0].rpc);
  EXPECT_EQ(reqs[0].proc, "sp_executesql");
  ASSERT_EQ(reqs[0].params.size(), 2u);
  EXPECT_EQ(reqs[0].params[0].text, "SELECT everything");
  // The declaration list is sent even though it is empty, since the statement has no parameters.
  EXPECT_EQ(reqs[0].params[1].text, "");

  // The streamed reply text holds the same cells.
  auto json = engine.run_query_json(h, "SELECT everything", std::nullopt);
  ASSERT_TRUE(json) << json.error().message();
  EXPECT_NE(json->find("\"00112233-4455-6677-8899-aabbccddeeff\""), std::string::npos);
  EXPECT_NE(json->find("\"2024-01-02 03:04:05.500+02:00\""), std::string::npos);
}

TEST_F(MssqlPeerTest, OnlyTheFirstResultSetIsKeptAndALaterErrorFailsTheQuery) {
  auto h = open([](const Request& q) {
    Reply r;
    if (q.sql == "two sets") {
      r.done_in_proc(0);  // a DECLARE before the first set
      // The first set is the first with columns, not the first count in the reply. The second set
      // has to be read past but must not add its rows or columns.
      r.columns({intn("a", 4)}).row({int_v(4, 1)}).done_in_proc(1);
      r.columns({intn("b", 4)}).row({int_v(4, 2)}).row({int_v(4, 3)}).done_in_proc(2);
    } else if (q.sql == "fails later") {
      r.columns({intn("a", 4)}).row({int_v(4, 1)}).done_in_proc(1);
      // The error follows a complete set, so the engine has to read to the end of the reply before
      // it can call the query a success.
      r.error(8134, "Divide by zero error encountered.").done_in_proc(0);
    } else if (q.sql == "no rows") {
      // The columns are described although no row follows, and both result forms must still show
      // them.
      r.columns({intn("a", 4), nvarchar("b")}).done_in_proc(0);
    } else {
      r.done_in_proc(3);  // an UPDATE
    }
    return end_proc(r);
  });
  auto two = engine.run_query(h, "two sets", std::nullopt);
  ASSERT_TRUE(two) << two.error().message();
  ASSERT_EQ(two->columns.size(), 1u);
  EXPECT_EQ(two->columns[0].name, "a");
  ASSERT_EQ(two->rows.size(), 1u);
  EXPECT_EQ(two->rows[0][0], CellValue(std::int64_t{1}));

  auto failed = engine.run_query(h, "fails later", std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), DbErrorKind::Query);
  // The whole text is compared, including the double blank after `executing`.
  EXPECT_EQ(failed.error().detail(),
            "Token error: 'Divide by zero error encountered.' on server peer executing  on line 1 (code: 8134, "
            "state: 1, class: 16)");

  auto empty = engine.run_query(h, "no rows", std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->columns.size(), 2u);
  EXPECT_TRUE(empty->rows.empty());
  auto empty_json = engine.run_query_json(h, "no rows", std::nullopt);
  ASSERT_TRUE(empty_json);
  EXPECT_NE(empty_json->find("\"b\""), std::string::npos) << *empty_json;

  auto update = engine.run_query(h, "UPDATE t SET a = 1", std::nullopt);
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->columns.empty());
  // The reply counts 3 rows, yet run_query reports 0 for a statement without a result set. The
  // counts of such statements come from execute.
  EXPECT_EQ(update->affected_rows, 0u);

  // The session stays usable after the failure.
  EXPECT_TRUE(engine.ping(h));
}

TEST_F(MssqlPeerTest, TheDatabaseSwitchIsABracketedUseBatch) {
  auto h = open([](const Request& q) {
    // A USE is answered as a plain batch, so its reply ends without the procedure ending used for
    // RPCs.
    if (q.sql == "USE [ master ]") return Reply().error(911, "Database ' master ' does not exist.").done(0);
    Reply r;
    return end_proc(r.done_in_proc(0));
  });
  // The second value is the expected USE, or none. A name made of blanks counts as no database,
  // and a bracket within a name is doubled.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {std::string("   "), std::nullopt}, {std::string("a]b"), "USE [a]]b]"}};
  for (const auto& [db, use] : cases) {
    peer.clear_requests();
    ASSERT_TRUE(engine.run_query(h, "SELECT 1", db));
    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), use ? 2u : 1u);
    if (use) {
      EXPECT_FALSE(reqs[0].rpc);
      EXPECT_EQ(reqs[0].sql, *use);
    }
  }
  // Blanks around a real name are kept and not trimmed, so the server is asked for ` master ` and
  // refuses it. The refusal comes back as the query's error.
  auto refused = engine.run_query(h, "SELECT 1", std::string(" master "));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), DbErrorKind::Query);
  EXPECT_NE(refused.error().detail().find("does not exist"), std::string::npos);
}

TEST_F(MssqlPeerTest, ExecuteSumsTheCountsOfTheResponse) {
  auto h = open([](const Request& q) {
    Reply r;
    // Two counts of 1 add up to 2. The select sends one row but a count of 5, which shows that the
    // total comes from the reply's counts and not from the rows received.
    if (q.sql == "two inserts") r.done_in_proc(1).done_in_proc(1);
    else if (q.sql == "select five") r.columns({intn("a", 4)}).row({int_v(4, 1)}).done_in_proc(5);
    else r.done_in_proc(3);
    return end_proc(r);
  });
  const std::pair<const char*, std::uint64_t> cases[] = {{"UPDATE t SET a = 1", 3}, {"two inserts", 2}, {"select five", 5}};
  for (const auto& [sql, count] : cases) {
    auto r = engine.execute(h, sql, std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->affected_rows, count) << sql;
    // No generated id is reported for any of these statements, so the field is absent and not 0.
    EXPECT_FALSE(r->last_insert_id);
  }
}

// The second of three statements fails, and in both modes the third is not sent.
TEST_F(MssqlPeerTest, ABatchThatFailsHalfWayRollsBackWhenAskedTo) {
  auto h = open([](const Request& q) {
    Reply r;
    if (q.sql == "second") r.error(547, "The INSERT statement conflicted with the FOREIGN KEY constraint.");
    r.done_in_proc(q.sql == "first" ? 1 : 0);
    return end_proc(r);
  });
  for (bool in_transaction : {true, false}) {
    peer.clear_requests();
    auto r = engine.execute_batch(h, {"first", "second", "third"}, std::nullopt, in_transaction);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().detail().find("FOREIGN KEY"), std::string::npos);
    std::vector<std::string> sent;
    for (const Request& q : peer.requests()) sent.push_back(q.sql);
    // Without a transaction `first` stays applied, as nothing undoes it. The rollback asks
    // @@TRANCOUNT because the server may already have ended the transaction on the error, and a
    // ROLLBACK with none open is an error itself.
    const std::vector<std::string> expected =
        in_transaction ? std::vector<std::string>{"BEGIN TRANSACTION", "first", "second",
                                                  "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"}
                       : std::vector<std::string>{"first", "second"};
    EXPECT_EQ(sent, expected);
  }
  peer.clear_requests();
  auto ok = engine.execute_batch(h, {"CREATE TABLE t (a int)", "first"}, std::nullopt, true);
  ASSERT_TRUE(ok) << ok.error().message();
  // The list has one entry for each statement passed in; BEGIN and COMMIT add none. A CREATE TABLE
  // counts 0 rows.
  EXPECT_EQ(*ok, (std::vector<dv::db::ExecResult>{{0, std::nullopt}, {1, std::nullopt}}));
  EXPECT_EQ(peer.requests().back().sql, "COMMIT TRANSACTION");
  peer.clear_requests();
  // An empty batch outside a transaction succeeds without any traffic.
  auto none = engine.execute_batch(h, {}, std::nullopt, false);
  ASSERT_TRUE(none);
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(MssqlPeerTest, ARefusedCommitRollsTheTransactionBack) {
  auto h = open([](const Request& q) {
    Reply r;
    if (q.sql == "COMMIT TRANSACTION") r.error(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN.");
    return end_proc(r.done_in_proc(0));
  });
  // The statement itself succeeds and the COMMIT is refused. The call must fail and still end the
  // transaction, or the session could carry it into later work.
  auto r = engine.execute_batch(h, {"first"}, std::nullopt, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(peer.requests().back().sql, "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
}

// A text goes as UTF-16 whatever its length: sent as bytes, a server reads
// them in its collation's code page ("é" stored as "Ã©").
TEST_F(MssqlPeerTest, TextParametersTravelAsUnicodeAtEveryLength) {
  auto h = open([](const Request& q) { return q.rpc ? changed(1) : Reply().done(0); });
  struct Case {
    std::string value;
    std::string declared;
  };
  // This text is 2001 characters but 4002 UTF-8 bytes. It is declared as max although it would fit
  // nvarchar(4000), so the width follows the byte count; 4000 plain letters still take the shorter
  // type.
  std::string e2001;
  for (int i = 0; i < 2001; ++i) e2001 += "é";
  const Case cases[] = {
      {"şeker é", "@P1 nvarchar(4000)"},
      {std::string(4000, 'a'), "@P1 nvarchar(4000)"},
      {e2001, "@P1 nvarchar(max)"},
      {std::string(9000, 'b') + "ı", "@P1 nvarchar(max)"},
  };
  for (const Case& c : cases) {
    peer.clear_requests();
    const dv::db::DataChange insert{"insert", {}, {{"Name", CellValue(c.value)}}};
    auto n = engine.apply_data_changes(h, "Sales", "Orders", {insert});
    ASSERT_TRUE(n) << n.error().message();
    const auto reqs = peer.requests();
    // The insert is the middle one of three requests, and its parameters are the statement, the
    // declaration and the value.
    ASSERT_EQ(reqs.size(), 3u);
    const Request& q = reqs[1];
    ASSERT_EQ(q.params.size(), 3u);
    EXPECT_EQ(q.params[1].text, c.declared);
    const Param& p = q.params[2];
    // 0xE7 is the type byte of nvarchar in TDS. A varchar type here would let the server convert
    // the value even with the right declaration.
    EXPECT_EQ(int(p.type), 0xE7) << "nvarchar, as declared";
    // "é" has to travel as E9 00, its UTF-16 form, and not as the UTF-8 bytes C3 A9.
    EXPECT_EQ(p.bytes, utf8_to_utf16le(c.value)) << c.value.size() << " bytes";
  }
}

TEST_F(MssqlPeerTest, ADroppedConnectionFailsTheOperationAndPing) {
  // The peer hangs up on each request, so the ping after the failed query must report a dead
  // session and not an old success.
  auto h = open([](const Request&) { return Reply().drop(); });
  auto q = engine.run_query(h, "SELECT 1", std::nullopt);
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().kind(), DbErrorKind::Query);
  EXPECT_FALSE(engine.ping(h));
}

}  // namespace
}  // namespace dv::test::tds
