// Table pages with filter and sort, row counts, and grid edits.
#include <sqlite3.h>

#include <filesystem>

#include "db/sqlite/statement.h"
#include "sqlite_fixture.h"
#include "support/page_text.h"

namespace dv::db::test {
namespace {

// Checks the engine's table-level calls against real SQLite files: pages and counts take a table
// name plus raw filter and sort text, edits take lists of changes keyed by column values. Tests
// seed a table through plain SQL, make the call, then read the table back to see what was kept.
// Edits are all or nothing per call, so most edit tests pair a valid change with a bad one and
// look for traces of the valid one. The job test adds state carried from batch to batch and
// inspects the pool's connections afterwards.
class SqliteTableData : public SqliteTest {
 protected:
  // Fills ids 1 to n in one recursive statement: numbers(200) ends with the row 200, 1, 'n200'.
  // The seed row exists before the bound is tested, so n must be at least 1. A file is used, so
  // the session may hold several connections.
  ConnectionHandle numbers(int n) {
    auto h = open_file();
    exec(h, "CREATE TABLE nums (id INTEGER PRIMARY KEY, even BOOLEAN, label TEXT)");
    exec(h, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + std::to_string(n) +
                ") INSERT INTO nums SELECT i, i % 2 = 0, 'n' || i FROM s");
    return h;
  }
  // Expects the integer id as the first column; std::get throws on another kind of cell, which
  // fails the test.
  std::vector<std::int64_t> ids(const QueryResult& r) {
    std::vector<std::int64_t> out;
    for (auto& row : r.rows) out.push_back(std::get<std::int64_t>(row.at(0)));
    return out;
  }
  DataChange change(std::string kind, std::vector<ColumnValue> key, std::vector<ColumnValue> values = {}) {
    return DataChange{std::move(kind), std::move(key), std::move(values)};
  }
};

TEST_F(SqliteTableData, PagesWithFilterAndSort) {
  auto h = numbers(200);
  // The fields run schema, table, limit, offset, filter, sort. Descending from 200, the offset of
  // 2 skips 200 and 199, and the limit of 3 takes 198, 197 and 196. The schema "any" names nothing
  // in this database and the page still opens.
  auto page = engine_.get_table_data(h, {"any", "nums", 3, 2, std::string("id > 5"), std::string("id DESC")});
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(ids(*page), (std::vector<std::int64_t>{198, 197, 196}));
  // This is the size of the page, not the 195 rows the filter matches.
  EXPECT_EQ(page->affected_rows, 3u);
  ASSERT_EQ(page->columns.size(), 3u);
  EXPECT_EQ(page->columns[1], (ColumnMeta{"even", "BOOLEAN"}));
  // SQLite stores the comparison as integer 1; the declared type BOOLEAN is what turns the cell
  // into a bool.
  EXPECT_EQ(page->rows[0][1], CellValue(true));

  // Blank filter and sort add nothing; the natural order pages through.
  auto blank = engine_.get_table_data(h, {"", "nums", 2, 0, std::string("  \t"), std::string(" ")});
  ASSERT_TRUE(blank) << blank.error().message();
  EXPECT_EQ(ids(*blank), (std::vector<std::int64_t>{1, 2}));

  // A line comment at the end of either text keeps the page to its limit.
  auto commented = engine_.get_table_data(h, {"", "nums", 2, 0, std::string("id > 5 -- later ones"),
                                          std::string("id DESC -- newest first")});
  ASSERT_TRUE(commented) << commented.error().message();
  // If the comment swallowed the text after the filter, sort and limit would go with it and 195
  // rows would come back instead of two.
  EXPECT_EQ(ids(*commented), (std::vector<std::int64_t>{200, 199}));
  EXPECT_EQ(*engine_.count_table_rows(h, "", "nums", std::string("id > 5 -- later ones")), 195u);

  // A limit of 0 means an empty page, not an unlimited one. Columns are empty too, here and for
  // the offset past the last row, so a caller can't learn the table's columns from a page without
  // rows.
  auto zero = engine_.get_table_data(h, {"", "nums", 0, 0, std::nullopt, std::nullopt});
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->rows.empty());
  EXPECT_TRUE(zero->columns.empty());
  auto past = engine_.get_table_data(h, {"", "nums", 50, 500, std::nullopt, std::nullopt});
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->rows.empty() && past->columns.empty());

