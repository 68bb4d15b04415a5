// The data grid of the PostgreSQL engine on the real server: pages, counts
// and edits in one transaction, uuid keys and NULLs included.
#include "postgres_env.h"

namespace dv::db {
namespace {

ColumnValue cv(const char* column, CellValue v) { return ColumnValue{column, std::move(v)}; }

class PostgresTableData : public ::testing::Test {
 protected:
  static constexpr const char* kDb = "dv_pg_grid";
  void SetUp() override {
    DV_POSTGRES_OPTIONS(o);
    h_ = e_.open(o, "");
    e_.ensure_database(h_, kDb);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    table_ = "t_" + name + "\"q.";  // a quote and a dot: one quoted name
    quoted_ = "\"t_" + name + "\"\"q.\"";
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

  static std::string uuid(int n) {
    std::string digits = std::to_string(n);
    return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
  }
  TableDataQuery page(std::uint32_t limit, std::uint32_t offset, OptText where = {}, OptText order = {}) const {
    return TableDataQuery{kDb, table_, limit, offset, std::move(where), std::move(order)};
  }
  CellValue cell(const std::string& sql) { return e_.scalar(h_, sql, std::string(kDb)); }

  PgEngine e_;
  ConnectionHandle h_;
  std::string table_, quoted_;
};

TEST_F(PostgresTableData, PagesAndCounts) {
  auto r = e_.engine.get_table_data(h_, page(5, 10, std::nullopt, std::string("n")));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->rows.size(), 5u);
  EXPECT_EQ(r->affected_rows, 5u);
  ASSERT_EQ(r->columns.size(), 7u);
  EXPECT_EQ(r->columns[0], (ColumnMeta{"id", std::string("UUID")}));
  EXPECT_EQ(r->rows[0][0], CellValue(uuid(11)));
  EXPECT_EQ(r->rows[0][2], CellValue(std::string("2024-01-12")));
  EXPECT_EQ(r->rows[0][3], CellValue(std::string("13.75")));
  // Blank clauses are left out; a comment ending a clause keeps the LIMIT.
  auto filtered = e_.engine.get_table_data(h_, page(3, 0, std::string("  n > 20 -- over twenty"), std::string("  ")));
  ASSERT_TRUE(filtered) << filtered.error().message();
  EXPECT_EQ(filtered->rows.size(), 3u);
  auto stacked = e_.engine.get_table_data(h_, page(3, 0, std::string("true; DELETE FROM x")));
  EXPECT_FALSE(stacked);

  struct Case {
    OptText where;
    std::uint64_t count;
  };
  for (const auto& c : {Case{std::nullopt, 30}, Case{std::string(" "), 30}, Case{std::string("note IS NULL"), 15},
                        Case{std::string("n > 100"), 0}}) {
    auto n = e_.engine.count_table_rows(h_, kDb, table_, c.where);
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ(*n, c.count) << c.where.value_or("<none>");
  }
}

TEST_F(PostgresTableData, EditsOfEveryColumnTypeInOneTransaction) {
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
  EXPECT_EQ(*n, 4u);
  const std::string where = " FROM " + quoted_ + " WHERE id = ";
  EXPECT_EQ(show_cell(cell("SELECT data" + where + "'" + uuid(99) + "'")), "Bytes 0 1 255");
  EXPECT_EQ(cell("SELECT day::text" + where + "'" + uuid(99) + "'"), CellValue(std::string("2030-02-03")));
  EXPECT_EQ(cell("SELECT price::text || coalesce(day::text, '-') || coalesce(n::text, '-')" + where + "'" + uuid(1) + "'"),
            CellValue(std::string("2.50--")));
  EXPECT_EQ(cell("SELECT note" + where + "'" + uuid(3) + "'"), CellValue(std::string("was null")));
  EXPECT_EQ(cell("SELECT count(*)" + where + "'" + uuid(2) + "'"), CellValue(std::int64_t{0}));

  auto none = e_.engine.apply_data_changes(h_, kDb, table_, {});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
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
    EXPECT_EQ(cell("SELECT count(*) FROM " + quoted_ + " WHERE n IN (7, 8)"), CellValue(std::int64_t{2}));
  }
}

// Long lists go to the server in several pipelines: counts add up, and the
// first failing change in list order is the one reported, also when a later
// change cannot even be prepared.
TEST_F(PostgresTableData, LongListsOfInsertsKeepOrderAndFailures) {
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
  std::vector<DataChange> duplicate_late = inserts(2000, 600);
  duplicate_late[450] = inserts(1100, 1)[0];
  std::vector<DataChange> duplicate_then_unpreparable = inserts(2000, 200);
  duplicate_then_unpreparable[10] = inserts(1100, 1)[0];
  duplicate_then_unpreparable.push_back({"insert", {}, {cv("nope", std::int64_t{1})}});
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
    EXPECT_EQ(cell("SELECT count(*) FROM " + quoted_ + " WHERE n >= 2000"), CellValue(std::int64_t{0}));
  }
  // The connection serves the next call normally.
  auto again = e_.engine.apply_data_changes(h_, kDb, table_, inserts(3000, 3));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, 3u);
}

}  // namespace
}  // namespace dv::db
