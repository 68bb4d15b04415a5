/*
 * Checks how pages, row counts and edits of a table become SQL Server statements, and how the
 * replies become results or errors. A test gives open() a script that plays the server, calls the
 * engine, and compares the result, the statements the peer recorded, or both. Several scripts
 * capture a local variable by reference, so assigning it changes the next reply on the same
 * connection. Loops that compare whole statement lists call clear_requests() before each case, so
 * that an earlier case's statements do not count.
 */
#include "peers/mssql/mssql_fixture.h"
#include "support/altered_table.h"
#include "support/page_text.h"

namespace dv::test::tds {
namespace {

using dv::db::CellValue;
using dv::db::ColumnValue;
using dv::db::DataChange;
using dv::db::DbError;

// The peer returns the same two rows whatever it is asked, so the cases differ only in the
// statement they must produce.
TEST_F(MssqlPeerTest, APageIsOneOffsetFetchStatementAndAnEmptyPageNone) {
  auto h = open([](const Request&) {
    return result_set({intn("id", 4)}, {{int_v(4, 201)}, {int_v(4, 202)}});
  });
  struct Case {
    dv::db::TableDataQuery query;
    std::string sql;
  };
  // OFFSET needs an ORDER BY, so a missing or blank order becomes (SELECT NULL). A blank database
  // or filter counts as absent, a ] in a name is doubled, and "hr.staff" stays one name under dbo.
  // The line break after the caller's filter or order ends a trailing -- comment there, which
  // would otherwise swallow the OFFSET clause.
  const Case cases[] = {
      {{"Sales", "Orders", 100, 200, "Total > 5", std::nullopt},
       "SELECT * FROM [Sales].[dbo].[Orders] WHERE Total > 5\n ORDER BY (SELECT NULL) OFFSET 200 ROWS FETCH NEXT 100 "
       "ROWS ONLY"},
      {{" ", "a]b", 10, 0, "  ", "id DESC"}, "SELECT * FROM [dbo].[a]]b] ORDER BY id DESC\n OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY"},
      {{"Sales", "hr.staff", 1, 5, std::nullopt, " "},
       "SELECT * FROM [Sales].[dbo].[hr.staff] ORDER BY (SELECT NULL) OFFSET 5 ROWS FETCH NEXT 1 ROWS ONLY"},
  };
  for (const Case& c : cases) {
    peer.clear_requests();
    auto page = engine.get_table_data(h, c.query);
    ASSERT_TRUE(page) << page.error().message();
    // For a page, affected_rows is the number of rows returned.
    EXPECT_EQ(page->affected_rows, 2u);
    EXPECT_EQ(page->rows.size(), 2u);
    EXPECT_EQ(page->columns.at(0).name, "id");
    EXPECT_EQ(texts(peer.requests()), std::vector<std::string>{c.sql});
  }
  // The server refuses FETCH NEXT 0 ROWS: nothing is sent.
  peer.clear_requests();
  auto empty = engine.get_table_data(h, {"Sales", "Orders", 0, 40, std::nullopt, std::nullopt});
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->rows.empty());
  EXPECT_EQ(empty->affected_rows, 0u);
  EXPECT_TRUE(peer.requests().empty());
}

// The page's text written as the rows arrive is the text of the page read
// as cells, for every kind of cell, an empty result set and a failure alike.
TEST_F(MssqlPeerTest, APageStreamsTheTextOfItsCells) {
  // Each cell below must be encoded as its column is declared: big, declared with 0xFFFF, takes
  // plp_nvarchar_v, while note takes plain nvarchar_v.
  const std::vector<Column> cols = {intn("id", 4),         fltn("f", 8),         decimaln("m", 12, 3),
                                    bitn("ok"),            daten("d"),           datetime2n("t", 3),
                                    timen("tm", 7),        nvarchar("note"),     varbinary("data"),
                                    nvarchar("big", 0xFFFF), guid("g")};
  std::vector<std::vector<Bytes>> rows;
  for (int n = 1; n <= 40; ++n) {
    // Every fifth row, eight of the forty, has NULL in ok and note.
    const bool gap = n % 5 == 0;
    // The values probe formatting: n / 7.0 is whole at n = 7 and a long fraction at n = 1, the
    // decimal for n = 1 has the digits 1007 at scale 3, and note holds a quote, a backslash and a
    // line break. The datetime2 count is in milliseconds and must stay under a day's 86,400,000;
    // at n = 40 it is 49,382,680.
    rows.push_back({int_v(4, n), flt_v(8, n / 7.0), decimal_v(9, n % 2 == 1, 1000u * static_cast<unsigned>(n) + 7),
                    gap ? null_n() : bit_v(n % 2 == 0), date_v(738000 + n), datetime2_v(3, 1234567u * n, 738000 + n),
                    time_v(7, 36000000000ull + static_cast<unsigned>(n)),
                    gap ? null_short() : nvarchar_v("ç\"\\\n" + std::to_string(n)),
                    varbinary_v({0x00, 0xFF, static_cast<std::uint8_t>(n)}), plp_nvarchar_v(std::string(n * 50, 'x')),
                    guid_v({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, static_cast<std::uint8_t>(n)})});
  }
  Reply answer = result_set(cols, rows);
  // The script reads answer at each request, so the assignments below change the reply without a
  // new connection.
  auto h = open([&](const Request&) { return answer; });
  const dv::db::TableDataQuery page{"Sales", "Orders", 100, 0, std::nullopt, std::nullopt};
  dv::test::expect_streamed_page_alike(engine, h, page);
  answer = result_set(cols, {});
  dv::test::expect_streamed_page_alike(engine, h, page);
  answer = Reply();
  answer.error(207, "Invalid column name 'nosuch'.").done_in_proc(0);
  end_proc(answer);
  dv::test::expect_streamed_page_alike(engine, h, page);
  // With a limit of 0 no statement goes out, so the failing answer still in place must not show.
  dv::test::expect_streamed_page_alike(engine, h, {"Sales", "Orders", 0, 40, std::nullopt, std::nullopt});
}

TEST_F(MssqlPeerTest, ACountIsTheFirstIntegerCellOrZero) {
  Reply answer;
  auto h = open([&](const Request&) { return answer; });
  struct Case {
    Reply reply;
    std::uint64_t count;
  };
  // The result is unsigned, so -3 must become 0 and not wrap to a huge number. The text "42" is
  // not parsed, and a result set without rows also counts as 0.
  const Case cases[] = {
      {result_set({intn("", 4)}, {{int_v(4, 42)}}), 42},
      {result_set({intn("", 8)}, {{int_v(8, -3)}}), 0},
      {result_set({nvarchar("")}, {{nvarchar_v("42")}}), 0},
      {result_set({intn("", 4)}, {}), 0},
  };
  for (const Case& c : cases) {
    answer = c.reply;
    auto n = engine.count_table_rows(h, "Sales", "Orders", std::string("Total > 5"));
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ(*n, c.count);
  }
  // Only the last request is looked at. The caller's filter is again followed by a line break.
  EXPECT_EQ(peer.requests().back().sql, "SELECT COUNT(*) FROM [Sales].[dbo].[Orders] WHERE Total > 5\n");
}

// A default CellValue stands for NULL, as the statements expected below show.
ColumnValue cv(const char* column, CellValue v) { return {column, std::move(v)}; }

TEST_F(MssqlPeerTest, EditsRunInOneTransactionWithNumberedParameters) {
  auto h = open([](const Request& q) { return q.rpc ? changed(1) : Reply().done(0); });
  // Each change is its kind, its key and its values. The cases put NULL in first and last place
  // among the values and once in a key, to test numbering and matching.
  const std::vector<DataChange> changes = {
      {"insert", {}, {cv("Name", CellValue(std::string("abc"))), cv("Qty", CellValue(std::int64_t{7})), cv("Note", CellValue())}},
      {"update", {cv("Id", CellValue(std::int64_t{7}))}, {cv("Qty", CellValue(std::int64_t{9})), cv("Note", CellValue())}},
      {"delete", {cv("Id", CellValue(std::int64_t{7})), cv("Code", CellValue())}, {}},
      {"insert", {}, {cv("Note", CellValue()), cv("Flag", CellValue(true))}},
  };
  auto total = engine.apply_data_changes(h, "Sales", "Orders", changes);
  ASSERT_TRUE(total) << total.error().message();
  EXPECT_EQ(*total, 4u);
  const auto reqs = peer.requests();
  // A NULL is written in place and takes no number. An UPDATE numbers its SET values before its
  // key, so Qty is @P1 and Id is @P2. A NULL in a key becomes IS NULL, because = NULL matches no
  // row under SQL Server's usual settings.
  EXPECT_EQ(texts(reqs), (std::vector<std::string>{
                             "BEGIN TRANSACTION",
                             "INSERT INTO [Sales].[dbo].[Orders] ([Name], [Qty], [Note]) VALUES (@P1, @P2, NULL)",
                             "UPDATE [Sales].[dbo].[Orders] SET [Qty] = @P1, [Note] = NULL WHERE [Id] = @P2",
                             "DELETE FROM [Sales].[dbo].[Orders] WHERE [Id] = @P1 AND [Code] IS NULL",
                             "INSERT INTO [Sales].[dbo].[Orders] ([Note], [Flag]) VALUES (NULL, @P1)",
                             "COMMIT TRANSACTION",
                         }));
  // BEGIN and COMMIT go as plain batches; the changes between them carry parameters and go as
  // calls.
  EXPECT_FALSE(reqs.front().rpc);
  EXPECT_FALSE(reqs.back().rpc);
  struct Bound {
    std::size_t request;
    std::string declared;
    std::vector<std::string> values;
  };
  // The index counts from BEGIN TRANSACTION at 0, so request 1 is the first INSERT.
  const Bound bound[] = {{1, "@P1 nvarchar(4000),@P2 bigint", {"abc", "7"}},
                         {2, "@P1 bigint,@P2 bigint", {"9", "7"}},
                         {3, "@P1 bigint", {"7"}},
                         {4, "@P1 bit", {"1"}}};
  for (const Bound& b : bound) {
    const Request& q = reqs[b.request];
    // The statement and its declarations come before the values. This is an assert because the
    // lines below index into params.
    ASSERT_EQ(q.params.size(), 2 + b.values.size()) << q.sql;
    EXPECT_EQ(q.params[1].text, b.declared);
    for (std::size_t i = 0; i < b.values.size(); ++i) {
      EXPECT_EQ(q.params[2 + i].name, "@P" + std::to_string(i + 1));
      EXPECT_EQ(q.params[2 + i].text, b.values[i]) << q.sql;
    }
  }

  peer.clear_requests();
  auto none = engine.apply_data_changes(h, "Sales", "Orders", {});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  // An empty list still opens and commits a transaction.
  EXPECT_EQ(texts(peer.requests()), (std::vector<std::string>{"BEGIN TRANSACTION", "COMMIT TRANSACTION"}));
}

TEST_F(MssqlPeerTest, AFailedChangeRollsTheWholeCallBack) {
  auto h = open([](const Request& q) {
    if (!q.rpc) return Reply().done(0);
    // One change must affect exactly one row, so a count of 3 makes the engine give up even though
    // the server reported no error.
    if (q.sql.rfind("UPDATE", 0) == 0) return changed(3);  // a key matching three rows
    if (q.sql.rfind("DELETE", 0) == 0) {
      Reply r;
      r.error(547, "The DELETE statement conflicted with the REFERENCE constraint.").done_in_proc(0);
      return end_proc(r);
    }
    return changed(1);
  });
  const DataChange insert{"insert", {}, {cv("Name", CellValue(std::string("a")))}};
  const DataChange update{"update", {cv("Name", CellValue(std::string("dup")))}, {cv("Qty", CellValue(std::int64_t{1}))}};
  const DataChange del{"delete", {cv("Id", CellValue(std::int64_t{1}))}, {}};
  struct Case {
    std::vector<DataChange> changes;
    std::string error;
    std::size_t statements;  // sent before the rollback
  };
  // Changes are checked one by one as their turn comes, so those before the bad one have already
  // been sent. In the first case the INSERT and the UPDATE go out, the third change never does,
  // and the message counts from 1. Kinds are matched exactly: neither "Insert" nor "delete "
  // passes. An UPDATE or DELETE without a key is refused before it is sent, as it would reach the
  // whole table.
  const Case cases[] = {
      {{insert, update, insert},
       "2. değişiklik (update) tek bir satır yerine 3 satırı etkiliyor; anahtar satırı tek başına belirlemiyor, "
       "hiçbir değişiklik uygulanmadı",
       2},
      {{insert, {"Insert", {}, {cv("Name", CellValue())}}},
       "Geçersiz değişiklik türü: \"Insert\" (update|insert|delete olmalı)", 1},
      {{insert, {"delete ", {cv("Id", CellValue(std::int64_t{1}))}, {}}},
       "Geçersiz değişiklik türü: \"delete \" (update|insert|delete olmalı)", 1},
      {{{"update", {}, {cv("Qty", CellValue(std::int64_t{1}))}}}, "UPDATE için WHERE eşleşmesi (key) gerekli", 0},
      {{{"delete", {}, {}}}, "DELETE için WHERE eşleşmesi (key) gerekli", 0},
      {{{"insert", {}, {}}}, "INSERT için en az bir kolon değeri gerekli", 0},
      {{insert, del, insert},
       "Token error: 'The DELETE statement conflicted with the REFERENCE constraint.' on server peer executing  on "
       "line 1 (code: 547, state: 1, class: 16)",
       2},
  };
  for (const Case& c : cases) {
    peer.clear_requests();
    auto r = engine.apply_data_changes(h, "Sales", "Orders", c.changes);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), DbError::query(c.error));
    const auto sent = texts(peer.requests());
    // The two extra statements are BEGIN and ROLLBACK; they are sent even when the first change is
    // refused.
    ASSERT_EQ(sent.size(), c.statements + 2) << c.error;
    EXPECT_EQ(sent.front(), "BEGIN TRANSACTION");
    EXPECT_EQ(sent.back(), "ROLLBACK TRANSACTION") << c.error;
  }
}