  EXPECT_EQ(*engine_.count_table_rows(h, "", "nums", std::nullopt), 200u);
  // Matches 2, 4, 6, 8 and 10; the filter text reaches SQLite as an expression, so a bare column
  // works as a condition.
  EXPECT_EQ(*engine_.count_table_rows(h, "", "nums", std::string("even AND id <= 10")), 5u);
  EXPECT_EQ(*engine_.count_table_rows(h, "", "nums", std::string("   ")), 200u);

  // Filter mistakes surface as SQLite's own message behind the query prefix, the same form a
  // missing table gets from the count below.
  auto bad = engine_.get_table_data(h, {"", "nums", 10, 0, std::string("nosuch = 1"), std::nullopt});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Sorgu çalıştırılamadı: no such column: nosuch");
  EXPECT_EQ(engine_.count_table_rows(h, "", "gone", std::nullopt).error().message(),
            "Sorgu çalıştırılamadı: no such table: gone");
}

TEST_F(SqliteTableData, QuotedNamesAndStackedStatements) {
  auto h = open_file();
  // Doubled quotes are SQL escaping: the table is really called we"ird.name and its column col"x.
  // The dot belongs to the name and must not be read as a schema separator.
  exec(h, "CREATE TABLE \"we\"\"ird.name\" (\"col\"\"x\" INTEGER)");
  exec(h, "INSERT INTO \"we\"\"ird.name\" VALUES (1), (2)");
  EXPECT_EQ(*engine_.count_table_rows(h, "", "we\"ird.name", std::nullopt), 2u);
  auto page = engine_.get_table_data(h, {"", "we\"ird.name", 10, 0, std::nullopt, std::nullopt});
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->columns[0].name, "col\"x");
  // The same column is both key and new value, so the old 1 must select the row while 5 is written
  // to it. Just one row holds 1, which meets the single-row rule for edits.
  auto upd = engine_.apply_data_changes(h, "", "we\"ird.name",
                                        {change("update", {{"col\"x", std::int64_t{1}}}, {{"col\"x", std::int64_t{5}}})});
  ASSERT_TRUE(upd) << upd.error().message();

  // A filter is a piece of one SELECT; a statement stacked after it is refused, not run.
  exec(h, "CREATE TABLE victim (x)");
  // The second text ends in a comment mark, which would hide whatever the engine puts after the
  // filter on that line; it has to be refused just like the first.
  for (const char* filter : {"1; DROP TABLE victim", "1; DROP TABLE victim; --"}) {
    auto r = engine_.get_table_data(h, {"", "we\"ird.name", 10, 0, std::string(filter), std::nullopt});
    ASSERT_FALSE(r) << filter;
    EXPECT_EQ(r.error().kind(), DbErrorKind::Query);
    EXPECT_FALSE(engine_.count_table_rows(h, "", "we\"ird.name", std::string(filter)));
  }
  // The select succeeds only while the table exists, so it shows that none of the four refused
  // calls dropped it.
  EXPECT_TRUE(engine_.run_query(h, "SELECT * FROM victim", std::nullopt));
  // A trailing semicolon or comment is no second statement.
  EXPECT_TRUE(engine_.count_table_rows(h, "", "we\"ird.name", std::string("1 -- all")));
}

