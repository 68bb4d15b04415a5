/*
 * Checks how edits made in a grid become SQL with placeholders plus the list of cells to bind. One
 * function turns a single change into a statement, another counts how many updates in a row can
 * share one statement, and a third builds that shared statement. The order of the cells must match
 * the order of the placeholders, so the tests compare both. Invalid changes come back as an error
 * text instead of a statement.
 */
#include <gtest/gtest.h>

#include "db/grid_edits/grid_edits.h"

namespace dv::db {
namespace {

ColumnValue cv(const char* column, CellValue v) { return ColumnValue{column, std::move(v)}; }

TEST(GridEdits, StatementsBindOnlyTheCellsTheyUse) {
  // The second member is the text placed after a quoted key column. MySQL's <=> also matches NULL
  // with NULL, so a NULL key can be bound like any other value.
  const GridDialect mysql{ServerFlavour::Mariadb, " <=> ?"};
  struct Case {
    const char* what;
    DataChange change;
    const char* sql;
    std::vector<std::int64_t> cells;  // the bound values, in order
  };
  // Each cell has its own number, so a swapped or surplus binding shows up. In the update the
  // value 1 comes before the keys 9 and 8, because SET stands before WHERE.
  const Case cases[] = {
      {"insert, its key cells left out", {"insert", {cv("k", std::int64_t{9})}, {cv("a", std::int64_t{1}), cv("b`c", std::int64_t{2})}},
       "INSERT INTO t (`a`, `b``c`) VALUES (?, ?)", {1, 2}},
      {"update: values, then key", {"update", {cv("k", std::int64_t{9}), cv("j", std::int64_t{8})}, {cv("a", std::int64_t{1})}},
       "UPDATE t SET `a` = ? WHERE `k` <=> ? AND `j` <=> ?", {1, 9, 8}},
      {"delete, its value cells left out", {"delete", {cv("k", std::int64_t{9})}, {cv("a", std::int64_t{1})}},
       "DELETE FROM t WHERE `k` <=> ?", {9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto st = grid_change_statement(mysql, "t", c.change);
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(st->sql, c.sql);
    std::vector<std::int64_t> bound;
    // The statement lists pointers to cells, not values, so the change has to stay alive while
    // they are read.
    for (const CellValue* v : st->cells) bound.push_back(std::get<std::int64_t>(*v));
    EXPECT_EQ(bound, c.cells);
  }
  // Just the text is checked here: the change is a temporary and is gone by the next line.
  auto sqlite = grid_change_statement({ServerFlavour::Sqlite, " IS ?"}, "\"t\"", {"delete", {cv("k", std::int64_t{1})}, {}});
  EXPECT_EQ(sqlite->sql, "DELETE FROM \"t\" WHERE \"k\" IS ?");

  // Firebird: "= ?" for a value, "IS NULL" without a cell for a NULL key.
  const GridDialect firebird{ServerFlavour::Firebird, " = ?", true};
  const DataChange update{"update", {cv("K", std::monostate{}), cv("J", std::int64_t{8})}, {cv("A\"B", std::int64_t{1})}};
  auto fb = grid_change_statement(firebird, "\"T\"", update);
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->sql, "UPDATE \"T\" SET \"A\"\"B\" = ? WHERE \"K\" IS NULL AND \"J\" = ?");
  // The change has three cells, but the null key K is not bound. That leaves the new value first
  // and J's 8 second; a cell kept for K would shift every later placeholder.
  ASSERT_EQ(fb->cells.size(), 2u);
  EXPECT_EQ(*fb->cells[1], CellValue(std::int64_t{8}));
  auto only_null = grid_change_statement(firebird, "\"T\"", {"delete", {cv("K", std::monostate{})}, {}});
  EXPECT_EQ(only_null->sql, "DELETE FROM \"T\" WHERE \"K\" IS NULL");
  EXPECT_TRUE(only_null->cells.empty());
}

// Builds an update with the single key column id and one value, so that two calls have the same
// shape unless another column is named.
DataChange update(std::int64_t id, CellValue a, const char* column = "a") {
  return {"update", {cv("id", id)}, {cv(column, std::move(a))}};
}

TEST(GridEdits, UpdatesOfOneShapeGoAsOneStatement) {
  struct Case {
    const char* what;
    std::vector<DataChange> changes;
    // The number of changes, counted from the start index, that may go together. It is 1 when the
    // next change does not fit, as the first can still go alone.
    std::size_t run;
  };
  // In most rows one thing differs between neighbouring changes, and the run stops just before it.
  // Id 1 coming back in the third change gives a run of 2: one CASE statement could not apply two
  // edits to the same row one after the other.
  const Case cases[] = {
      {"same columns, Null beside a kind", {update(1, std::int64_t{1}), update(2, {}), update(3, std::int64_t{3})}, 3},
      {"another column ends it", {update(1, std::int64_t{1}), update(2, std::int64_t{2}, "b")}, 1},
      {"a key seen before ends it", {update(1, std::int64_t{1}), update(2, std::int64_t{2}), update(1, std::int64_t{3})}, 2},
      {"ints then a double would round", {update(1, std::int64_t{1}), update(2, 2.5)}, 1},
      {"an insert ends it", {update(1, std::int64_t{1}), {"insert", {}, {cv("a", std::int64_t{1})}}}, 1},
      {"a key column set goes alone", {{"update", {cv("id", std::int64_t{1})}, {cv("id", std::int64_t{9})}},
                                       {"update", {cv("id", std::int64_t{2})}, {cv("id", std::int64_t{8})}}}, 1},
      {"a double key goes alone", {{"update", {cv("id", 1.5)}, {cv("a", std::int64_t{1})}},
                                   {"update", {cv("id", 2.5)}, {cv("a", std::int64_t{1})}}}, 1},
      {"at most four rows", {update(1, {}), update(2, {}), update(3, {}), update(4, {}), update(5, {})}, 4},
  };
  for (const auto& c : cases) {
    // The arguments after the changes are the start index, then the limits on rows, bound cells
    // and bytes of text. The limits of 100 are out of reach here, so just the four rows can cut a
    // run short.
    EXPECT_EQ(grid_update_run(c.changes, 0, 4, 100, 100), c.run) << c.what;
  }
  // Eight cells a row here: (key, value) per column and the key once more.
  const std::vector<DataChange> wide(5, {"update", {cv("id", std::int64_t{1}), cv("j", std::int64_t{1})},
                                         {cv("a", std::int64_t{1}), cv("b", std::int64_t{1})}});
  std::vector<DataChange> distinct = wide;
  // Gives each change its own j, so the keys (1,0) to (1,4) differ and only the limits can end the
  // run.
  for (std::size_t i = 0; i < distinct.size(); ++i) distinct[i].key[1].value = static_cast<std::int64_t>(i);
  // Two SET columns take three cells each, two keys and a value, and the WHERE takes the two keys
  // again, which makes eight. Two rows need 16 cells and three need 24, one more than the limit of
  // 23.
  EXPECT_EQ(grid_update_run(distinct, 0, 10, 23, 100), 2u);
  EXPECT_EQ(grid_update_run(distinct, 0, 10, 100, 100), 5u);
  // All five changes in wide have the same key, so the second already ends the run.
  EXPECT_EQ(grid_update_run(wide, 0, 10, 100, 100), 1u);
  const std::vector<DataChange> texts = {update(1, std::string(6, 'x')), update(2, std::string(6, 'y')),
                                         update(3, std::string(6, 'z'))};
  // Each text has 6 bytes: two reach the limit of 12 exactly, which is allowed, and a third would
  // make 18.
  EXPECT_EQ(grid_update_run(texts, 0, 10, 100, 12), 2u);

  const std::vector<DataChange> two = {{"update", {cv("id", std::int64_t{1}), cv("j", std::monostate{})},
                                        {cv("a", std::string("x")), cv("b`c", std::int64_t{5})}},
                                       {"update", {cv("id", std::int64_t{2}), cv("j", std::int64_t{7})},
                                        {cv("a", std::monostate{}), cv("b`c", std::int64_t{6})}}};
  // The last two arguments are the start index and the number of changes. ELSE with the column
  // itself leaves a value as it is when no WHEN matches, and the WHERE keeps the update to the
  // listed rows.
  const auto st = grid_update_rows_statement({ServerFlavour::Mariadb, " <=> ?"}, "t", two, 0, 2);
  EXPECT_EQ(st.sql,
            "UPDATE t SET `a` = CASE WHEN `id` <=> ? AND `j` <=> ? THEN ? WHEN `id` <=> ? AND `j` <=> ? THEN ? "
            "ELSE `a` END, `b``c` = CASE WHEN `id` <=> ? AND `j` <=> ? THEN ? WHEN `id` <=> ? AND `j` <=> ? THEN ? "
            "ELSE `b``c` END WHERE (`id` <=> ? AND `j` <=> ?) OR (`id` <=> ? AND `j` <=> ?)");
  // The cells go column by column, and within a column row by row as id, j and new value. The keys
  // of each row follow once more for the WHERE. That is 2 x 2 x 3 + 2 x 2 = 16 cells, with nulls
  // bound like the rest.
  const std::vector<CellValue> bound = {std::int64_t{1}, {}, std::string("x"), std::int64_t{2}, std::int64_t{7}, {},
                                        std::int64_t{1}, {}, std::int64_t{5}, std::int64_t{2}, std::int64_t{7},
                                        std::int64_t{6}, std::int64_t{1}, {}, std::int64_t{2}, std::int64_t{7}};
  // The sizes must agree before the loop, which indexes the cells by the length of the expected
  // list.
  ASSERT_EQ(st.cells.size(), bound.size());
  for (std::size_t i = 0; i < bound.size(); ++i) EXPECT_EQ(*st.cells[i], bound[i]) << i;
}

TEST(GridEdits, Refusals) {
  const GridDialect d{ServerFlavour::Mysql, " <=> ?"};
  // The kind is matched by exact case, so "Insert" is refused although its values are fine. In the
  // other rows the cells sit in the list that the kind does not use, or the key is missing. An
  // update or delete without a key must be refused, as it would have no WHERE and touch the whole
  // table.
  const std::pair<DataChange, const char*> cases[] = {
      {{"Insert", {}, {cv("a", std::int64_t{1})}}, "Geçersiz değişiklik türü: \"Insert\" (update|insert|delete olmalı)"},
      {{"insert", {cv("a", std::int64_t{1})}, {}}, "INSERT için en az bir kolon değeri gerekli"},
      {{"update", {cv("a", std::int64_t{1})}, {}}, "UPDATE için en az bir SET değeri gerekli"},
      {{"update", {}, {cv("a", std::int64_t{1})}}, "UPDATE için WHERE eşleşmesi (key) gerekli"},
      {{"delete", {}, {cv("a", std::int64_t{1})}}, "DELETE için WHERE eşleşmesi (key) gerekli"},
  };
  for (const auto& [change, error] : cases) {
    auto st = grid_change_statement(d, "t", change);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), error);
  }
  // The first number is printed as the position of the change and the last as the count of rows it
  // touched.
  EXPECT_EQ(grid_change_matches_many(3, {"delete", {}, {}}, 7),
            "3. değişiklik (delete) tek bir satır yerine 7 satırı etkiliyor; anahtar satırı tek başına "
            "belirlemiyor, hiçbir değişiklik uygulanmadı");
}

}  // namespace
}  // namespace dv::db