TEST_F(MssqlPeerTest, ARefusedCommitOfEditsLeavesNoTransactionOpen) {
  auto h = open([](const Request& q) {
    // Only the COMMIT fails here; the edit itself succeeds, so the error can come from nowhere
    // else.
    if (q.sql == "COMMIT TRANSACTION") return Reply().error(3998, "Uncommittable transaction is detected.").done(0);
    return q.rpc ? changed(1) : Reply().done(0);
  });
  auto r = engine.apply_data_changes(h, "Sales", "Orders",
                                     {{"insert", {}, {cv("Name", CellValue(std::string("a")))}}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().detail().find("Uncommittable"), std::string::npos);
  const auto sent = texts(peer.requests());
  // size() is unsigned, so size() - 2 on a shorter list would wrap round and index out of bounds.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], "COMMIT TRANSACTION");
  // After a failed COMMIT the transaction may or may not still be open. The @@TRANCOUNT test
  // avoids the error SQL Server gives for a ROLLBACK without one.
  EXPECT_EQ(sent.back(), "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
}


// The columns of a page are those of each answer: a table another client
// changed between two pages reads as it now is.
TEST_F(MssqlPeerTest, ATableReadsAfterAnotherClientChangedIt) {
  using S = std::string;
  struct Shape {
    std::vector<Column> columns;
    std::vector<Bytes> first;
  };
  const Shape before{{intn("id", 4), intn("a", 4), nvarchar("b")}, {int_v(4, 1), int_v(4, 10), nvarchar_v("x")}};
  struct Case {
    dv::test::ColumnChange change;
    Shape after;
  };
  // Each change lists the column names and cells expected afterwards, next to the shape the peer
  // then answers with. In the retype case a becomes nvarchar, so its 10 must come back as the text
  // "10" and not as an integer.
  const Case cases[] = {
      {{"add", "c", {"id", "a", "b", "c"}, {std::int64_t{1}, std::int64_t{10}, S("x"), std::int64_t{7}}},
       {{intn("id", 4), intn("a", 4), nvarchar("b"), intn("c", 4)},
        {int_v(4, 1), int_v(4, 10), nvarchar_v("x"), int_v(4, 7)}}},
      {{"drop", "a", {"id", "b"}, {std::int64_t{1}, S("x")}},
       {{intn("id", 4), nvarchar("b")}, {int_v(4, 1), nvarchar_v("x")}}},
      {{"retype", "a", {"id", "a", "b"}, {std::int64_t{1}, S("10"), S("x")}},
       {{intn("id", 4), nvarchar("a"), nvarchar("b")}, {int_v(4, 1), nvarchar_v("10"), nvarchar_v("x")}}},
  };
  // The script follows this pointer at each request, so moving it alters the table while the
  // connection stays open.
  const Shape* shape = &before;
  auto h = open([&](const Request&) { return result_set(shape->columns, {shape->first}); });
  for (const auto& c : cases) {
    // The previous case left the pointer on its changed shape, so each case must start again from
    // the original.
    shape = &before;
    // The callback ignores its string and only switches the shape: that switch is the other
    // client's change.
    dv::test::expect_read_after_change(engine, h, {"Sales", "Orders", 100, 0, std::nullopt, std::nullopt}, c.change,
                                       [&](const std::string&) { shape = &c.after; });
  }
}

}  // namespace
}  // namespace dv::test::tds
