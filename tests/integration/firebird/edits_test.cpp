// The data grid's edits against the real server: one transaction per call,
// bound values, NULL keys, and every refusal taking back what ran before it.
#include "firebird_env.h"

namespace dv::db {
namespace {

using dv::test::fb_table;
using dv::test::FirebirdFixture;

// Sends lists of changes to the engine as a grid would, each made of a kind, key columns and new
// values, and reads the table back to see what was kept. The fixture makes its table anew for each
// test; apply passes one list in one call, and rows turns the result into short texts to compare.
// The test of value kinds uses a table of its own.
ColumnValue cv(const char* column, CellValue v) { return ColumnValue{column, std::move(v)}; }

class FirebirdEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_FIREBIRD_PROFILE(p);
    f_ = std::make_unique<FirebirdFixture>(p);
    // ID has no key and may repeat, which the two-row case needs, while NOT NULL on NAME provokes
    // the server's refusal. The third column is named A"B; its quote is doubled inside the quoted
    // name.
    f_->exec("RECREATE TABLE \"" + t_ + "\" (ID INTEGER, NAME VARCHAR(30) NOT NULL, \"A\"\"B\" VARCHAR(10))");
    f_->exec("INSERT INTO \"" + t_ + "\" VALUES (1, 'one', NULL)");
    f_->exec("INSERT INTO \"" + t_ + "\" VALUES (2, 'two', 'x')");
  }
  void TearDown() override {
    // TearDown also runs when SetUp skipped the test, and f_ is then still null.
    if (f_) f_->exec("DROP TABLE \"" + t_ + "\"");
  }
  DbResult<std::uint64_t> apply(const std::vector<DataChange>& changes) {
    return f_->engine.apply_data_changes(f_->h, "ignored", t_, changes);
  }
  // The rows as "ID:NAME:A\"B" texts, by ID.
  std::vector<std::string> rows() {
    // Joining text with NULL gives NULL, so a NULL in the last column is shown as "-". ID has no
    // such cover: a row with a NULL ID would make std::get throw.
    auto r = f_->query("SELECT ID || ':' || NAME || ':' || COALESCE(\"A\"\"B\", '-') FROM \"" + t_ + "\" ORDER BY ID, NAME");
    std::vector<std::string> out;
    for (auto& row : r.rows) out.push_back(std::get<std::string>(row[0]));
    return out;
  }

  std::unique_ptr<FirebirdFixture> f_;
  const std::string t_ = fb_table("Dv Edits");  // mixed case and a blank: quoted as given
};

TEST_F(FirebirdEdits, ChangesOfOneCallAreKeptTogether) {
  // The update's key holds a NULL, which "= NULL" would never match, so the row is found only if
  // the engine tests for NULL. Row 1 is renamed, row 3 added and row 2 deleted, which makes the
  // count 3.
  auto n = apply({
      {"update", {cv("ID", std::int64_t{1}), cv("A\"B", std::monostate{})}, {cv("NAME", std::string("bir"))}},
      {"insert", {}, {cv("ID", std::int64_t{3}), cv("NAME", std::string("üç")), cv("A\"B", std::string("y"))}},
      {"delete", {cv("ID", std::int64_t{2}), cv("A\"B", std::string("x"))}, {}},
  });
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"1:bir:-", "3:üç:y"}));
  // Nothing is held after the call.
  auto held = f_->engine.with_session(f_->h.session_id, [](firebird::FirebirdClient& c) -> DbResult<bool> {
    return c.holds_transaction() || c.in_explicit_transaction();
  });
  EXPECT_FALSE(*held);
  EXPECT_EQ(*apply({}), 0u);
}

// Two valid changes run ahead of a third that is refused. The cases share one table, so each also
// relies on the one before having left it unchanged.
TEST_F(FirebirdEdits, AFailingChangeTakesBackTheChangesBeforeIt) {
  const DataChange rename{"update", {cv("ID", std::int64_t{1})}, {cv("NAME", std::string("changed"))}};
  const DataChange add{"insert", {}, {cv("ID", std::int64_t{5}), cv("NAME", std::string("five"))}};
  struct Case {
    const char* what;
    DataChange third;
    std::string message;
  } cases[] = {
      {"server refusal", {"insert", {}, {cv("ID", std::int64_t{6}), cv("NAME", std::monostate{})}},
       "validation error for column"},
      {"delete without key", {"delete", {}, {cv("ID", std::int64_t{1})}}, "DELETE için WHERE eşleşmesi (key) gerekli"},
      {"kind in capitals", {"Update", {cv("ID", std::int64_t{1})}, {cv("NAME", std::string("z"))}},
       "Geçersiz değişiklik türü: \"Update\" (update|insert|delete olmalı)"},
      // Two rows with ID 5 now: a grid row stands for one row only.
      {"key matching two rows", {"update", {cv("ID", std::int64_t{5})}, {cv("NAME", std::string("z"))}},
       "3. değişiklik (update) tek bir satır yerine 2 satırı etkiliyor; anahtar satırı tek başına belirlemiyor, "
       "hiçbir değişiklik uygulanmadı"},
  };
  // With this row and the one that add inserts, ID 5 matches two rows by the time the third change
  // runs.
  f_->exec("INSERT INTO \"" + t_ + "\" VALUES (5, 'five', NULL)");
  const std::vector<std::string> start{"1:one:-", "2:two:x", "5:five:-"};
  for (const auto& c : cases) {
    auto n = apply({rename, add, c.third});
    ASSERT_FALSE(n) << c.what;
    EXPECT_EQ(n.error().kind(), DbErrorKind::Query) << c.what;
    EXPECT_NE(n.error().message().find(c.message), std::string::npos) << c.what << ": " << n.error().message();
    EXPECT_EQ(rows(), start) << c.what;
  }
}

TEST_F(FirebirdEdits, ValuesOfEveryKindAreBound) {
  const std::string t = fb_table("DV_EDIT_TYPES");
  f_->exec("RECREATE TABLE " + t +
           " (I BIGINT, D DOUBLE PRECISION, N NUMERIC(9,2), B BOOLEAN, S VARCHAR(20), X BLOB SUB_TYPE 0, "
           "DT DATE, Z INTEGER)");
  // Each cell type is sent once, with NUMERIC and DATE given as text. The string holding a quote
  // and a DROP must come back as plain data, and the zero byte must not end the binary value.
  auto n = f_->engine.apply_data_changes(
      f_->h, "", t,
      {{"insert", {},
        {cv("I", std::int64_t{-7}), cv("D", 2.5), cv("N", std::string("12.34")), cv("B", true),
         cv("S", std::string("'; DROP TABLE x; --")), cv("X", Bytes{0, 255}), cv("DT", std::string("2024-03-01")),
         cv("Z", std::monostate{})}}});
  ASSERT_TRUE(n) << n.error().message();
  auto r = f_->query("SELECT * FROM " + t);
  ASSERT_EQ(r.rows.size(), 1u);
  // Cells are variants, so the comparison checks the type held as well as the value: -7 must
  // return as an integer, 12.34 as text.
  EXPECT_EQ(r.rows[0], (Row{std::int64_t{-7}, 2.5, std::string("12.34"), true, std::string("'; DROP TABLE x; --"),
                            Bytes{0, 255}, std::string("2024-03-01"), std::monostate{}}));
  f_->exec("DROP TABLE " + t);
}

}  // namespace
}  // namespace dv::db
