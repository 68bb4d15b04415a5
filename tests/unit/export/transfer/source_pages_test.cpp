/*
 * Runs SourcePager over SQLite tables and checks both the rows it delivers and the page requests
 * it makes. The fixture installs a recording engine, and the tests compare its list of requests
 * with the expected limits, offsets, orders and conditions. The shape of the key picks the way of
 * reading: a single key continues after the last value, a composite key uses offsets, and a table
 * without a key is read in one request. That list must be cleared before a pager starts, or
 * requests of an earlier table would be counted.
 */
#include <gtest/gtest.h>

#include <set>

#include "export/transfer/source_pages.h"
#include "support/recorded_sqlite.h"

namespace dv::export_ {
namespace {

using dv::db::ServerFlavour;

class SourcePages : public dv::test::RecordedSqliteTest {
 protected:
  // The engine is installed before the database is opened, and its address is kept so that the
  // tests can look at what it recorded.
  void SetUp() override {
    engine_ = &install();
    h_ = open("pages.db");
  }
  // Declaring this name hides the inherited exec, so the call has to name the base class.
  void exec(const std::string& sql) { RecordedSqliteTest::exec(h_, sql); }
  // Fills T with N rows numbered 1..N through a recursive CTE.
  void fill(const std::string& t, const std::string& columns, const std::string& values, int n) {
    // The values are SQL expressions over i and go into the statement as they are. The first row
    // is made without a test of the limit, so n must be at least 1; zero would still insert one
    // row.
    exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + std::to_string(n) +
         ") INSERT INTO " + t + " (" + columns + ") SELECT " + values + " FROM s");
  }
  // Every first cell, as text, and the pager's mode.
  std::pair<std::vector<std::string>, SourcePager::Mode> read_all(const std::string& t) {
    auto def = m_.get_table_def(h_, "", t);
    EXPECT_TRUE(def);
    // Cleared after the table definition is fetched, so only the pager's own requests are left to
    // count.
    engine_->pages.clear();
    SourcePager pager(m_, h_, "", t, ServerFlavour::Sqlite, *def);
    std::vector<std::string> out;
    dv::db::QueryResult page;
    while (true) {
      auto more = pager.next(page);
      EXPECT_TRUE(more) << (more ? "" : more.error());
      // False marks the end of the table; an error ends the loop as well, after the expectation
      // has reported it.
      if (!more || !*more) break;
      EXPECT_TRUE(page.rows.empty() || !page.columns.empty());
      for (const auto& row : page.rows) {
        // A first cell that is neither an integer nor text is left out, so a wrong type shows as a
        // missing row.
        if (const auto* n = std::get_if<std::int64_t>(&row[0])) out.push_back(std::to_string(*n));
        if (const auto* s = std::get_if<std::string>(&row[0])) out.push_back(*s);
      }
    }
    return {out, pager.mode()};
  }

  dv::test::RecordingEngine* engine_ = nullptr;
  dv::db::ConnectionHandle h_;
};

TEST_F(SourcePages, IntegerKeyReadsByKeyNotOffset) {
  exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  // The ids run from 3 to 7500 in steps of 3, so a key value differs from a row number. Row 1000
  // has id 3000 and row 2000 has id 6000, the two bounds expected below. The third page brings
  // only 500 rows, and a short page ends the reading without a fourth request.
  fill("t", "id, v", "i * 3, 'x'", 2500);
  auto [rows, mode] = read_all("t");
  EXPECT_EQ(mode, SourcePager::Mode::ByKey);
  ASSERT_EQ(rows.size(), 2500u);
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), 2500u);
  ASSERT_EQ(engine_->pages.size(), 3u);
  for (const auto& p : engine_->pages) {
    EXPECT_EQ(p.offset, 0u);
    EXPECT_EQ(p.limit, 1000u);
    EXPECT_EQ(p.order_by.value_or(""), "\"id\"");
  }
  EXPECT_FALSE(engine_->pages[0].where_clause);
  EXPECT_EQ(engine_->pages[1].where_clause.value_or(""), "\"id\" > 3000");
  EXPECT_EQ(engine_->pages[2].where_clause.value_or(""), "\"id\" > 6000");
}

