// The data grid of the MySQL engine against the real MariaDB: pages,
// counts and edits applied in one transaction.
#include <gtest/gtest.h>

#include "mariadb_env.h"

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

}  // namespace
}  // namespace dv::db
