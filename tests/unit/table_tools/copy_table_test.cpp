// Table copy between SQLite files through the recording engine: steps and
// texts, progress events, batches, the failures that stop a copy.
#include <gtest/gtest.h>

#include "support/recorded_sqlite.h"
#include "table_tools/copy_table.h"

namespace dv::table_tools {
namespace {

using dv::db::ServerFlavour;

// Copies one table between two SQLite files with copy_table_run and checks the reply, the progress
// events, the batch sizes and the rows that arrive. SetUp makes the source table, fill() gives it
// rows computed from their id, request() names the two ends and run() fixes both families to
// SQLite. The engine records statements and batches and can refuse a chosen batch, so a test
// clears these records before the call it wants to look at. The last test needs no database: it
// filters a table definition built by hand.
class CopySqlite : public dv::test::RecordedSqliteTest {
 protected:
  void SetUp() override {
    engine_ = &install();
    src_ = open("src.db");
    dst_ = open("dst.db");
    // Has an identity, a primary key and a named unique key, so the tests can tell which of them a
    // copy keeps.
    exec(src_, "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, qty INT, "
               "CONSTRAINT u_name UNIQUE (name))");
  }
  // Writes ids 1 to n with the name 'n' plus the id and qty twice the id. The seed row is written
  // before the limit is tested, so n = 0 would still give one row. The ids are given outright, so
  // a refill after a delete starts at 1 again despite AUTOINCREMENT.
  void fill(int n) {
    exec(src_, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + std::to_string(n) +
                   ") INSERT INTO items (id, name, qty) SELECT i, 'n' || i, i * 2 FROM s");
  }
  // A failed or empty query gives -1, which no count can equal. The first cell must be an integer,
  // or std::get throws.
  std::int64_t count(const dv::db::ConnectionHandle& h, const std::string& sql) {
    auto r = m_.run_query(h, sql, std::nullopt);
    EXPECT_TRUE(r) << sql;
    return r && !r->rows.empty() ? std::get<std::int64_t>(r->rows[0][0]) : -1;
  }
  CopyTableRequest request(std::string target = "copy", CopyTableOptions o = {}) {
    return CopyTableRequest{src_, "main", "items", dst_, "main", std::move(target), std::move(o)};
  }
  dv::Expected<CopyTableResult> run(const CopyTableRequest& r) {
    return copy_table_run(m_, sink_, r, ServerFlavour::Sqlite, ServerFlavour::Sqlite);
  }

  dv::test::RecordingEngine* engine_ = nullptr;
  dv::db::ConnectionHandle src_, dst_;
};

// 1234 rows at the default of 500 make 500 + 500 + 234.
TEST_F(CopySqlite, CopiesInBatchesWithProgressFromZeroThenTakesAnIdLessInsert) {
  fill(1234);
  auto r = run(request());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(dv::json::write(*r).dump(), R"({"targetTable":"copy","created":true,"inserted":1234})");
  EXPECT_EQ(engine_->batches, (std::vector<std::size_t>{500, 500, 234}));
  std::vector<std::string> events;
  for (const auto& e : sink_.events) events.push_back(e.name + " " + e.payload.dump());
  // Four events for three batches: one at 0 before any row is written, then one after each batch
  // with the running sum.
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"(copy-progress {"table":"copy","processed":0,"total":1234})",
                        R"(copy-progress {"table":"copy","processed":500,"total":1234})",
                        R"(copy-progress {"table":"copy","processed":1000,"total":1234})",
                        R"(copy-progress {"table":"copy","processed":1234,"total":1234})"}));
  EXPECT_EQ(count(dst_, "SELECT count(*) FROM copy WHERE name = 'n' || id AND qty = id * 2"), 1234);
  // Gives no id, so the copy must have kept the generated key: the next one after 1234 is 1235.
  exec(dst_, "INSERT INTO copy (name) VALUES ('new')");
  EXPECT_EQ(count(dst_, "SELECT id FROM copy WHERE name = 'new'"), 1235);
}

