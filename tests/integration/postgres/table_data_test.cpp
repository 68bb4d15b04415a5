// The data grid of the PostgreSQL engine on the real server: pages, counts
// and edits in one transaction, uuid keys and NULLs included.
#include <cmath>

#include "postgres_env.h"
#include "support/altered_table.h"
#include "support/kept_pages.h"
#include "support/page_text.h"
#include "support/process.h"

namespace dv::db {
namespace {

// Runs the PostgreSQL engine's table reads and edits against a real server and checks the stored
// result with separate queries. Each test gets its own table of 30 known rows in a shared
// database, under a name that needs quoting. Reads are checked as pages, counts and streams; edits
// as lists of changes that are applied whole or not at all. The faster ways of writing many rows
// are held to what single inserts do: the same rows, the same error text and nothing kept after a
// failure.
ColumnValue cv(const char* column, CellValue v) { return ColumnValue{column, std::move(v)}; }

class PostgresTableData : public ::testing::Test {
 protected:
  // The database is shared and stays after the run; only the tables are dropped.
  static constexpr const char* kDb = "dv_pg_grid";
  void SetUp() override {
    DV_POSTGRES_OPTIONS(o);
    h_ = e_.open(o, "");
    e_.ensure_database(h_, kDb);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // table_ is the raw name handed to the engine, which has to quote it; quoted_ is the same name
    // written by hand for the tests' own SQL. For PagesAndCounts they are t_PagesAndCounts"q. and
    // "t_PagesAndCounts""q.".
    table_ = "t_" + name + "\"q.";  // a quote and a dot: one quoted name
    quoted_ = "\"t_" + name + "\"\"q.\"";
    // Row g has n = g, day g days after 2024-01-01 and price g * 1.25. Its note is 'even' for an
    // even g and NULL otherwise, and data is NULL throughout. Later counts rest on this: 15 rows
    // have a NULL note.
    auto made = e_.engine.execute_batch(
        h_,
        {"DROP TABLE IF EXISTS " + quoted_,
         "CREATE TABLE " + quoted_ +
             " (id uuid PRIMARY KEY, n int, day date, price numeric(10,2), data bytea, note text, flag boolean)",
         "INSERT INTO " + quoted_ +
             " SELECT ('00000000-0000-4000-8000-' || lpad(g::text, 12, '0'))::uuid, g, DATE '2024-01-01' + g, "
             "g * 1.25, NULL, CASE WHEN g % 2 = 0 THEN 'even' END, g % 2 = 0 FROM generate_series(1, 30) g"},
        std::string(kDb), true);
    ASSERT_TRUE(made) << made.error().message();
  }
  void TearDown() override { EXPECT_TRUE(e_.engine.execute(h_, "DROP TABLE IF EXISTS " + quoted_, std::string(kDb))); }

  // Builds the key that the SQL above makes with lpad: uuid(11) ends in 000000000011. An int has
  // at most ten digits, so the padding length cannot go below zero.
  static std::string uuid(int n) {
    std::string digits = std::to_string(n);
    return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
  }
  // Optional clauses default to absent, which differs from a blank string; the tests use both.
  TableDataQuery page(std::uint32_t limit, std::uint32_t offset, OptText where = {}, OptText order = {}) const {
    return TableDataQuery{kDb, table_, limit, offset, std::move(where), std::move(order)};
  }
  CellValue cell(const std::string& sql) { return e_.scalar(h_, sql, std::string(kDb)); }

  PgEngine e_;
  ConnectionHandle h_;
  std::string table_, quoted_;
};

TEST_F(PostgresTableData, PagesAndCounts) {
  // Five rows after skipping ten, in order of n, are rows 11 to 15.
  auto r = e_.engine.get_table_data(h_, page(5, 10, std::nullopt, std::string("n")));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->rows.size(), 5u);
  EXPECT_EQ(r->affected_rows, 5u);
  ASSERT_EQ(r->columns.size(), 7u);
  EXPECT_EQ(r->columns[0], (ColumnMeta{"id", std::string("UUID")}));
  EXPECT_EQ(r->rows[0][0], CellValue(uuid(11)));
  // Row 11: 2024-01-01 plus 11 days, and 11 * 1.25 = 13.75. Dates and numerics come back as text,
  // so no digit is lost to a double.
  EXPECT_EQ(r->rows[0][2], CellValue(std::string("2024-01-12")));
  EXPECT_EQ(r->rows[0][3], CellValue(std::string("13.75")));
  // Blank clauses are left out; a comment ending a clause keeps the LIMIT.
  auto filtered = e_.engine.get_table_data(h_, page(3, 0, std::string("  n > 20 -- over twenty"), std::string("  ")));
  ASSERT_TRUE(filtered) << filtered.error().message();
  // Ten rows have n > 20. If the trailing comment swallowed the LIMIT, all ten would come instead
  // of three.
  EXPECT_EQ(filtered->rows.size(), 3u);
  // A filter that carries a second statement has to fail as a whole.
  auto stacked = e_.engine.get_table_data(h_, page(3, 0, std::string("true; DELETE FROM x")));
  EXPECT_FALSE(stacked);