// The page's text written as the rows step is the text of the page read as
// cells, for every kind of cell, empty pages and failures alike.
TEST_F(SqliteTableData, APageStreamsTheTextOfItsCells) {
  auto h = numbers(300);
  exec(h, "CREATE TABLE shown (id INTEGER PRIMARY KEY, r REAL, m DECIMAL(10,2), dt DATE, t DATETIME, ok BOOLEAN, "
          "b BLOB, note TEXT, raw TEXT, loose)");
  // The moduli mix the kinds of cell: note is NULL on every fifth id, raw holds bytes that are not
  // UTF-8 on every seventh, and loose, with no declared type, cycles through real, text and NULL.
  // The random blobs are stored once here, so both ways of reading meet the same bytes.
  exec(h, "INSERT INTO shown SELECT id, id / 3.0, id / -9.0, date('2024-02-03', '+' || id || ' days'), "
          "datetime('2024-02-03 04:05:06', '+' || id || ' seconds'), id % 2, randomblob(id % 9), "
          "CASE WHEN id % 5 <> 0 THEN 'ç\"\\' || char(10) || id END, CASE WHEN id % 7 = 0 THEN CAST(X'FF41' AS TEXT) END, "
          "CASE id % 3 WHEN 0 THEN 1.5 WHEN 1 THEN 'x' END FROM nums");
  exec(h, "CREATE TABLE none_here (v INTEGER)");
  const OptText none;
  // With 300 rows, the first page ends before its limit, the second holds ids 10 down to 4, and
  // the third cuts 75 matches to 50. Three cases then give empty pages, and the last three must
  // fail.
  const TableDataQuery cases[] = {
      {"", "shown", 1000, 0, none, std::string("id")},
      {"", "shown", 7, 290, none, std::string("id DESC")},
      {"", "shown", 50, 0, std::string("id % 4 = 0"), none},
      {"", "shown", 50, 0, std::string("id < 0"), none},
      {"", "shown", 0, 0, none, none},
      {"", "none_here", 10, 0, none, none},
      {"", "shown", 10, 0, std::string("nosuch = 1"), none},
      {"", "shown", 10, 0, std::string("1; DROP TABLE none_here"), none},
      {"", "gone", 10, 0, none, none},
  };
  for (const auto& q : cases) dv::test::expect_streamed_page_alike(engine_, h, q);
}

TEST_F(SqliteTableData, EditsApplyInOneTransaction) {
  auto h = open_file();
  exec(h, "CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT, flag INTEGER, data BLOB)");
  exec(h, "INSERT INTO t VALUES (1, NULL, 0, NULL), (2, 'b', 0, NULL)");

  // The total counts rows, not changes: one inserted, one updated, one deleted and none for id 99
  // make 3. A NULL key has to be matched with IS NULL, since = NULL is never true in SQL. A delete
  // looks only at its key and ignores the values.
  auto n = engine_.apply_data_changes(
      h, "", "t",
      {change("insert", {}, {{"id", std::int64_t{3}}, {"k", std::string("c")}, {"flag", true}, {"data", Bytes{1, 2}}}),
       change("update", {{"k", std::monostate{}}}, {{"flag", std::int64_t{7}}}),  // IS NULL matches row 1
       change("delete", {{"id", std::int64_t{2}}}, {{"k", std::string("ignored")}}),
       change("delete", {{"id", std::int64_t{99}}})});  // matches nothing: no failure
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 3u);
  auto rows = query(h, "SELECT id, k, flag, data FROM t ORDER BY id");
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[0], (Row{std::int64_t{1}, std::monostate{}, std::int64_t{7}, std::monostate{}}));
  // The bool comes back as integer 1 because the column is declared INTEGER, and the bytes return
  // unchanged as a blob.
  EXPECT_EQ(rows.rows[1], (Row{std::int64_t{3}, std::string("c"), std::int64_t{1}, Bytes{1, 2}}));

  auto none = engine_.apply_data_changes(h, "", "t", {});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
}

