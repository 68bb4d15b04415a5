// The data grid on the real server: pages with FIRST and SKIP, the user's
// filter and sort, empty pages described from the catalogue, row counts.
#include <functional>

#include "db/quoting/quoting.h"
#include "firebird_env.h"
#include "support/altered_table.h"
#include "support/page_text.h"
#include "support/process.h"

namespace dv::db {
namespace {

using dv::test::fb_table;
using dv::test::FirebirdFixture;

// Reads, counts and edits one small table through the engine, as the data grid does. SetUp makes
// the table anew before each test and TearDown drops it, so a test may change or even replace it
// as long as some table of that name is left. Two connections take part: the fixture's session,
// which runs the engine calls, and an isql-fb process, which stands for another client changing or
// dropping the table. Engine calls take the bare name t_, while SQL text needs the quoted q_.
class FirebirdTableData : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_FIREBIRD_PROFILE(p);
    f_ = std::make_unique<FirebirdFixture>(p);
    // RECREATE drops a table of that name first, so one left by a run that broke off is no
    // obstacle.
    f_->exec("RECREATE TABLE " + q_ + " (ID INTEGER, NAME VARCHAR(30), PRICE NUMERIC(9,2))");
    // The catalogue's relation ids serve as a source of numbers: id 5 gives 'n5' and 5 / 4.00 =
    // 1.25. The tests below count on all of 0 to 24 being there, 25 rows in all.
    f_->exec("INSERT INTO " + q_ + " SELECT FIRST 25 RDB$RELATION_ID, 'n' || RDB$RELATION_ID, "
             "RDB$RELATION_ID / 4.00 FROM RDB$RELATIONS WHERE RDB$RELATION_ID < 25 ORDER BY 1");
  }
  void TearDown() override {
    // googletest calls TearDown even when SetUp ended early, and then f_ is still null.
    if (f_) f_->exec("DROP TABLE " + q_);
  }
  // SQL run by isql-fb, the server's own client, and committed.
  dv::test::ProcessResult by_client(const std::string& sql) {
    const auto value = [](const char* key) { return dv::test::server_env(key).value_or(""); };
    // -b makes isql-fb stop at the first error with a failing exit code, which is what the callers
    // check. User and password go through the environment, not the command line.
    return dv::test::run_process(
        {"isql-fb", "-q", "-b", "-ch", "UTF8",
         value("DV_FIREBIRD_HOST") + "/" + value("DV_FIREBIRD_PORT") + ":" + value("DV_FIREBIRD_DATABASE")},
        sql + ";\nCOMMIT;\n",
        {"FIREBIRD=" + value("DV_FIREBIRD_DIR"), "ISC_USER=" + value("DV_FIREBIRD_USER"),
         "ISC_PASSWORD=" + value("DV_FIREBIRD_PASSWORD")});
  }
  DbResult<QueryResult> page(std::uint32_t limit, std::uint32_t offset, OptText where = {}, OptText order = {}) {
    // The database field gets a word that names nothing: the session is already attached to its
    // database.
    return f_->engine.get_table_data(f_->h, TableDataQuery{"ignored", t_, limit, offset, where, order});
  }
  static std::vector<std::int64_t> ids(const QueryResult& r) {
    std::vector<std::int64_t> out;
    // std::get throws when the first column is not an integer, NULL included, so this suits only
    // pages that start with ID.
    for (const auto& row : r.rows) out.push_back(std::get<std::int64_t>(row[0]));
    return out;
  }

  std::unique_ptr<FirebirdFixture> f_;
  const std::string t_ = fb_table("Dv \"Grid\"");  // a quote inside is doubled, the case kept
  // Must stay below t_: members are initialised in the order they are declared, and this one reads
  // t_.
  const std::string q_ = quote_identifier_by_family(ServerFlavour::Firebird, t_);
};