TEST_F(CopySqlite, BatchSizeZeroWritesARowABatchAndAFailingThirdBatchKeepsTheTwoBefore) {
  fill(3);
  CopyTableOptions o;
  // Zero counts as one row a batch, so three rows make three batches.
  o.batch_size = 0;
  ASSERT_TRUE(run(request("one", o)));
  EXPECT_EQ(engine_->batches, (std::vector<std::size_t>{1, 1, 1}));

  // Emptied first, because the next fill starts at id 1 again and would clash on both id and name.
  exec(src_, "DELETE FROM items");
  fill(25);
  engine_->batches.clear();
  // 25 rows at ten a batch make 10, 10 and 5. Refusing the third leaves 20 rows in the target,
  // since a batch once written is not taken back.
  engine_->fail_batch = 3;
  sink_.events.clear();
  o.batch_size = 10;
  auto r = run(request("two", o));
  // A failing batch fails the whole call here, so the caller gets the error and no count of the
  // rows already written.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Sorgu çalıştırılamadı: batch 3 refused");
  EXPECT_EQ(count(dst_, "SELECT count(*) FROM two"), 20);
  ASSERT_EQ(sink_.events.size(), 3u);  // 0, 10, 20: none after the failure
  EXPECT_EQ(sink_.events.back().payload["processed"], 20);
}

TEST_F(CopySqlite, RefusalsComeBeforeAnythingIsDroppedOrCreated) {
  fill(2);
  struct Case {
    CopyTableRequest request;
    const char* error;
  };
  CopyTableOptions drop;
  // Set so that a refusal coming too late would show up as a drop among the executed statements.
  drop.drop_table = true;
  CopyTableOptions wrong_case;
  // Chosen columns are matched by exact case: the table has id, so ID is unknown.
  wrong_case.columns = {"ID"};
  // Table names are compared without regard to case: with the source session as target, ITEMS is
  // the same table as items. Dropping it would destroy the rows to be copied.
  CopyTableRequest same = request("ITEMS", drop);
  same.target_handle = src_;
  // A space, a no-break space and a tab: a name of nothing but blanks counts as empty, beyond
  // ASCII blanks too.
  CopyTableRequest blank = request(" \u00a0\t", drop);
  CopyTableRequest missing = request("copy", drop);
  missing.source_table = "nothing";
  engine_->executed.clear();
  const Case cases[] = {
      {blank, "Kaynak ve hedef tablo adı zorunludur"},
      {same, "Kaynak ve hedef aynı tablo olamaz"},
      {request("copy", wrong_case), "Kaynak tabloda olmayan kolon: ID"},
      {missing, "Kaynak tablo tanımı alınamadı: tablo bulunamadı ya da kolonu yok"},
  };
  for (const auto& c : cases) {
    auto r = run(c.request);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // The message reads front() just when the check fails, that is when the list is not empty.
  EXPECT_TRUE(engine_->executed.empty()) << engine_->executed.front();
  EXPECT_EQ(count(src_, "SELECT count(*) FROM items"), 2);
}

TEST_F(CopySqlite, OptionsDecideWhatIsDroppedCreatedAndWritten) {
  fill(4);
  // Shares only id with the source; name and qty have no place to go.
  exec(dst_, "CREATE TABLE kept (id INTEGER, other TEXT)");
  engine_->executed.clear();
  // No create: nothing dropped whatever dropTable says; only the common
  // column is written.
  CopyTableOptions into;
  into.create_table = false;
  into.drop_table = true;
  auto r = run(request("kept", into));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->created);
  EXPECT_EQ(r->inserted, 4u);
  EXPECT_TRUE(engine_->executed.empty());
  EXPECT_EQ(count(dst_, "SELECT count(*) FROM kept WHERE other IS NULL AND id BETWEEN 1 AND 4"), 4);

  // No data: created, no event.
  sink_.events.clear();
  CopyTableOptions no_data;
  no_data.data = false;
  r = run(request("empty", no_data));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(dv::json::write(*r).dump(), R"({"targetTable":"empty","created":true,"inserted":0})");
  EXPECT_TRUE(sink_.events.empty());

  // Nothing shared after the create was asked.
  exec(dst_, "CREATE TABLE other (x INT)");
  // Defaults create but do not drop, so the existing table stays as it is. Its x matches none of
  // id, name and qty, and the copy fails instead of reporting zero rows.
  CopyTableOptions existing;
  r = run(request("other", existing));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Kopyalanacak ortak kolon bulunamadı");

  // Chosen columns without keys: the identity stays, the unique key goes.
  CopyTableOptions chosen;
  // Named in the reverse order of the table. The copy keeps the order of the source, so id still
  // comes first.
  chosen.columns = {"name", "id"};
  chosen.include_keys = false;
  // No table slim exists yet, so dropping a target that is not there must not be an error.
  chosen.drop_table = true;
  r = run(request("slim", chosen));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(engine_->executed.back().find("UNIQUE"), std::string::npos) << engine_->executed.back();
  auto def = m_.get_table_def(dst_, "main", "slim");
  ASSERT_TRUE(def);
  ASSERT_EQ(def->columns.size(), 2u);
  EXPECT_EQ(def->columns[0].name, "id");
  // With keys excluded the primary key goes too, though the column itself was chosen.
  EXPECT_FALSE(def->columns[0].primary_key);
  exec(dst_, "INSERT INTO slim (id, name) VALUES (1, 'n1')");  // no key: a repeat is taken
}

