// The data grid of the MySQL engine against the real MariaDB: pages,
// counts and edits applied in one transaction.
#include <gtest/gtest.h>

#include "mariadb_env.h"
#include "support/altered_table.h"
#include "support/kept_pages.h"
#include "support/page_text.h"
#include "support/process.h"

namespace dv::db {
namespace {

class MariadbTableData : public dv::test::MariadbDatabaseTest {
 protected:
  std::vector<std::string> fixture() const override {
    return {
        "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(20), score INT, note VARCHAR(20)) ENGINE=InnoDB",
        "INSERT INTO people SELECT seq, CONCAT('p', seq), seq % 3, IF(seq % 4 = 0, NULL, 'n') FROM seq_1_to_30",
        // No unique key, and two rows alike.
        "CREATE TABLE loose (a INT, b VARCHAR(5)) ENGINE=InnoDB",
        "INSERT INTO loose VALUES (1, 'x'), (1, 'x'), (2, 'y'), (NULL, 'z')",
        "CREATE TABLE `odd``name` (v INT)",
        "INSERT INTO `odd``name` VALUES (7)",
        "CREATE TABLE empty_t (v INT)",
        "CREATE TABLE kinds (id INT PRIMARY KEY, n BIGINT, x DOUBLE, name VARCHAR(20), body LONGTEXT, "
        "data LONGBLOB) ENGINE=InnoDB",
        "CREATE TABLE plain (id INT PRIMARY KEY, name VARCHAR(5)) ENGINE=MyISAM",
    };
  }