TEST_F(FirebirdTableData, PagesFilterAndSort) {
  // Nearly every case has a sort, because without ORDER BY the server may return rows in any
  // order.
  struct Case {
    const char* what;
    std::uint32_t limit, offset;
    OptText where, order;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"first page", 3, 0, {}, std::string("ID"), {0, 1, 2}},
      {"second page", 3, 3, {}, std::string("ID"), {3, 4, 5}},
      {"filter with blanks around it", 10, 0, std::string("  ID > 20  "), std::string("ID DESC"), {24, 23, 22, 21}},
      {"blank filter left out", 2, 0, std::string("   "), std::string("ID"), {0, 1}},
      {"sort without filter", 2, 0, {}, std::string("ID DESC"), {24, 23}},
      // A comment ending the filter does not swallow the sort.
      {"comment ends the filter", 2, 0, std::string("ID < 10 -- small ones"), std::string("ID DESC"), {9, 8}},
  };
  for (const auto& c : cases) {
    auto r = page(c.limit, c.offset, c.where, c.order);
    ASSERT_TRUE(r) << c.what << ": " << r.error().message();
    EXPECT_EQ(ids(*r), c.ids) << c.what;
    // affected_rows is the size of the page, not of the table: 3 for the first page, though the
    // table has 25 rows.
    EXPECT_EQ(r->affected_rows, c.ids.size()) << c.what;
  }
  auto r = page(1, 0, std::string("ID = 5"));
  ASSERT_TRUE(r);
  // A page with rows names the types as they were read: the INTEGER column shows as BIGINT, and
  // VARCHAR and NUMERIC come without their sizes. The NUMERIC value itself arrives as exact text.
  EXPECT_EQ(r->columns, (std::vector<ColumnMeta>{{"ID", std::string("BIGINT")}, {"NAME", std::string("VARCHAR")},
                                                 {"PRICE", std::string("NUMERIC")}}));
  EXPECT_EQ(r->rows[0], (Row{std::int64_t{5}, std::string("n5"), std::string("1.25")}));
}

TEST_F(FirebirdTableData, EmptyPagesAreDescribedFromTheCatalogue) {
  // Two ways to get no rows: a limit of 0, and a filter that nothing meets.
  for (auto [limit, where] : {std::pair<std::uint32_t, OptText>{0, {}}, {10, std::string("ID < 0")}}) {
    auto r = page(limit, 0, where);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->rows.empty());
    EXPECT_EQ(r->affected_rows, 0u);
    // Here the types are as declared, with INTEGER, VARCHAR(30) and NUMERIC(9,2), unlike the
    // shorter names that a page with rows gives.
    EXPECT_EQ(r->columns, (std::vector<ColumnMeta>{{"ID", std::string("INTEGER")},
                                                   {"NAME", std::string("VARCHAR(30)")},
                                                   {"PRICE", std::string("NUMERIC(9,2)")}}));
  }
}

// The page's text written as the rows arrive is the text of the page read
// as cells, for every kind of cell, empty pages (from the catalogue) and
// failures alike.
TEST_F(FirebirdTableData, APageStreamsTheTextOfItsCells) {
  const std::string shown = fb_table("DV_SHOWN");
  f_->exec("RECREATE TABLE " + shown + " (ID INTEGER, BIG BIGINT, D DOUBLE PRECISION, M NUMERIC(18,4), DT DATE, "
           "T TIMESTAMP, TM TIME, OK BOOLEAN, NOTE BLOB SUB_TYPE TEXT, DATA BLOB, C CHAR(3), V VARCHAR(20))");
  // Values chosen to be hard to write as text. BIG lies just under the 64-bit maximum, where a
  // detour through double would lose digits. NOTE holds a non-ASCII letter, a quote, a backslash
  // and a line feed, and is NULL for ids divisible by 5. DATA holds bytes that are not UTF-8, and
  // is NULL for ids divisible by 3.
  f_->exec("INSERT INTO " + shown + " SELECT RDB$RELATION_ID, 9223372036854775807 - RDB$RELATION_ID, "
           "RDB$RELATION_ID / 7.0e0, RDB$RELATION_ID / -9.0000, DATE '2024-02-03' + RDB$RELATION_ID, "
           "TIMESTAMP '2024-02-03 04:05:06.5' + RDB$RELATION_ID, TIME '01:02:03' + RDB$RELATION_ID, "
           "MOD(RDB$RELATION_ID, 2) = 0, IIF(MOD(RDB$RELATION_ID, 5) = 0, NULL, 'ç\"\\' || ASCII_CHAR(10)), "
           "IIF(MOD(RDB$RELATION_ID, 3) = 0, NULL, X'00FF10'), 'a', 'v' || RDB$RELATION_ID FROM RDB$RELATIONS");
  const OptText none;
  const TableDataQuery cases[] = {
      {"", shown, 1000, 0, none, std::string("ID")},
      {"", shown, 7, 3, none, std::string("ID DESC")},
      {"", shown, 50, 0, std::string("MOD(ID, 4) = 0"), none},
      {"", shown, 50, 0, std::string("ID < 0"), none},
      {"", shown, 0, 0, none, none},
      {"", t_, 10, 0, std::string("ID > 20"), std::string("ID")},
      {"", shown, 10, 0, std::string("NO_SUCH_COLUMN = 1"), none},
      {"", "NO_SUCH_TABLE", 10, 0, none, none},
  };
  for (const auto& q : cases) dv::test::expect_streamed_page_alike(f_->engine, f_->h, q);
  f_->exec("DROP TABLE " + shown);
}