TEST_F(SqliteTableData, AFailingChangeRollsBackTheWholeCall) {
  auto h = open_file();
  exec(h, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
  exec(h, "INSERT INTO t VALUES (1, 'a')");
  // Valid by itself and placed first in each call, so there is something to roll back. Were it
  // kept once, the next case would trip over id 2 already being there and report another error.
  const auto ins = change("insert", {}, {{"id", std::int64_t{2}}, {"v", std::string("b")}});
  // The first six are turned down for their shape: the kind is case-sensitive, an insert needs
  // values, an update needs values and a key, a delete needs a key. The last two are well formed
  // and fail in SQLite, whose text follows the same prefix.
  const std::pair<DataChange, std::string> cases[] = {
      {change("modify", {{"id", std::int64_t{1}}}),
       "Geçersiz değişiklik türü: \"modify\" (update|insert|delete olmalı)"},
      {change("INSERT", {}, {{"v", std::string("x")}}),
       "Geçersiz değişiklik türü: \"INSERT\" (update|insert|delete olmalı)"},
      {change("insert", {}), "INSERT için en az bir kolon değeri gerekli"},
      {change("update", {{"id", std::int64_t{1}}}), "UPDATE için en az bir SET değeri gerekli"},
      {change("update", {}, {{"v", std::string("x")}}), "UPDATE için WHERE eşleşmesi (key) gerekli"},
      {change("delete", {}, {{"v", std::string("x")}}), "DELETE için WHERE eşleşmesi (key) gerekli"},
      {change("update", {{"id", std::int64_t{1}}}, {{"v", std::monostate{}}}),
       "NOT NULL constraint failed: t.v"},
      {change("insert", {}, {{"nosuch", std::int64_t{1}}}), "table t has no column named nosuch"},
  };
  for (const auto& [bad, text] : cases) {
    auto r = engine_.apply_data_changes(h, "", "t", {ins, bad});
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind(), DbErrorKind::Query);
    EXPECT_EQ(r.error().message(), "Sorgu çalıştırılamadı: " + text);
    EXPECT_EQ(scalar(h, "SELECT COUNT(*) FROM t"), 1) << "the insert before it is not kept";
  }
}

TEST_F(SqliteTableData, AKeyMatchingSeveralRowsChangesNothing) {
  auto h = open_file();
  exec(h, "CREATE TABLE dup (name TEXT, n INTEGER)");
  exec(h, "INSERT INTO dup VALUES ('a', 1), ('a', 1), ('b', 2)");
  // A good edit ahead of the ambiguous one; it must be undone with it.
  const auto ok = change("update", {{"name", std::string("b")}}, {{"n", std::int64_t{20}}});

  auto upd = engine_.apply_data_changes(h, "", "dup",
                                        {ok, change("update", {{"name", std::string("a")}}, {{"n", std::int64_t{5}}})});
  ASSERT_FALSE(upd);
  // The message counts changes from 1, so the second in the list is number 2, and it gives the
  // number of rows the key hit.
  EXPECT_EQ(upd.error().message(),
            "Sorgu çalıştırılamadı: 2. değişiklik (update) tek bir satır yerine 2 satırı etkiliyor; anahtar satırı tek "
            "başına belirlemiyor, hiçbir değişiklik uygulanmadı");
  // Using both columns as the key doesn't help, since the two 'a' rows are identical.
  auto del = engine_.apply_data_changes(h, "", "dup", {change("delete", {{"name", std::string("a")}, {"n", std::int64_t{1}}})});
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().message(),
            "Sorgu çalıştırılamadı: 1. değişiklik (delete) tek bir satır yerine 2 satırı etkiliyor; anahtar satırı tek "
            "başına belirlemiyor, hiçbir değişiklik uygulanmadı");
  EXPECT_EQ(scalar(h, "SELECT COUNT(*) FROM dup"), 3);
  // 1 + 1 + 2, the seeded values. Keeping the first edit alone would give 22.
  EXPECT_EQ(scalar(h, "SELECT SUM(n) FROM dup"), 4);
}

TEST_F(SqliteTableData, EditsWaitForAnotherWriterAndFailCleanly) {
  auto h = open_file();
  exec(h, "CREATE TABLE t (id INTEGER PRIMARY KEY)");
  auto pool = engine_.sqlite_pool_for_session(h.session_id);
  // Holding this lease forces the edit onto another connection of the pool, and BEGIN IMMEDIATE
  // takes the write lock at once, before anything is written. The edit waits out the session's
  // default busy timeout of three seconds before it fails.
  auto holder = (*pool)->acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->exec("BEGIN IMMEDIATE"));
  auto r = engine_.apply_data_changes(h, "", "t", {change("insert", {}, {{"id", std::int64_t{1}}})});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Sorgu çalıştırılamadı: database is locked");
  // Ends the transaction before the lease goes back to the pool.
  ASSERT_TRUE((*holder)->exec("ROLLBACK"));
}