  std::vector<std::int64_t> ids(const QueryResult& r) {
    std::vector<std::int64_t> out;
    for (const auto& row : r.rows) out.push_back(std::get<std::int64_t>(row[0]));
    return out;
  }
  QueryResult page(const std::string& table, std::uint32_t limit, std::uint32_t offset, OptText where = std::nullopt,
                   OptText order = std::nullopt) {
    auto r = engine_.get_table_data(h_, {db_, table, limit, offset, where, order});
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? std::move(*r) : QueryResult{};
  }
  std::int64_t scalar(const std::string& sql) {
    auto r = query(sql);
    return r.rows.empty() ? -1 : std::get<std::int64_t>(r.rows[0][0]);
  }
};

ColumnValue cv(const char* column, CellValue v) { return ColumnValue{column, std::move(v)}; }

TEST_F(MariadbTableData, Pages) {
  using V = std::vector<std::int64_t>;
  auto first = page("people", 3, 0, std::nullopt, std::string("id"));
  EXPECT_EQ(ids(first), (V{1, 2, 3}));
  ASSERT_EQ(first.columns.size(), 4u);
  EXPECT_EQ(first.columns[1].name, "name");
  EXPECT_EQ(first.columns[1].data_type, "VARCHAR");
  EXPECT_EQ(first.affected_rows, 3u);
  EXPECT_EQ(ids(page("people", 2, 4, std::string("score = 0"), std::string("id DESC"))), (V{18, 15}));
  // Blank clauses add nothing; surrounding blanks are kept; a line comment
  // at the end of a clause does not swallow the page's LIMIT.
  EXPECT_EQ(page("people", 5, 0, std::string("   "), std::string(" \t")).rows.size(), 5u);
  EXPECT_EQ(ids(page("people", 2, 0, std::string("  id > 28  "), std::string(" id "))), (V{29, 30}));
  EXPECT_EQ(ids(page("people", 2, 0, std::string("id > 10 -- the rest"), std::string("id -- up"))), (V{11, 12}));
  auto none = page("people", 0, 0);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_TRUE(none.columns.empty());
  EXPECT_EQ(ids(page("odd`name", 10, 0)), (V{7}));

  auto bad = engine_.get_table_data(h_, {db_, "people", 10, 0, std::string("no_such_col = 1"), std::nullopt});
  ASSERT_FALSE(bad);
  // The server's number and SQLSTATE come first, as its own client shows them.
  EXPECT_EQ(bad.error().message().rfind("Sorgu çalıştırılamadı: 1054 (42S22): Unknown column 'no_such_col' in ", 0), 0u)
      << bad.error().message();
}

TEST_F(MariadbTableData, Counts) {
  EXPECT_EQ(engine_.count_table_rows(h_, db_, "people", std::nullopt).value(), 30u);
  EXPECT_EQ(engine_.count_table_rows(h_, db_, "people", std::string("score = 1")).value(), 10u);
  EXPECT_EQ(engine_.count_table_rows(h_, db_, "people", std::string("  ")).value(), 30u);
  EXPECT_EQ(engine_.count_table_rows(h_, db_, "empty_t", std::nullopt).value(), 0u);
  auto missing = engine_.count_table_rows(h_, db_, "no_such_table", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Sorgu çalıştırılamadı: 1146 (42S02): Table '" + db_ + ".no_such_table' doesn't exist");
}

TEST_F(MariadbTableData, EditsInOneTransaction) {
  const std::vector<DataChange> changes = {
      {"insert", {}, {cv("id", std::int64_t{100}), cv("name", std::string("new"))}},
      // Key cells on an insert and value cells on a delete are not bound.
      {"insert", {cv("id", std::int64_t{999})}, {cv("id", std::int64_t{101}), cv("note", std::monostate{})}},
      {"update", {cv("id", std::int64_t{1})}, {cv("name", std::string("bir")), cv("score", 2.0)}},
      // A Null key cell matches the row whose column is NULL.
      {"update", {cv("id", std::int64_t{4}), cv("note", std::monostate{})}, {cv("name", std::string("dört"))}},
      {"delete", {cv("id", std::int64_t{2})}, {cv("name", std::string("ignored"))}},
      // A row that is not there: no error, nothing counted.
      {"update", {cv("id", std::int64_t{12345})}, {cv("name", std::string("x"))}},
  };
  auto total = engine_.apply_data_changes(h_, db_, "people", changes);
  ASSERT_TRUE(total) << total.error().message();
  EXPECT_EQ(*total, 5u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM people"), 31);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM people WHERE id = 1 AND name = 'bir' AND score = 2"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM people WHERE id = 4 AND name = 'dört'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM people WHERE id IN (2, 999)"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM people WHERE id = 101 AND note IS NULL"), 1);
  EXPECT_EQ(engine_.apply_data_changes(h_, db_, "people", {}).value(), 0u);
}

TEST_F(MariadbTableData, AFailingChangeRollsBackAll) {
  struct Case {
    const char* what;
    std::string table;
    std::vector<DataChange> changes;
    std::string error;
  };
  const DataChange ok_insert{"insert", {}, {cv("id", std::int64_t{200})}};
  const DataChange ok_update{"update", {cv("id", std::int64_t{3})}, {cv("name", std::string("changed"))}};
  const Case cases[] = {
      {"unknown kind", "people", {ok_insert, ok_update, {"upsert", {}, {cv("id", std::int64_t{1})}}},
       "Sorgu çalıştırılamadı: Geçersiz değişiklik türü: \"upsert\" (update|insert|delete olmalı)"},
      {"insert without values", "people", {ok_insert, {"insert", {}, {}}},
       "Sorgu çalıştırılamadı: INSERT için en az bir kolon değeri gerekli"},
      {"update without key", "people", {ok_insert, {"update", {}, {cv("name", std::string("x"))}}},
       "Sorgu çalıştırılamadı: UPDATE için WHERE eşleşmesi (key) gerekli"},
      {"update without values", "people", {ok_insert, {"update", {cv("id", std::int64_t{1})}, {}}},
       "Sorgu çalıştırılamadı: UPDATE için en az bir SET değeri gerekli"},
      {"delete without key", "people", {ok_insert, {"delete", {}, {}}},
       "Sorgu çalıştırılamadı: DELETE için WHERE eşleşmesi (key) gerekli"},
      {"the server refuses", "people", {ok_insert, ok_update, {"insert", {}, {cv("id", std::int64_t{1})}}},
       "Sorgu çalıştırılamadı: 1062 (23000): Duplicate entry '1' for key 'PRIMARY'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = engine_.apply_data_changes(h_, db_, c.table, c.changes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM people WHERE id = 200 OR name = 'changed'"), 0);
  }
}

TEST_F(MariadbTableData, AKeyThatMatchesSeveralRowsChangesNone) {
  struct Case {
    const char* what;
    DataChange change;
    std::string error;
  };
  const Case cases[] = {
      {"update of two alike rows", {"update", {cv("a", std::int64_t{1}), cv("b", std::string("x"))}, {cv("b", std::string("w"))}},
       "Sorgu çalıştırılamadı: 2. değişiklik (update) tek bir satır yerine 2 satırı etkiliyor; anahtar satırı tek "
       "başına belirlemiyor, hiçbir değişiklik uygulanmadı"},
      // The rows already hold the new value: counted by the rows matched,
      // not by those changed.
      {"update that changes nothing", {"update", {cv("a", std::int64_t{1})}, {cv("b", std::string("x"))}},
       "Sorgu çalıştırılamadı: 2. değişiklik (update) tek bir satır yerine 2 satırı etkiliyor; anahtar satırı tek "
       "başına belirlemiyor, hiçbir değişiklik uygulanmadı"},
      {"delete", {"delete", {cv("a", std::int64_t{1})}, {}},
       "Sorgu çalıştırılamadı: 2. değişiklik (delete) tek bir satır yerine 2 satırı etkiliyor; anahtar satırı tek "
       "başına belirlemiyor, hiçbir değişiklik uygulanmadı"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = engine_.apply_data_changes(
        h_, db_, "loose", {{"update", {cv("a", std::int64_t{2})}, {cv("b", std::string("v"))}}, c.change});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM loose WHERE a = 1 AND b = 'x'"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM loose WHERE b = 'y'"), 1);
  }
  // One row among them is found by its Null key.
  auto one = engine_.apply_data_changes(h_, db_, "loose", {{"update", {cv("a", std::monostate{})}, {cv("b", std::string("n"))}}});
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(*one, 1u);
}