TEST_F(FirebirdTableData, CountsAndRefusals) {
  auto count = [&](OptText where) { return f_->engine.count_table_rows(f_->h, "", t_, where); };
  EXPECT_EQ(*count({}), 25u);
  EXPECT_EQ(*count(std::string("ID >= 20")), 5u);
  // A filter of blanks counts as none, just as it does for a page.
  EXPECT_EQ(*count(std::string(" ")), 25u);
  EXPECT_EQ(*count(std::string("ID < 0")), 0u);
  // A success becomes an empty optional, which never equals Query, so a statement that wrongly
  // succeeds fails the check below instead of having its missing error read.
  auto error_of = [](const auto& r) { return r ? std::optional<DbErrorKind>() : r.error().kind(); };
  for (auto kind : {error_of(count(std::string("ID >>> 1"))), error_of(count(std::string("NO_SUCH_COLUMN = 1"))),
                    error_of(page(5, 0, std::string("ID >>> 1")))})
    EXPECT_EQ(kind, DbErrorKind::Query);
  // A misspelt table fails in the page query.
  auto missing = f_->engine.get_table_data(f_->h, TableDataQuery{"", "NO_SUCH_TABLE", 0, 0, {}, {}});
  ASSERT_FALSE(missing);
  // The limit was 0, so a column list from the catalogue alone would have shown a table without
  // columns; the server's complaint proves that the page query was run.
  EXPECT_NE(missing.error().message().find("Table unknown"), std::string::npos) << missing.error().message();
  f_->exec("DELETE FROM " + q_ + "");
  EXPECT_EQ(*count({}), 0u);
}


// A table whose columns isql-fb changed reads on the same session as it
// now is, though the session had prepared its reads before.
TEST_F(FirebirdTableData, ATableReadsAfterAnotherClientChangedIt) {
  DV_SERVER_VALUE(dir, "DV_FIREBIRD_DIR");
  // Hides the member of the same name, hence this-> inside. The ASSERT leaves only the lambda, so
  // the comparison still goes on after a failed change.
  const auto by_client = [&](const std::string& sql) {
    const auto ran = this->by_client(sql);
    ASSERT_EQ(ran.exit_code, 0) << sql << ": " << ran.out << ran.err;
  };
  using S = std::string;
  const S t = q_;
  // Each case gives the columns and the first row, by ID, expected after the change. "add" fills
  // old rows with the default 7, and "retype" turns the number 10 into the text "10"; VARCHAR(11)
  // has room for the longest INTEGER, -2147483648. "replace" leaves three columns as before, so
  // comparing their number alone would miss it.
  const dv::test::ColumnChange cases[] = {
      {"add", "ALTER TABLE " + t + " ADD C INTEGER DEFAULT 7 NOT NULL", {"ID", "A", "B", "C"},
       {std::int64_t{1}, std::int64_t{10}, S("x"), std::int64_t{7}}},
      {"drop", "ALTER TABLE " + t + " DROP A", {"ID", "B"}, {std::int64_t{1}, S("x")}},
      {"retype", "ALTER TABLE " + t + " ALTER A TYPE VARCHAR(11)", {"ID", "A", "B"},
       {std::int64_t{1}, S("10"), S("x")}},
      {"replace", "ALTER TABLE " + t + " DROP A, ADD Z VARCHAR(3) DEFAULT 'new' NOT NULL", {"ID", "B", "Z"},
       {std::int64_t{1}, S("x"), S("new")}},
  };
  for (const auto& change : cases) {
    // Every case starts again from ID, A and B, since the one before left the table altered.
    f_->exec("RECREATE TABLE " + t + " (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER, B VARCHAR(10))");
    f_->exec("INSERT INTO " + t + " VALUES (1, 10, 'x')");
    f_->exec("INSERT INTO " + t + " VALUES (2, 20, 'y')");
    dv::test::expect_read_after_change(f_->engine, f_->h, {"ignored", t_, 100, 0, std::nullopt, S("ID")}, change,
                                       by_client);
  }
}