// A job's batches go in a transaction each, seen by the session's other
// connections as each commits, and a refused row fails its batch with the
// text it meets alone. The connection the job held goes back in the journal
// mode it had, with no journal left beside the file; a file in WAL mode and
// an in-memory database keep theirs.
TEST_F(SqliteTableData, AJobsBatchesLeaveTheJournalAsTheyFoundIt) {
  // The last member is the journal mode expected on the session's connections after the job.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: in memory
    const char* set;                  // run before the job
    const char* mode;
  };
  const Case cases[] = {
      {"rollback journal", "rollback.sqlite", "", "delete"},
      {"write-ahead log", "wal.sqlite", "PRAGMA journal_mode = WAL", "wal"},
      {"in memory", std::nullopt, "", "memory"},
  };
  // Builds inserts with consecutive ids: rows(4, 3) gives 4, 5, 6 named r4, r5, r6, short enough
  // for the CHECK on name.
  auto rows = [](int from, int count) {
    std::vector<DataChange> out;
    for (int n = from; n < from + count; ++n)
      out.push_back({"insert", {}, {{"id", CellValue{std::int64_t{n}}}, {"name", CellValue{"r" + std::to_string(n)}}}});
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> path =
        c.file ? std::optional<std::string>((dir_.path() / *c.file).string()) : std::nullopt;
    auto h = open(path, c.name);
    if (*c.set) exec(h, c.set);
    exec(h, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT CHECK (length(name) <= 5))");
    std::vector<std::uint64_t> told;
    // Records the row count reported for each committed batch, in order.
    const BatchCommitted committed = [&](std::uint64_t n) { told.push_back(n); };
    {
      // One object is passed by reference to every batch of the job, so what one batch leaves
      // there reaches the next. The block ends its life before the journal file and the
      // connections are examined.
      std::unique_ptr<BatchNotes> notes;
      for (int from : {1, 4}) {
        auto r = engine_.apply_job_batch(h, "main", "t", rows(from, 3), notes, committed);
        ASSERT_TRUE(r) << r.error().message();
        // Counts 3 after the first batch and 6 after the second, read through the session while
        // the job is still going.
        EXPECT_EQ(scalar(h, "SELECT count(*) FROM t"), from + 2);
      }
      std::vector<DataChange> refused = rows(7, 3);
      // Spoils the middle row, id 8, with an eight-character name, so a valid row comes before it
      // and another after it.
      refused[1].values[1].value = std::string("too long");
      // Sent alone through the ordinary edit call to obtain the error text that the batch has to
      // repeat.
      auto alone = engine_.apply_data_changes(h, "main", "t", {refused[1]});
      ASSERT_FALSE(alone);
      auto r = engine_.apply_job_batch(h, "main", "t", refused, notes, committed);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), alone.error().message());
      // The engine may leave this null; when it is set, settling must succeed before the totals
      // below are compared.
      if (notes) {
        ASSERT_TRUE(notes->settle(committed));
      }
    }
    // Two commits of three rows; the refused batch reports nothing, and ids 7 and 9 are not kept
    // either.
    EXPECT_EQ(told, (std::vector<std::uint64_t>{3, 3}));
    EXPECT_EQ(scalar(h, "SELECT count(*) FROM t"), 6);
    if (path) {
      EXPECT_FALSE(std::filesystem::exists(*path + "-journal"));
    }
    // Every connection the session has now, the job's among them.
    auto pool = engine_.sqlite_pool_for_session(h.session_id);
    ASSERT_TRUE(pool);
    std::vector<sqlite::SqlitePool::Lease> leases;
    // The size is read once, then that many leases are taken and all kept. Giving one back inside
    // the loop could hand out the same connection again and leave another unchecked.
    for (std::size_t n = (*pool)->size(); leases.size() < n;) {
      auto lease = (*pool)->acquire();
      ASSERT_TRUE(lease) << lease.error();
      leases.push_back(std::move(*lease));
    }
    ASSERT_FALSE(leases.empty());
    for (auto& lease : leases) {
      auto st = sqlite::Statement::prepare(*lease, "PRAGMA journal_mode");
      ASSERT_TRUE(st);
      auto step = st->step();
      ASSERT_TRUE(step && *step == sqlite::Statement::Step::Row);
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0)), c.mode);
    }
  }
}

}  // namespace
}  // namespace dv::db::test