TEST_F(SourcePages, TextKeyWithQuotesAndTheOtherModes) {
  exec("CREATE TABLE tk (k TEXT PRIMARY KEY, v INT)");
  // The padding to five digits makes text order equal to number order. The 1000th key is it's
  // 01000, and its quote must be doubled again when it becomes the bound of the second page.
  fill("tk", "k, v", "printf('it''s %05d', i), i", 1001);
  auto [text_rows, text_mode] = read_all("tk");
  EXPECT_EQ(text_mode, SourcePager::Mode::ByKey);
  EXPECT_EQ(text_rows.size(), 1001u);
  ASSERT_EQ(engine_->pages.size(), 2u);
  EXPECT_EQ(engine_->pages[1].where_clause.value_or(""), "\"k\" > 'it''s 01000'");

  // A composite key pages by offset in key order.
  exec("CREATE TABLE c (a INT, b INT, PRIMARY KEY (a, b))");
  // Column a repeats, but b is different in every row, so the pairs are unique.
  fill("c", "a, b", "i % 7, i", 1000);
  auto [composite, composite_mode] = read_all("c");
  EXPECT_EQ(composite_mode, SourcePager::Mode::ByOffset);
  EXPECT_EQ(composite.size(), 1000u);
  ASSERT_EQ(engine_->pages.size(), 2u);  // exactly 1000 rows: a second, empty page
  EXPECT_EQ(engine_->pages[1].offset, 1000u);
  EXPECT_EQ(engine_->pages[1].order_by.value_or(""), "\"a\", \"b\"");

  // No key: one request, never unordered pages.
  exec("CREATE TABLE h (v INT)");
  fill("h", "v", "i", 2345);
  auto [heap, heap_mode] = read_all("h");
  EXPECT_EQ(heap_mode, SourcePager::Mode::Whole);
  EXPECT_EQ(heap.size(), 2345u);
  ASSERT_EQ(engine_->pages.size(), 1u);
  EXPECT_FALSE(engine_->pages[0].order_by);

  exec("CREATE TABLE e (id INTEGER PRIMARY KEY)");
  auto [empty, empty_mode] = read_all("e");
  EXPECT_TRUE(empty.empty());
  // An empty table still costs one request, since only its answer shows that there is nothing.
  EXPECT_EQ(engine_->pages.size(), 1u);
}

// A reader wanting only the first rows: a table without a key is asked for
// no more of them, and a taker that stops is handed no further page.
TEST_F(SourcePages, ALimitAndAStopEndTheReading) {
  exec("CREATE TABLE h (v INT)");
  fill("h", "v", "i", 2345);
  exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v INT)");
  fill("t", "id, v", "i, i", 3500);
  for (const char* table : {"h", "t"}) {
    SCOPED_TRACE(table);
    auto def = m_.get_table_def(h_, "", table);
    ASSERT_TRUE(def);
    engine_->pages.clear();
    SourcePager pager(m_, h_, "", table, ServerFlavour::Sqlite, *def);
    // The limit trims the single request for h to 1500 rows. The keyed table t keeps its pages of
    // 1000, so the taker sees 2000 rows and ends the reading itself.
    pager.limit_rows(1500);
    std::size_t rows = 0;
    std::size_t pages = 0;
    auto read = pager.each_page([&](dv::db::QueryResult& page) -> std::optional<std::string> {
      rows += page.rows.size();
      // Stopping from inside the taker lets the current page count and prevents the next request;
      // t would otherwise have gone on to 3500 rows.
      if (++pages == 2) pager.stop();
      return std::nullopt;
    });
    // An empty result means success here: the optional carries an error text, not a value.
    EXPECT_FALSE(read);
    if (std::string(table) == "h") {
      EXPECT_EQ(rows, 1500u);
      ASSERT_EQ(engine_->pages.size(), 1u);
      EXPECT_EQ(engine_->pages[0].limit, 1500u);
    } else {
      EXPECT_EQ(rows, 2000u);
      EXPECT_EQ(engine_->pages.size(), 2u);
    }
  }
}

TEST_F(SourcePages, AFailedPageIsTheErrorText) {
  // The definition is made by hand because the table does not exist. Building the pager succeeds,
  // and the error appears with the first page.
  auto def = dv::db::TableDef{"missing", {}, {}, {}, {}, {}, {}};
  SourcePager pager(m_, h_, "", "missing", ServerFlavour::Sqlite, def);
  dv::db::QueryResult page;
  auto r = pager.next(page);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("missing"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace dv::export_