// Once the session is idle, another client drops a table the session
// wrote or counted by any road: nothing the session keeps holds it. (A
// table still held would keep the drop waiting; the lock time-out only
// bounds that failure.)
TEST_F(FirebirdTableData, AnotherClientDropsATableTheIdleSessionUsed) {
  DV_SERVER_VALUE(dir, "DV_FIREBIRD_DIR");
  const auto cv = [](const char* column, CellValue v) { return ColumnValue{column, std::move(v)}; };
  // Returns a function that runs later, so change is captured by copy; a reference would outlive
  // the parameter it points to.
  const auto edit = [&](DataChange change) { return [=, this] { return f_->engine.apply_data_changes(f_->h, "", t_, {change}).has_value(); }; };
  struct Case {
    const char* road;
    std::function<bool()> run;
  };
  const Case cases[] = {
      {"a row inserted from the grid", edit({"insert", {}, {cv("ID", std::int64_t{99}), cv("NAME", std::string("n"))}})},
      {"a row changed from the grid", edit({"update", {cv("ID", std::int64_t{1})}, {cv("NAME", std::string("m"))}})},
      {"a row deleted from the grid", edit({"delete", {cv("ID", std::int64_t{2})}, {}})},
      {"the grid's row count", [&] { return f_->engine.count_table_rows(f_->h, "", t_, std::string("ID > 3")).has_value(); }},
      {"a page of the grid", [&] { return page(5, 0).has_value(); }},
      {"an INSERT run as a statement",
       [&] { return f_->engine.execute(f_->h, "INSERT INTO " + q_ + " (ID) VALUES (100)", std::nullopt).has_value(); }},
      {"a COUNT run as a query",
       [&] { return f_->engine.run_query(f_->h, "SELECT COUNT(*) FROM " + q_, std::nullopt).has_value(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.road);
    f_->exec("RECREATE TABLE " + q_ + " (ID INTEGER, NAME VARCHAR(30), PRICE NUMERIC(9,2))");
    f_->exec("INSERT INTO " + q_ + " (ID) SELECT FIRST 5 RDB$RELATION_ID FROM RDB$RELATIONS");
    // The second run meets whatever the session kept from the first, such as a prepared statement.
    // The table has no key, so the row with ID 99 can go in twice.
    for (int twice = 0; twice < 2; ++twice) ASSERT_TRUE(k.run());
    // With AUTODDL off the DROP runs in the transaction opened here, and so under its 20 s lock
    // limit; otherwise isql-fb would give DDL a transaction of its own. The COMMIT that by_client
    // adds completes the drop.
    const auto dropped = by_client("SET AUTODDL OFF;\nSET TRANSACTION WAIT LOCK TIMEOUT 20;\nDROP TABLE " + q_);
    EXPECT_EQ(dropped.exit_code, 0) << dropped.out << dropped.err;
    // The session goes on, with the table gone.
    EXPECT_EQ(f_->number("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" + t_ + "'"), 0);
  }
  // TearDown drops the table without asking whether it exists, so one has to be there again.
  f_->exec("RECREATE TABLE " + q_ + " (ID INTEGER)");
}

}  // namespace
}  // namespace dv::db