TEST(FilterTableDefinition, KeepsChosenColumnsAndKeysWhollyAmongThem) {
  dv::db::TableDef def;
  def.name = "src";
  def.engine = "InnoDB";
  // Gives a the primary key and the identity, b the unique flag and c nothing, so the checks below
  // can see which flag is cleared.
  for (const char* name : {"a", "b", "c"}) {
    dv::db::ColumnDef c;
    c.name = name;
    c.primary_key = std::string(name) == "a";
    c.unique = std::string(name) == "b";
    c.auto_increment = std::string(name) == "a";
    def.columns.push_back(c);
  }
  // The index expr lists no columns. It has none outside a choice, so it stays when columns are
  // chosen.
  def.indexes = {{"ab", {"a", "b"}, true, "BTREE"}, {"c", {"c"}, false, "BTREE"}, {"expr", {}, false, "BTREE"}};
  def.foreign_keys = {{"fk_b", {"b"}, "p", {"id"}, "CASCADE", std::nullopt},
                      {"fk_bc", {"b", "c"}, "q", {"x", "y"}, std::nullopt, std::nullopt}};
  auto names = [](const auto& list) {
    std::string out;
    for (const auto& x : list) out += x.name + ",";
    return out;
  };
  // An empty choice means all columns, not none.
  const auto all = filter_table_definition(def, "dst", {}, true);
  EXPECT_EQ(all.name, "dst");
  EXPECT_EQ(names(all.columns), "a,b,c,");
  EXPECT_EQ(names(all.indexes), "ab,c,expr,");
  EXPECT_EQ(names(all.foreign_keys), "fk_b,fk_bc,");
  // Order and repeats in the choice do not matter: b, a, b gives a, b. Index ab stays because both
  // its columns are chosen, while index c goes. Of the foreign keys, fk_bc needs c and goes; fk_b
  // stays although the id it refers to is not chosen, as that column belongs to the other table.
  const auto some = filter_table_definition(def, "dst", {"b", "a", "b"}, true);
  EXPECT_EQ(names(some.columns), "a,b,");
  EXPECT_EQ(names(some.indexes), "ab,expr,");
  EXPECT_EQ(names(some.foreign_keys), "fk_b,");
  // Without keys all indexes go, also those that are not unique, and the primary and unique flags
  // are cleared. The identity flag and the engine are no keys and stay.
  const auto bare = filter_table_definition(def, "dst", {}, false);
  EXPECT_EQ(names(bare.columns), "a,b,c,");
  EXPECT_FALSE(bare.columns[0].primary_key);
  EXPECT_FALSE(bare.columns[1].unique);
  EXPECT_TRUE(bare.columns[0].auto_increment);
  EXPECT_TRUE(bare.indexes.empty());
  EXPECT_TRUE(bare.foreign_keys.empty());
  EXPECT_EQ(bare.engine, "InnoDB");
  EXPECT_TRUE(def.columns[0].primary_key);  // the source is left as it was
}

}  // namespace
}  // namespace dv::table_tools