using dv::test::KeptPages;

// One statement read as it streams gives the pages' rows, cells and
// columns that paging gives.
TEST_F(MariadbTableData, AStreamedReadGivesThePagedRows) {
  exec("CREATE TABLE mixed (id INT PRIMARY KEY, f FLOAT, d DOUBLE, m DECIMAL(10,3), t DATETIME(6), tm TIME(3), "
       "b BIT(5), bin VARBINARY(8), txt TEXT, flag TINYINT(1))", db_);
  exec("INSERT INTO mixed SELECT seq, seq / 3, seq / 7, seq / 9, '2024-02-03 04:05:06.5' + INTERVAL seq SECOND, "
       "SEC_TO_TIME(CAST(seq AS SIGNED) - 1000), seq % 32, UNHEX(HEX(seq)), IF(seq % 5 = 0, NULL, REPEAT('ç', seq % 300)), seq % 2 "
       "FROM seq_1_to_2500", db_);
  const TableDataQuery all{db_, "mixed", 5000, 0, std::nullopt, std::string("id")};
  const QueryResult paged = page("mixed", 5000, 0, std::nullopt, std::string("id"));
  ASSERT_EQ(paged.rows.size(), 2500u);
  TableDataQuery streamed_query = all;
  streamed_query.limit = 1000;
  KeptPages kept;
  auto streamed = engine_.stream_table_rows(h_, streamed_query, kept);
  ASSERT_TRUE(streamed) << streamed.error().message();
  EXPECT_TRUE(*streamed);
  ASSERT_EQ(kept.pages.size(), 3u);
  std::vector<Row> rows;
  for (const auto& p : kept.pages) {
    EXPECT_EQ(p.columns, paged.columns);
    rows.insert(rows.end(), p.rows.begin(), p.rows.end());
  }
  EXPECT_EQ(kept.pages[2].rows.size(), 500u);
  EXPECT_EQ(rows, paged.rows);

  // An empty table: one empty page. A sink that stops takes no more, and
  // the session serves the next call.
  KeptPages empty;
  ASSERT_TRUE(engine_.stream_table_rows(h_, {db_, "empty_t", 10, 0, std::nullopt, std::nullopt}, empty));
  ASSERT_EQ(empty.pages.size(), 1u);
  EXPECT_TRUE(empty.pages[0].rows.empty());
  KeptPages first;
  first.stop_after = 1;
  ASSERT_TRUE(engine_.stream_table_rows(h_, streamed_query, first));
  EXPECT_EQ(first.pages.size(), 1u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM mixed"), 2500);
  auto missing = engine_.stream_table_rows(h_, {db_, "no_such_table", 10, 0, std::nullopt, std::nullopt}, empty);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Sorgu çalıştırılamadı: 1146 (42S02): Table '" + db_ + ".no_such_table' doesn't exist");
}

// The page's text written as the rows arrive is the text of the page read
// as cells, for every kind of cell, empty pages and failures alike.
TEST_F(MariadbTableData, APageStreamsTheTextOfItsCells) {
  exec("CREATE TABLE shown (id INT PRIMARY KEY, u BIGINT UNSIGNED, f FLOAT, d DOUBLE, m DECIMAL(12,3), dt DATE, "
       "t DATETIME(3), tm TIME, y YEAR, b BIT(5), bin VARBINARY(8), txt TEXT, e ENUM('a','b'), j JSON, "
       "l1 VARCHAR(10) CHARACTER SET latin1)", db_);
  exec("INSERT INTO shown SELECT seq, 18446744073709551615 - seq, seq / 3, seq / 7, seq / -9, '2024-02-03' + "
       "INTERVAL seq DAY, '2024-02-03 04:05:06.5' + INTERVAL seq SECOND, SEC_TO_TIME(CAST(seq AS SIGNED) - 100), "
       "1950 + seq % 200, seq % 32, UNHEX(HEX(seq)), IF(seq % 5 = 0, NULL, CONCAT(REPEAT('ç\"\\\\', seq % 7), '\\n')), "
       "IF(seq % 2, 'a', 'b'), JSON_OBJECT('n', seq), IF(seq % 3 = 0, NULL, X'636166E9') FROM seq_1_to_300", db_);
  const OptText none;
  const TableDataQuery cases[] = {
      {db_, "shown", 1000, 0, none, std::string("id")},
      {db_, "shown", 7, 290, none, std::string("id DESC")},
      {db_, "shown", 50, 0, std::string("id % 4 = 0"), none},
      {db_, "shown", 50, 0, std::string("id < 0"), none},
      {db_, "shown", 0, 0, none, none},
      {db_, "empty_t", 10, 0, none, none},
      {db_, "odd`name", 10, 0, none, none},
      {db_, "shown", 10, 0, std::string("no_such_col = 1"), none},
      {db_, "no_such_table", 10, 0, none, none},
  };
  for (const auto& q : cases) dv::test::expect_streamed_page_alike(engine_, h_, q);
}

std::vector<DataChange> named_rows(const char* column, int from, int count) {
  std::vector<DataChange> out;
  for (int n = from; n < from + count; ++n)
    out.push_back({"insert", {}, {cv("id", std::int64_t{n}), cv(column, "r" + std::to_string(n))}});
  return out;
}

// Inserts of the same columns travel many rows to a statement; what they
// write and how they fail is what single inserts would write and say.
TEST_F(MariadbTableData, RowsOfManyInsertsTravelTogetherAsAlone) {
  std::vector<DataChange> rows;
  const std::string long_text(700000, 'l');
  for (int n = 1; n <= 1200; ++n) {
    CellValue body = n % 3 == 0 ? CellValue{} : CellValue{std::string("b") + std::to_string(n)};
    if (n == 5 || n == 7) body = long_text + std::to_string(n);  // past what one statement carries
    rows.push_back({"insert", {}, {cv("id", std::int64_t{n}), cv("n", n % 4 == 0 ? CellValue{} : CellValue{std::int64_t{n} << 40}),
                                   cv("x", n / 8.0), cv("name", std::string("ad-çğ-") + std::to_string(n)),
                                   cv("body", body), cv("data", Bytes{0, static_cast<std::uint8_t>(n), 255})}});
  }
  auto total = engine_.apply_data_changes(h_, db_, "kinds", rows);
  ASSERT_TRUE(total) << total.error().message();
  EXPECT_EQ(*total, 1200u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM kinds WHERE body IS NULL AND id % 3 = 0"), 400);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM kinds WHERE n IS NULL AND id % 4 = 0"), 300);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM kinds WHERE n = id << 40 AND x = id / 8 AND name = CONCAT('ad-çğ-', id) "
                   "AND data = CONCAT(X'00', CHAR(id % 256), X'FF')"),
            900);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM kinds WHERE LENGTH(body) = 700001 AND body LIKE 'lll%'"), 2);

  // A refused row in the middle of a run, alone and among others: the same
  // text (the server numbers the rows of one statement), nothing left over.
  struct Case {
    const char* what;
    std::size_t bad_at;
    ColumnValue bad;
  };
  const Case cases[] = {
      {"a text too long", 300, cv("name", std::string(25, 'x'))},
      {"a key taken", 299, cv("id", std::int64_t{7})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DataChange> batch = named_rows("name", 5000, 600);
    for (auto& v : batch[c.bad_at].values) {
      if (v.column == c.bad.column) v.value = c.bad.value;
    }
    auto alone = engine_.apply_data_changes(h_, db_, "kinds", {batch[c.bad_at]});
    ASSERT_FALSE(alone);
    auto r = engine_.apply_data_changes(h_, db_, "kinds", batch);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), alone.error().message());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM kinds WHERE id >= 5000"), 0);
  }

  // A table that keeps what a statement wrote before it failed gets the
  // rows one by one: those before the refused one stay, as they always did,
  // and the text says so.
  std::vector<DataChange> plain = named_rows("name", 1, 5);
  plain[2].values[1].value = std::string("too long");
  auto refused = engine_.apply_data_changes(h_, db_, "plain", plain);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Sorgu çalıştırılamadı: 1406 (22001): Data too long for column 'name' at row 1\n"
            "Geri alınamayan yazılar: plain (2 satır)");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM plain"), 2);
}