  struct Case {
    OptText where;
    std::uint64_t count;
  };
  // A missing filter and a blank one both count the whole table; a filter that matches nothing
  // gives zero and no error.
  for (const auto& c : {Case{std::nullopt, 30}, Case{std::string(" "), 30}, Case{std::string("note IS NULL"), 15},
                        Case{std::string("n > 100"), 0}}) {
    auto n = e_.engine.count_table_rows(h_, kDb, table_, c.where);
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ(*n, c.count) << c.where.value_or("<none>");
  }
}

TEST_F(PostgresTableData, EditsOfEveryColumnTypeInOneTransaction) {
  // Four changes that cover each kind once and the update twice, with text, integer, double,
  // boolean, bytes and NULL among the values.
  const std::vector<DataChange> changes = {
      {"insert", {}, {cv("id", uuid(99)), cv("n", std::int64_t{99}), cv("day", std::string("2030-02-03")),
                      cv("price", std::string("1.50")), cv("data", Bytes{0, 1, 255}), cv("note", std::monostate{}),
                      cv("flag", true)}},
      {"update", {cv("id", uuid(1))}, {cv("day", std::monostate{}), cv("price", 2.5), cv("n", std::monostate{})}},
      // A NULL key cell matches the row whose column is NULL.
      {"update", {cv("note", std::monostate{}), cv("n", std::int64_t{3})}, {cv("note", std::string("was null"))}},
      {"delete", {cv("id", uuid(2))}, {}},
  };
  auto n = e_.engine.apply_data_changes(h_, kDb, table_, changes);
  ASSERT_TRUE(n) << n.error().message();
  // Each change touches one row, so the total is four.
  EXPECT_EQ(*n, 4u);
  const std::string where = " FROM " + quoted_ + " WHERE id = ";
  EXPECT_EQ(show_cell(cell("SELECT data" + where + "'" + uuid(99) + "'")), "Bytes 0 1 255");
  EXPECT_EQ(cell("SELECT day::text" + where + "'" + uuid(99) + "'"), CellValue(std::string("2030-02-03")));
  // coalesce turns the two NULLs into dashes, and numeric(10,2) stores 2.5 as 2.50, which together
  // read "2.50--".
  EXPECT_EQ(cell("SELECT price::text || coalesce(day::text, '-') || coalesce(n::text, '-')" + where + "'" + uuid(1) + "'"),
            CellValue(std::string("2.50--")));
  // The key was n = 3 and a NULL note; a plain "note = NULL" would have matched no row.
  EXPECT_EQ(cell("SELECT note" + where + "'" + uuid(3) + "'"), CellValue(std::string("was null")));
  EXPECT_EQ(cell("SELECT count(*)" + where + "'" + uuid(2) + "'"), CellValue(std::int64_t{0}));

  auto none = e_.engine.apply_data_changes(h_, kDb, table_, {});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  // Row 2 is already deleted. A key that matches no row counts as zero and is no error, unlike a
  // key that matches several.
  auto gone = e_.engine.apply_data_changes(h_, kDb, table_, {{"delete", {cv("id", uuid(2))}, {}}});
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, 0u);
}

TEST_F(PostgresTableData, AFailingChangeRollsBackAll) {
  struct Case {
    const char* what;
    DataChange bad;
    const char* text;
  };
  // Each bad change is placed third, after a delete and an update that would work, so the message
  // that numbers the change says 3. The texts are compared whole.
  const Case cases[] = {
      {"unknown kind", {"upsert", {}, {cv("n", std::int64_t{1})}},
       "Sorgu çalıştırılamadı: Geçersiz değişiklik türü: \"upsert\" (update|insert|delete olmalı)"},
      {"update without key", {"update", {}, {cv("n", std::int64_t{1})}},
       "Sorgu çalıştırılamadı: UPDATE için WHERE eşleşmesi (key) gerekli"},
      // Every row whose note is NULL (fifteen, one deleted before): many rows
      // for one grid row.
      {"a key that matches several rows", {"update", {cv("note", std::monostate{})}, {cv("n", std::int64_t{0})}},
       "Sorgu çalıştırılamadı: 3. değişiklik (update) tek bir satır yerine 14 satırı etkiliyor; anahtar satırı tek "
       "başına belirlemiyor, hiçbir değişiklik uygulanmadı"},
      {"server error", {"update", {cv("id", uuid(5))}, {cv("day", std::string("not a date"))}},
       "Sorgu çalıştırılamadı: invalid input syntax for type date: \"not a date\" (SQLSTATE 22007)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = e_.engine.apply_data_changes(
        h_, kDb, table_,
        {{"delete", {cv("id", uuid(7))}, {}}, {"update", {cv("id", uuid(8))}, {cv("n", std::int64_t{800})}}, c.bad});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.text);
    // Had the first two changes stayed, row 7 would be gone and row 8 would have n = 800, giving
    // 0. Two means both were rolled back, which also gives the next case the same 30 rows.
    EXPECT_EQ(cell("SELECT count(*) FROM " + quoted_ + " WHERE n IN (7, 8)"), CellValue(std::int64_t{2}));
  }
}

