#include <gtest/gtest.h>

#include "db/grid_edits/grid_edits.h"

namespace dv::db {
namespace {

ColumnValue cv(const char* column, CellValue v) { return ColumnValue{column, std::move(v)}; }

TEST(GridEdits, StatementsBindOnlyTheCellsTheyUse) {
  const GridDialect mysql{ServerFlavour::Mariadb, " <=> ?"};
  struct Case {
    const char* what;
    DataChange change;
    const char* sql;
    std::vector<std::int64_t> cells;  // the bound values, in order
  };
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
    for (const CellValue* v : st->cells) bound.push_back(std::get<std::int64_t>(*v));
    EXPECT_EQ(bound, c.cells);
  }
  auto sqlite = grid_change_statement({ServerFlavour::Sqlite, " IS ?"}, "\"t\"", {"delete", {cv("k", std::int64_t{1})}, {}});
  EXPECT_EQ(sqlite->sql, "DELETE FROM \"t\" WHERE \"k\" IS ?");

  // Firebird: "= ?" for a value, "IS NULL" without a cell for a NULL key.
  const GridDialect firebird{ServerFlavour::Firebird, " = ?", true};
  const DataChange update{"update", {cv("K", std::monostate{}), cv("J", std::int64_t{8})}, {cv("A\"B", std::int64_t{1})}};
  auto fb = grid_change_statement(firebird, "\"T\"", update);
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->sql, "UPDATE \"T\" SET \"A\"\"B\" = ? WHERE \"K\" IS NULL AND \"J\" = ?");
  ASSERT_EQ(fb->cells.size(), 2u);
  EXPECT_EQ(*fb->cells[1], CellValue(std::int64_t{8}));
  auto only_null = grid_change_statement(firebird, "\"T\"", {"delete", {cv("K", std::monostate{})}, {}});
  EXPECT_EQ(only_null->sql, "DELETE FROM \"T\" WHERE \"K\" IS NULL");
  EXPECT_TRUE(only_null->cells.empty());
}

TEST(GridEdits, Refusals) {
  const GridDialect d{ServerFlavour::Mysql, " <=> ?"};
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
  EXPECT_EQ(grid_change_matches_many(3, {"delete", {}, {}}, 7),
            "3. değişiklik (delete) tek bir satır yerine 7 satırı etkiliyor; anahtar satırı tek başına "
            "belirlemiyor, hiçbir değişiklik uygulanmadı");
}

}  // namespace
}  // namespace dv::db