// Updates of the same columns by a unique key travel many rows to a
// statement; what they write, count and say on a refusal is what single
// updates would.
TEST_F(MariadbTableData, UpdatesByAUniqueKeyTravelTogetherAsAlone) {
  exec("INSERT INTO kinds (id, n, name) SELECT seq, seq, CONCAT('n', seq) FROM seq_1_to_250", db_);
  auto updates = [](int count) {
    std::vector<DataChange> out;
    for (int n = 1; n <= count; ++n) {
      out.push_back({"update", {cv("id", std::int64_t{n})},
                     {cv("name", "ad-çğ-" + std::to_string(n)), cv("n", n % 5 == 0 ? CellValue{} : CellValue{std::int64_t{2} * n})}});
    }
    return out;
  };
  std::vector<DataChange> batch = updates(250);
  // The same row again (its later values stay), a row that is not there and
  // one that already holds its values: neither of the last two counts.
  batch.push_back({"update", {cv("id", std::int64_t{7})}, {cv("name", std::string("yedi")), cv("n", std::int64_t{70})}});
  batch.push_back({"update", {cv("id", std::int64_t{999})}, {cv("name", std::string("yok")), cv("n", std::int64_t{1})}});
  batch.push_back({"update", {cv("id", std::int64_t{8})}, {cv("name", std::string("ad-çğ-8")), cv("n", std::int64_t{16})}});
  auto total = engine_.apply_data_changes(h_, db_, "kinds", batch);
  ASSERT_TRUE(total) << total.error().message();
  EXPECT_EQ(*total, 251u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM kinds WHERE name = CONCAT('ad-çğ-', id) AND n <=> IF(id % 5 = 0, NULL, 2 * id)"),
            249);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM kinds WHERE id = 7 AND name = 'yedi' AND n = 70"), 1);

  std::vector<DataChange> refused = updates(250);
  for (auto& c : refused) c.values[0].value = std::string("yeni");
  refused[150].values[0].value = std::string(25, 'x');
  auto alone = engine_.apply_data_changes(h_, db_, "kinds", {refused[150]});
  ASSERT_FALSE(alone);
  auto r = engine_.apply_data_changes(h_, db_, "kinds", refused);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), alone.error().message());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM kinds WHERE name = 'yeni'"), 0);
}