// Long lists go to the server in several pipelines: counts add up, and the
// first failing change in list order is the one reported, also when a later
// change cannot even be prepared.
TEST_F(PostgresTableData, LongListsOfInsertsKeepOrderAndFailures) {
  // Makes inserts for n from "from" up to from + count - 1. Columns not named, such as day and
  // price, are left to the table and become NULL.
  auto inserts = [](int from, int count) {
    std::vector<DataChange> out;
    for (int n = from; n < from + count; ++n)
      out.push_back({"insert", {}, {cv("id", uuid(n)), cv("n", std::int64_t{n}), cv("note", std::monostate{})}});
    return out;
  };
  auto added = e_.engine.apply_data_changes(h_, kDb, table_, inserts(1000, 600));
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(*added, 600u);
  EXPECT_EQ(cell("SELECT count(*) FROM " + quoted_ + " WHERE n >= 1000 AND note IS NULL"), CellValue(std::int64_t{600}));

  struct Case {
    const char* what;
    std::vector<DataChange> changes;
    const char* text;
  };
  // Key 1100 was stored by the call above, which wrote 1000 to 1599, so this one row collides
  // while the other 599 are new.
  std::vector<DataChange> duplicate_late = inserts(2000, 600);
  duplicate_late[450] = inserts(1100, 1)[0];
  // Two faults in one list: the duplicate at index 10 and an unknown column at index 200. The
  // server refuses the second when it prepares the statement, yet the first in list order must be
  // reported.
  std::vector<DataChange> duplicate_then_unpreparable = inserts(2000, 200);
  duplicate_then_unpreparable[10] = inserts(1100, 1)[0];
  duplicate_then_unpreparable.push_back({"insert", {}, {cv("nope", std::int64_t{1})}});
  // Here the unknown column is the only fault, so its own message has to come through after 300
  // good inserts.
  std::vector<DataChange> unpreparable_late = inserts(2000, 300);
  unpreparable_late.push_back({"insert", {}, {cv("nope", std::int64_t{1})}});
  const Case cases[] = {
      {"a duplicate in the second pipeline", duplicate_late, "duplicate key value violates unique constraint"},
      {"a duplicate before a statement the server refuses", duplicate_then_unpreparable,
       "duplicate key value violates unique constraint"},
      {"a statement the server refuses after many inserts", unpreparable_late, "column \"nope\" of relation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = e_.engine.apply_data_changes(h_, kDb, table_, c.changes);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(c.text), std::string::npos) << r.error().message();
    // Rows sent before the fault, even in an earlier pipeline, must be gone as well.
    EXPECT_EQ(cell("SELECT count(*) FROM " + quoted_ + " WHERE n >= 2000"), CellValue(std::int64_t{0}));
  }
  // The connection serves the next call normally.
  auto again = e_.engine.apply_data_changes(h_, kDb, table_, inserts(3000, 3));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, 3u);
}

using dv::test::KeptPages;

// One statement read as it streams gives the pages' rows, cells and
// columns that paging gives.
TEST_F(PostgresTableData, AStreamedReadGivesThePagedRows) {
  // Adds g from 100 to 2569, which is 2470 rows, to the 30 of the fixture. The notes are repeats
  // of a two-byte letter, and empty where g is a multiple of 300.
  ASSERT_TRUE(e_.engine.execute(h_,
                                "INSERT INTO " + quoted_ +
                                    " SELECT gen_random_uuid(), g, DATE '2024-01-01' + g, g / 7.0, "
                                    "decode(lpad(to_hex(g), 8, '0'), 'hex'), repeat('ç', g % 300), g % 3 = 0 "
                                    "FROM generate_series(100, 2569) g",
                                std::string(kDb)));
  // The limit is above the 2500 rows, so a single page serves as the reference. The id after n
  // makes the order complete, which the row by row comparison below needs.
  auto paged = e_.engine.get_table_data(h_, page(5000, 0, std::nullopt, std::string("n, id")));
  ASSERT_TRUE(paged) << paged.error().message();
  ASSERT_EQ(paged->rows.size(), 2500u);
  KeptPages kept;
  // For a streamed read the limit is the size of a page and no cap on the rows: 2500 rows come as
  // pages of 1000, 1000 and 500.
  auto streamed = e_.engine.stream_table_rows(h_, page(1000, 0, std::nullopt, std::string("n, id")), kept);
  ASSERT_TRUE(streamed) << streamed.error().message();
  EXPECT_TRUE(*streamed);
  ASSERT_EQ(kept.pages.size(), 3u);
  std::vector<Row> rows;
  for (const auto& p : kept.pages) {
    // The columns are repeated on each page, so a sink need not remember them from the first.
    EXPECT_EQ(p.columns, paged->columns);
    rows.insert(rows.end(), p.rows.begin(), p.rows.end());
  }
  EXPECT_EQ(kept.pages[2].rows.size(), 500u);
  EXPECT_EQ(rows, paged->rows);

  // No row: one empty page. A sink that stops takes no more, and the
  // session serves the next call.
  KeptPages none;
  ASSERT_TRUE(e_.engine.stream_table_rows(h_, page(10, 0, std::string("n < 0")), none));
  ASSERT_EQ(none.pages.size(), 1u);
  EXPECT_TRUE(none.pages[0].rows.empty());
  KeptPages first;
  // The sink ends the read after one page although two more are waiting.
  first.stop_after = 1;
  ASSERT_TRUE(e_.engine.stream_table_rows(h_, page(1000, 0), first));
  EXPECT_EQ(first.pages.size(), 1u);
  EXPECT_EQ(cell("SELECT count(*) FROM " + quoted_), CellValue(std::int64_t{2500}));
}

