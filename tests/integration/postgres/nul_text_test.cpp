// A name, SQL text or value holding NUL on the real PostgreSQL: the client
// library would cut it there and ask about another table, so it is refused
// with its own text before anything is sent.
#include "postgres_env.h"

namespace dv::db {
namespace {

using namespace std::string_literals;

constexpr std::string_view kRefusal = "NUL karakteri";

class PostgresNulText : public ::testing::Test {
 protected:
  static constexpr const char* kDb = "dv_pg_nul_text";
  void SetUp() override {
    DV_POSTGRES_OPTIONS(o);
    o_ = o;
    h_ = e_.open(o, "");
    e_.ensure_database(h_, kDb);
    // "t" is what every cut name below would name.
    auto made = e_.engine.execute_batch(h_,
                                        {"SELECT pg_advisory_xact_lock(7272)", "DROP TABLE IF EXISTS t",
                                         "CREATE TABLE t (id int PRIMARY KEY, note text)",
                                         "INSERT INTO t VALUES (1, 'one')"},
                                        std::string(kDb), true);
    ASSERT_TRUE(made) << made.error().message();
  }

  static void expect_refused(const DbError& e, const std::string& what) {
    EXPECT_NE(e.message().find(kRefusal), std::string::npos) << what << ": " << e.message();
  }

  postgres::PostgresConnectOptions o_;
  PgEngine e_;
  ConnectionHandle h_;
};

TEST_F(PostgresNulText, NamesAndTextsHoldingNulAreRefusedNeverCut) {
  const std::string cut_table = "t\0zzz"s;
  const std::string cut_db = std::string(kDb) + "\0zzz"s;

  for (const auto& [database, table] : {std::pair{std::string(kDb), cut_table}, std::pair{cut_db, "t"s}}) {
    const std::string what = "table " + table + " in " + database;
    auto def = e_.engine.get_table_def(h_, database, table);
    ASSERT_FALSE(def && !def->columns.empty()) << what << " answered table t's columns";
    if (!def) expect_refused(def.error(), what);
    else ADD_FAILURE() << what << ": no refusal";

    auto data = e_.engine.get_table_data(h_, TableDataQuery{database, table, 10, 0, std::nullopt, std::nullopt});
    ASSERT_FALSE(data) << what << " answered " << data->rows.size() << " rows";
    expect_refused(data.error(), what);
  }

  // SQL text the server would otherwise read up to the NUL only.
  for (const std::string& sql : {"SELECT * FROM t\0zzz"s, "SELECT * FROM t WHERE note = 'one\0zzz'"s}) {
    auto rows = e_.engine.run_query(h_, sql, std::string(kDb));
    ASSERT_FALSE(rows) << sql << " answered " << rows->rows.size() << " rows";
    expect_refused(rows.error(), sql);

    auto tab = e_.engine.open_tab_connection(h_, std::string(kDb));
    ASSERT_TRUE(tab) << tab.error().message();
    auto on_tab = (*tab)->run_query(sql);
    ASSERT_FALSE(on_tab) << sql << " answered on a tab's connection";
    expect_refused(on_tab.error(), sql);
  }

  // A value bound as a parameter: "a\0b" would be stored as "a".
  auto edit = e_.engine.apply_data_changes(
      h_, kDb, "t", {DataChange{"update", {ColumnValue{"id", std::int64_t{1}}}, {ColumnValue{"note", "a\0b"s}}}});
  ASSERT_FALSE(edit) << "an update of a NUL-holding value went through";
  expect_refused(edit.error(), "update");
  EXPECT_EQ(e_.text(h_, "SELECT note FROM t WHERE id = 1", std::string(kDb)), "one");
}

}  // namespace
}  // namespace dv::db