// A table whose columns another client changed reads on the same session
// as it now is: the statements the session had prepared for it are stale.
TEST_F(MariadbTableData, ATableReadsAfterAnotherClientChangedIt) {
  DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
  const auto by_client = [&](const std::string& sql) {
    const auto ran = dv::test::run_process({"mariadb", "--no-defaults", "--protocol=TCP", "-h", options_.host, "-P",
                                            std::to_string(options_.port), "-u", options_.user, db_},
                                           sql, {"MYSQL_PWD=" + password});
    ASSERT_EQ(ran.exit_code, 0) << sql << ": " << ran.err;
  };
  using S = std::string;
  const dv::test::ColumnChange cases[] = {
      {"add", "ALTER TABLE shape ADD COLUMN c INT DEFAULT 7", {"id", "a", "b", "c"},
       {std::int64_t{1}, std::int64_t{10}, S("x"), std::int64_t{7}}},
      {"drop", "ALTER TABLE shape DROP COLUMN a", {"id", "b"}, {std::int64_t{1}, S("x")}},
      {"retype", "ALTER TABLE shape MODIFY a VARCHAR(10)", {"id", "a", "b"}, {std::int64_t{1}, S("10"), S("x")}},
      {"replace", "ALTER TABLE shape DROP COLUMN a, ADD COLUMN z VARCHAR(3) DEFAULT 'new'", {"id", "b", "z"},
       {std::int64_t{1}, S("x"), S("new")}},
      {"recreate", "DROP TABLE shape; CREATE TABLE shape (id INT PRIMARY KEY, b DOUBLE); INSERT INTO shape VALUES (1, 0.5)",
       {"id", "b"}, {std::int64_t{1}, 0.5}},
  };
  for (const auto& change : cases) {
    exec("DROP TABLE IF EXISTS shape", db_);
    exec("CREATE TABLE shape (id INT PRIMARY KEY, a INT, b VARCHAR(10))", db_);
    exec("INSERT INTO shape VALUES (1, 10, 'x'), (2, 20, 'y')", db_);
    dv::test::expect_read_after_change(engine_, h_, {db_, "shape", 100, 0, std::nullopt, std::string("id")}, change,
                                       by_client);
  }
  // A write whose result changed is not run a second time: it fails once,
  // having written once, and runs as it now is the next time.
  exec("DROP TABLE IF EXISTS shape", db_);
  exec("CREATE TABLE shape (id INT PRIMARY KEY, a INT)", db_);
  const std::string insert = "INSERT INTO shape (id) SELECT COALESCE(MAX(id), 0) + 1 FROM shape RETURNING *";
  EXPECT_EQ(query(insert).columns.size(), 2u);
  by_client("ALTER TABLE shape ADD COLUMN c INT DEFAULT 7");
  EXPECT_FALSE(engine_.run_query(h_, insert, db_));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM shape"), 2);
  const auto third = query(insert);
  EXPECT_EQ(dv::test::column_names(third), (std::vector<std::string>{"id", "a", "c"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM shape"), 3);
}

}  // namespace
}  // namespace dv::db