// The page's text written as the rows arrive is the text of the page read
// as cells, for every kind of cell, empty pages and failures alike.
TEST_F(PostgresTableData, APageStreamsTheTextOfItsCells) {
  // One column for each kind of cell. The int8 values lie near the 64-bit limit, where a double
  // would lose digits; the notes mix a non-ASCII letter, quotes, backslashes and a line break, and
  // are NULL where g is a multiple of 5.
  auto made = e_.engine.execute_batch(
      h_,
      {"DROP TABLE IF EXISTS shown",
       "CREATE TABLE shown (id int PRIMARY KEY, big int8, r float4, d float8, m numeric(12,3), dt date, "
       "t timestamp(3), tz timestamptz, tm time, span interval, ok boolean, data bytea, note text, j json, jb jsonb, "
       "u uuid, a int[], ip inet)",
       "INSERT INTO shown SELECT g, 9223372036854775807 - g, g / 3.0, g / 7.0, g / -9.0, DATE '2024-02-03' + g, "
       "TIMESTAMP '2024-02-03 04:05:06.5' + g * INTERVAL '1 second', TIMESTAMPTZ '2024-02-03 04:05:06+03' + "
       "g * INTERVAL '1 hour', TIME '01:02:03' + g * INTERVAL '1 minute', g * INTERVAL '1 day 2 hours', g % 2 = 0, "
       "decode(lpad(to_hex(g), 8, '0'), 'hex'), CASE WHEN g % 5 <> 0 THEN repeat('ç\"\\', g % 7) || E'\n' END, "
       "json_build_object('n', g), jsonb_build_object('n', g), gen_random_uuid(), ARRAY[g, g + 1], '10.0.0.1' "
       "FROM generate_series(1, 300) g"},
      std::string(kDb), true);
  ASSERT_TRUE(made) << made.error().message();
  const OptText none;
  // The fields are database, table, limit, offset, filter and order. The second case, 7 rows from
  // offset 290 downwards, reads ids 10 to 4. A filter without a match, a limit of zero, a table
  // name that needs quoting, an unknown column and an unknown table follow.
  const TableDataQuery cases[] = {
      {kDb, "shown", 1000, 0, none, std::string("id")},
      {kDb, "shown", 7, 290, none, std::string("id DESC")},
      {kDb, "shown", 50, 0, std::string("id % 4 = 0"), none},
      {kDb, "shown", 50, 0, std::string("id < 0"), none},
      {kDb, "shown", 0, 0, none, none},
      {kDb, table_, 10, 0, none, none},
      {kDb, "shown", 10, 0, std::string("no_such_col = 1"), none},
      {kDb, "no_such_table", 10, 0, none, none},
  };
  for (const auto& q : cases) dv::test::expect_streamed_page_alike(e_.engine, h_, q);
  EXPECT_TRUE(e_.engine.execute(h_, "DROP TABLE shown", std::string(kDb)));
}

// Inserts of the same columns travel many rows to a statement; what they
// write, how they fail and how later changes are numbered is what single
// inserts would give.
TEST_F(PostgresTableData, RowsOfManyInsertsTravelTogetherAsAlone) {
  const std::string long_text(700000, 'l');
  std::vector<DataChange> rows;
  // 1200 rows, n from 100 to 1299, so that n >= 100 later tells them from the fixture's 30.
  for (int n = 100; n < 1300; ++n) {
    CellValue note = n % 3 == 0 ? CellValue{} : CellValue{"çğ-" + std::to_string(n)};
    // Neither 101 nor 104 is a multiple of 3, so the long texts do not change the number of NULL
    // notes. Being close together, they break up the run of rows near its start.
    if (n == 101 || n == 104) note = long_text;  // past what one statement carries
    rows.push_back({"insert", {}, {cv("id", uuid(n)), cv("n", std::int64_t{n}), cv("day", std::string("2024-03-01")),
                                   cv("price", n / 4.0), cv("data", n % 2 ? CellValue{Bytes{0, 7, 255}} : CellValue{}),
                                   cv("note", note), cv("flag", n % 5 == 0)}});
  }
  auto added = e_.engine.apply_data_changes(h_, kDb, table_, rows);
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(*added, 1200u);
  const std::string from = " FROM " + quoted_ + " WHERE n >= 100";
  // The multiples of 3 from 102 to 1299 are 400 rows.
  EXPECT_EQ(cell("SELECT count(*)" + from + " AND note IS NULL AND n % 3 = 0"), CellValue(std::int64_t{400}));
  // The odd n, half of the 1200 rows, carry the three bytes; the even ones are NULL.
  EXPECT_EQ(cell("SELECT count(*)" + from + " AND data = '\\x0007ff'::bytea AND n % 2 = 1"), CellValue(std::int64_t{600}));
  EXPECT_EQ(cell("SELECT count(*)" + from + " AND data IS NULL"), CellValue(std::int64_t{600}));
  // Quarters such as 101 / 4 = 25.25 fit two decimals exactly, so the equality holds for each row.
  EXPECT_EQ(cell("SELECT count(*)" + from + " AND price = n / 4.0 AND day = DATE '2024-03-01' AND flag = (n % 5 = 0)"),
            CellValue(std::int64_t{1200}));
  // 1200 rows less 400 NULL notes and the 2 long ones leave 798.
  EXPECT_EQ(cell("SELECT count(*)" + from + " AND note = 'çğ-' || n"), CellValue(std::int64_t{798}));
  EXPECT_EQ(cell("SELECT count(*)" + from + " AND length(note) = 700000"), CellValue(std::int64_t{2}));

  struct Case {
    const char* what;
    std::size_t bad_at;
    ColumnValue bad;
  };
  const Case cases[] = {
      {"a key taken", 300, cv("id", uuid(7))},
      {"a value of the wrong type", 301, cv("day", std::string("no day"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DataChange> batch(rows.begin(), rows.begin() + 600);
    // values[0] is the id. New keys from uuid(5000) keep the batch clear of the rows already
    // stored, so only the planted fault can fail.
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i].values[0].value = uuid(5000 + static_cast<int>(i));
    // Replaces the value of the matching column in one change and leaves the rest of the batch
    // good.
    for (auto& v : batch[c.bad_at].values) {
      if (v.column == c.bad.column) v.value = c.bad.value;
    }
    // The same change sent alone supplies the expected error text. It fails too, so it leaves
    // nothing behind that could disturb the batch.
    auto alone = e_.engine.apply_data_changes(h_, kDb, table_, {batch[c.bad_at]});
    ASSERT_FALSE(alone);
    auto r = e_.engine.apply_data_changes(h_, kDb, table_, batch);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), alone.error().message());
    // The count is still that of the first call: neither the rows before the fault nor those after
    // it were kept.
    EXPECT_EQ(cell("SELECT count(*) FROM " + quoted_ + " WHERE n >= 100"), CellValue(std::int64_t{1200}));
  }

  // A key that matches many rows, after a run of inserts: numbered in the
  // whole list.
  std::vector<DataChange> then_update(rows.begin(), rows.begin() + 3);
  // Fresh keys again, so that the inserts succeed and the update is the change that fails.
  for (std::size_t i = 0; i < then_update.size(); ++i) then_update[i].values[0].value = uuid(6000 + static_cast<int>(i));
  // The day matches the 1200 stored rows and the 3 just inserted, hence 1203; the fixture's days
  // end at 2024-01-31. The update is the fourth change in the list, however the three inserts were
  // sent.
  then_update.push_back({"update", {cv("day", std::string("2024-03-01"))}, {cv("n", std::int64_t{0})}});
  auto many = e_.engine.apply_data_changes(h_, kDb, table_, then_update);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message(),
            "Sorgu çalıştırılamadı: 4. değişiklik (update) tek bir satır yerine 1203 satırı etkiliyor; anahtar satırı "
            "tek başına belirlemiyor, hiçbir değişiklik uygulanmadı");
}

// A long run of inserts of the same columns without bytes goes as one COPY:
// it writes what the inserts one by one write, fails as they fail, and
// tables whose inserts COPY would not repeat (a rule, an identity that
// refuses values, a view) still get inserts.
TEST_F(PostgresTableData, ALongRunOfInsertsWritesWhatInsertsWrite) {
  // copied takes the long run and alone, with the same columns, defaults and key, takes the same
  // rows singly. The other tables are ones where COPY behaves differently: it passes over rules,
  // writes given values into a GENERATED ALWAYS identity, and does not load a plain view.
  auto made = e_.engine.execute_batch(
      h_,
      {"DROP TABLE IF EXISTS copied, alone, logged, inserts_log, always CASCADE",
       "CREATE TABLE copied (id int PRIMARY KEY, n int8, r float8, note text, flag boolean, day date, "
       "price numeric(10,2), extra text DEFAULT 'dflt', data bytea)",
       "CREATE TABLE alone (LIKE copied INCLUDING ALL)",
       "CREATE TABLE inserts_log (id int)",
       "CREATE TABLE logged (id int PRIMARY KEY, note text)",
       "CREATE RULE log_it AS ON INSERT TO logged DO ALSO INSERT INTO inserts_log VALUES (NEW.id)",
       "CREATE TABLE always (id int GENERATED ALWAYS AS IDENTITY, note text)",
       "CREATE OR REPLACE VIEW seen AS SELECT id, note FROM logged"},
      std::string(kDb), true);
  ASSERT_TRUE(made) << made.error().message();
  // Values that COPY's text format gives a meaning: the column and row separators, the escape
  // character, the NULL mark \N and the end mark \. inside a value. The empty string must stay
  // distinct from NULL.
  const char* notes[] = {"tab\there", "line\nbreak", "cr\rhere", "back\\slash", "\\N", "", "çğış", "a\\.b"};
  // Negative zero, NaN and both infinities need their own spelling when a double is written as
  // text.
  const double floats[] = {1.5, -0.0, 1e300, std::nan(""), HUGE_VAL, -HUGE_VAL, 3.0, 0.1};
  std::vector<DataChange> rows;
  for (int n = 1; n <= 200; ++n) {
    // The shift puts even n = 1 beyond 32 bits; multiples of 9 are NULL.
    const CellValue big = n % 9 ? CellValue{std::int64_t{n} << 40} : CellValue{};
    const CellValue note = n % 11 ? CellValue{std::string(notes[n % 8])} : CellValue{};
    // Bytes into bytea go in COPY's hex form, backslashes and zeros included.
    const CellValue data = n % 4 ? CellValue{Bytes{0, 92, static_cast<std::uint8_t>(n), 255}}
                                 : n % 8 ? CellValue{Bytes{}} : CellValue{};
    // data has three forms: four bytes for most n, empty bytes for n = 4, 12, 20 and so on, and
    // NULL for multiples of 8. An empty bytea and a NULL must not be confused.
    rows.push_back({"insert", {}, {cv("id", std::int64_t{n}), cv("n", big), cv("r", floats[n % 8]), cv("note", note),
                                   cv("flag", n % 3 == 0), cv("day", std::string("2024-03-01")),
                                   cv("price", std::to_string(n) + ".25"), cv("data", data)}});
  }
  auto copied = e_.engine.apply_data_changes(h_, kDb, "copied", rows);
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(*copied, 200u);
  // Bytes into a text column are bound as they always were.
  std::vector<DataChange> text_bytes;
  // Ids 301 to 400 stay clear of the first 200. The bytes spell h\i, and the column is text, not
  // bytea.
  for (int n = 301; n <= 400; ++n)
    text_bytes.push_back({"insert", {}, {cv("id", std::int64_t{n}), cv("extra", Bytes{'h', '\\', 'i'})}});
  auto bound = e_.engine.apply_data_changes(h_, kDb, "copied", text_bytes);
  ASSERT_TRUE(bound) << bound.error().message();
  EXPECT_EQ(*bound, 100u);
  // One change to a call is no long run, so alone holds what ordinary inserts write.
  for (const auto* list : {&rows, &text_bytes}) {
    for (const auto& row : *list) ASSERT_TRUE(e_.engine.apply_data_changes(h_, kDb, "alone", {row}));
  }
  // r is read as text because NaN does not equal itself as a double, and because text shows the
  // sign of a negative zero.
  const std::string all = "SELECT id, n, r::text, note, flag, day, price, extra, data FROM ";
  const QueryResult one = e_.query(h_, all + "copied ORDER BY id", std::string(kDb));
  ASSERT_EQ(one.rows.size(), 300u);
  // The last row is id 400, and column 7 is extra: the backslash came through as itself.
  EXPECT_EQ(one.rows[299][7], CellValue(std::string("h\\i")));
  // Index 4 is id 5, whose bytes are 0, 92, 5 and 255; 92 is a backslash.
  EXPECT_EQ(one.rows[4][8], CellValue(Bytes{0, 92, 5, 255}));
  EXPECT_EQ(one.rows, e_.query(h_, all + "alone ORDER BY id", std::string(kDb)).rows);
  // Index 7 is id 8, and 8 % 8 = 0 picks the first note, with its real tab.
  EXPECT_EQ(one.rows[7][3], CellValue(std::string("tab\there")));

  // A refused row fails the call with the text it meets alone; nothing stays.
  struct Case {
    const char* what;
    ColumnValue bad;
  };
  const Case cases[] = {{"a key taken", cv("id", std::int64_t{7})},
                        {"a value of the wrong type", cv("day", std::string("no day"))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DataChange> batch = rows;
    // Ids from 1000 avoid the 300 stored rows, so only the change at index 150 can be refused.
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i].values[0].value = std::int64_t{1000 + static_cast<int>(i)};
    for (auto& v : batch[150].values) {
      if (v.column == c.bad.column) v.value = c.bad.value;
    }
    auto alone = e_.engine.apply_data_changes(h_, kDb, "copied", {batch[150]});
    ASSERT_FALSE(alone);
    auto r = e_.engine.apply_data_changes(h_, kDb, "copied", batch);
    ASSERT_FALSE(r);
    // The caller must not be able to tell which way the rows went: an error from COPY reads like
    // that of a single insert.
    EXPECT_EQ(r.error().message(), alone.error().message());
    EXPECT_EQ(cell("SELECT count(*) FROM copied"), CellValue(std::int64_t{300}));
  }

  std::vector<DataChange> plain;
  for (int n = 1; n <= 100; ++n)
    plain.push_back({"insert", {}, {cv("id", std::int64_t{n}), cv("note", "r" + std::to_string(n))}});
  ASSERT_TRUE(e_.engine.apply_data_changes(h_, kDb, "logged", plain));
  // The rule wrote one log row for each insert. A COPY would have skipped it and left the log
  // empty.
  EXPECT_EQ(cell("SELECT count(*) FROM inserts_log"), CellValue(std::int64_t{100}));
  // Moves the ids to 101 to 200, since logged already holds 1 to 100 and the view writes into the
  // same table.
  for (auto& change : plain) change.values[0].value = std::get<std::int64_t>(change.values[0].value) + 100;
  ASSERT_TRUE(e_.engine.apply_data_changes(h_, kDb, "seen", plain));
  EXPECT_EQ(cell("SELECT count(*) FROM logged"), CellValue(std::int64_t{200}));
  auto refused_alone = e_.engine.apply_data_changes(h_, kDb, "always", {plain[0]});
  ASSERT_FALSE(refused_alone);
  // The identity column refuses a given id on INSERT, while COPY would accept it, so a long run
  // must be refused just as the single row is.
  auto refused = e_.engine.apply_data_changes(h_, kDb, "always", plain);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), refused_alone.error().message());
  EXPECT_EQ(cell("SELECT count(*) FROM always"), CellValue(std::int64_t{0}));
  EXPECT_TRUE(e_.engine.execute(h_, "DROP TABLE copied, alone, logged, inserts_log, always CASCADE", std::string(kDb)));
}

// A job's batches keep what they learnt of their table for that job only:
// a rule made between two jobs is honoured by the second. A refusal that
// comes only at COMMIT (a deferred key) fails its batch with the text the
// row meets alone, keeps none of it, and the job's next batch goes in.
TEST_F(PostgresTableData, AJobsBatchesKnowTheirTableForThatJobOnly) {
  // The foreign key is INITIALLY DEFERRED: a row with an unknown parent is accepted when written
  // and refused only at COMMIT. job_parent holds the single id 1.
  auto made = e_.engine.execute_batch(
      h_,
      {"DROP TABLE IF EXISTS jobbed, job_parent, job_log CASCADE", "CREATE TABLE job_log (id int)",
       "CREATE TABLE job_parent (id int PRIMARY KEY)", "INSERT INTO job_parent VALUES (1)",
       "CREATE TABLE jobbed (id int PRIMARY KEY, parent int REFERENCES job_parent DEFERRABLE INITIALLY DEFERRED, "
       "note text)"},
      std::string(kDb), true);
  ASSERT_TRUE(made) << made.error().message();
  // A hundred changes with ids counted from "from". The note is r, a backslash and t, which must
  // not turn into a tab on the way.
  auto rows = [](int from, int parent) {
    std::vector<DataChange> out;
    for (int n = from; n < from + 100; ++n)
      out.push_back({"insert", {}, {cv("id", std::int64_t{n}), cv("parent", std::int64_t{parent}), cv("note", "r\\t")}});
    return out;
  };
  auto count = [&](const char* table) { return cell(std::string("SELECT count(*) FROM ") + table); };
  // One batch of a job: the rows its commit wrote, once it is committed.
  auto batch = [&](const std::vector<DataChange>& changes, std::unique_ptr<BatchNotes>& notes) -> DbResult<std::uint64_t> {
    // Rows are counted by the callback and not by the call's result, as a commit may be confirmed
    // only in settle. Both get the same callback, and settle runs only if the batch itself went
    // through.
    std::uint64_t written = 0;
    const BatchCommitted told = [&](std::uint64_t n) { written += n; };
    auto done = e_.engine.apply_job_batch(h_, kDb, "jobbed", changes, notes, told);
    if (done) done = notes->settle(told);
    if (!done) return db_fail(std::move(done).error());
    return written;
  };

  // A null pointer starts a new job; the first batch fills it, and passing it again continues the
  // same job.
  std::unique_ptr<BatchNotes> first;
  auto one = batch(rows(1, 1), first);
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(*one, 100u);
  EXPECT_NE(first, nullptr);
  // The rule is made while the first job's notes still exist, so the second job must look at the
  // table afresh.
  e_.exec(h_, "CREATE RULE log_it AS ON INSERT TO jobbed DO ALSO INSERT INTO job_log VALUES (NEW.id)", kDb);
  std::unique_ptr<BatchNotes> second;
  ASSERT_TRUE(batch(rows(101, 1), second));
  // The second job's hundred rows reached the log; the first job ran before there was a rule.
  EXPECT_EQ(count("job_log"), CellValue(std::int64_t{100}));
  e_.exec(h_, "DROP RULE log_it ON jobbed", kDb);

  std::unique_ptr<BatchNotes> third;
  ASSERT_TRUE(batch(rows(201, 1), third));
  // Parent 2 does not exist, so all of these rows break the deferred key.
  const std::vector<DataChange> orphans = rows(301, 2);
  auto alone = e_.engine.apply_data_changes(h_, kDb, "jobbed", {orphans[0]});
  ASSERT_FALSE(alone);
  // Goes through the notes of the third job, which already holds one good batch.
  auto refused = batch(orphans, third);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), alone.error().message());
  // Three good batches of a hundred; the refused one added nothing.
  EXPECT_EQ(count("jobbed"), CellValue(std::int64_t{300}));
  // The notes stay usable after the refusal: the same job writes ids 401 to 500.
  auto after = batch(rows(401, 1), third);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(count("jobbed"), CellValue(std::int64_t{400}));
  EXPECT_EQ(cell("SELECT count(*) FROM jobbed WHERE note = 'r\\t'"), CellValue(std::int64_t{400}));

  // Sets of COPYs share one transaction: a refused later set keeps none of
  // an earlier one; two good ones both stay.
  const std::vector<DataChange> taken = rows(1, 1);
  const std::vector<DataChange> fresh = rows(501, 1);
  const std::vector<DataChange> more = rows(601, 1);
  auto both_refused = e_.engine.apply_data_change_sets(h_, kDb, {{"jobbed", fresh}, {"jobbed", taken}});
  ASSERT_FALSE(both_refused);
  EXPECT_EQ(count("jobbed"), CellValue(std::int64_t{400}));
  // The fresh set is sent a second time and succeeds, which it could not do if its rows had stayed
  // after the refusal.
  auto both = e_.engine.apply_data_change_sets(h_, kDb, {{"jobbed", fresh}, {"jobbed", more}});
  ASSERT_TRUE(both) << both.error().message();
  // The result has one count for each set, in the order the sets were given.
  EXPECT_EQ(*both, (std::vector<std::uint64_t>{100, 100}));
  EXPECT_EQ(count("jobbed"), CellValue(std::int64_t{600}));
  EXPECT_TRUE(e_.engine.execute(h_, "DROP TABLE jobbed, job_parent, job_log CASCADE", std::string(kDb)));
}


// A table whose columns psql changed reads on the same session as it now
// is, though the session had prepared its reads before.
TEST_F(PostgresTableData, ATableReadsAfterAnotherClientChangedIt) {
  DV_SERVER_VALUE(host, "DV_POSTGRES_HOST");
  DV_SERVER_VALUE(port, "DV_POSTGRES_PORT");
  DV_SERVER_VALUE(user, "DV_POSTGRES_USER");
  DV_SERVER_VALUE(password, "DV_POSTGRES_PASSWORD");
  // Runs the SQL in a separate psql process, so the engine's session gets no word that the table
  // has changed.
  const auto by_client = [&](const std::string& sql) {
    const auto ran = dv::test::run_process(
        {"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", host, "-p", port, "-U", user, "-d", kDb}, sql,
        {"PGPASSWORD=" + password});
    ASSERT_EQ(ran.exit_code, 0) << sql << ": " << ran.err;
  };
  using S = std::string;
  const S t = quoted_;
  // Each case gives the change, the column names expected afterwards and the cells of the row with
  // id 1. "replace" keeps the number of columns at three but alters which they are; "recreate"
  // puts a new table under the old name.
  const dv::test::ColumnChange cases[] = {
      {"add", "ALTER TABLE " + t + " ADD COLUMN c int DEFAULT 7", {"id", "a", "b", "c"},
       {std::int64_t{1}, std::int64_t{10}, S("x"), std::int64_t{7}}},
      {"drop", "ALTER TABLE " + t + " DROP COLUMN a", {"id", "b"}, {std::int64_t{1}, S("x")}},
      {"retype", "ALTER TABLE " + t + " ALTER COLUMN a TYPE varchar(10)", {"id", "a", "b"},
       {std::int64_t{1}, S("10"), S("x")}},
      {"replace", "ALTER TABLE " + t + " DROP COLUMN a, ADD COLUMN z varchar(3) DEFAULT 'new'", {"id", "b", "z"},
       {std::int64_t{1}, S("x"), S("new")}},
      {"recreate",
       "DROP TABLE " + t + "; CREATE TABLE " + t + " (id int PRIMARY KEY, b double precision); INSERT INTO " + t +
           " VALUES (1, 0.5)",
       {"id", "b"}, {std::int64_t{1}, 0.5}},
  };
  // The table is made anew for each case, so a case does not build on the change before it.
  for (const auto& change : cases) {
    auto made = e_.engine.execute_batch(h_,
                                        {"DROP TABLE IF EXISTS " + t,
                                         "CREATE TABLE " + t + " (id int PRIMARY KEY, a int, b varchar(10))",
                                         "INSERT INTO " + t + " VALUES (1, 10, 'x'), (2, 20, 'y')"},
                                        std::string(kDb), false);
    ASSERT_TRUE(made) << made.error().message();
    // PostgreSQL refuses a prepared SELECT whose result columns have changed since it was
    // prepared, so the engine has to get past its old statement. Ordering by id puts the row with
    // id 1 first.
    dv::test::expect_read_after_change(e_.engine, h_, page(100, 0, std::nullopt, S("id")), change, by_client);
  }
}

}  // namespace
}  // namespace dv::db
