// CSV import into a SQLite file through the recording engine: mapping,
// conversions, batches and events, and failures before and after writing.
#include <gtest/gtest.h>

#include <fstream>

#include "import/csv_import/csv_import.h"
#include "support/fifo.h"
#include "support/recorded_sqlite.h"

namespace dv::import {
namespace {

class CsvImport : public dv::test::RecordedSqliteTest {
 protected:
  void SetUp() override {
    engine_ = &install();
    h_ = open("t.db");
    exec("CREATE TABLE t (id INT, name TEXT, price REAL, ok BOOLEAN)");
  }
  void exec(const std::string& sql) { RecordedSqliteTest::exec(h_, sql); }
  std::string rows() {
    auto r = m_.run_query(h_, "SELECT quote(id) || '|' || quote(name) || '|' || quote(price) || '|' || quote(ok) FROM t",
                          std::nullopt);
    EXPECT_TRUE(r);
    std::string out;
    for (const auto& row : r->rows) out += std::get<std::string>(row[0]) + "\n";
    return out;
  }
  CsvImportRequest request(const std::string& csv, std::vector<std::optional<std::string>> mapping,
                           CsvImportOptions o = {}) {
    const auto path = (dir_.path() / "in.csv").string();
    std::ofstream(path, std::ios::binary) << csv;
    return CsvImportRequest{h_, "main", "t", path, std::move(mapping), o};
  }

  dv::test::RecordingEngine* engine_ = nullptr;
  dv::db::ConnectionHandle h_;
};

TEST_F(CsvImport, TrickyFieldsMappingAndNulls) {
  const std::string csv =
      "\xEF\xBB\xBFid;name;skip;price;ok\r\n"
      "1;\"semi;colon \"\"quoted\"\"\";x;1,5;yes\r\n"
      "2;\"two\nlines\";x;-0.25;0\r\n"
      "\r\n"
      "3;NULL;x;NULL\r\n"     // fewer fields: ok is empty
      "4;ünï;x;1e3;t;extra\r\n";
  CsvImportOptions o;
  o.null_text = "NULL";
  o.batch_size = 2;
  auto r = import_csv(m_, sink_, request(csv, {"id", "name", std::nullopt, "price"}, o));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->inserted, 4u);
  EXPECT_EQ(r->batched, 2u);
  EXPECT_EQ(r->columns, 3u);
  EXPECT_EQ(rows(),
            "1|'semi;colon \"quoted\"'|1.5|NULL\n2|'two\nlines'|-0.25|NULL\n3|NULL|NULL|NULL\n4|'ünï'|1000.0|NULL\n");
  EXPECT_EQ(engine_->batches, (std::vector<std::size_t>{2, 2}));
  ASSERT_EQ(sink_.events.size(), 2u);
  EXPECT_EQ(sink_.events[1].name, "csv-import-progress");
  EXPECT_EQ(sink_.events[1].payload.dump(), R"({"processed":4,"total":0})");
}

TEST_F(CsvImport, RefusalsBeforeAnythingIsWritten) {
  struct Case {
    std::string csv;
    std::vector<std::optional<std::string>> mapping;
    std::string error;
  };
  const Case cases[] = {
      {"", {"id"}, "CSV dosyası boş görünüyor"},
      {"\n\n", {"id"}, "CSV dosyası boş görünüyor"},
      {"a,b\n1,2\n", {"ID"}, "Hedef tabloda \"ID\" kolonu yok (CSV başlığı: \"a\")"},
      {"a,b\n1,2\n", {std::nullopt, std::nullopt}, "En az bir kolon eşlemesi gerekli"},
      {"a,b\n1,2\n", {}, "En az bir kolon eşlemesi gerekli"},
  };
  for (const auto& c : cases) {
    CsvImportOptions o;
    o.truncate = true;
    auto r = import_csv(m_, sink_, request(c.csv, c.mapping, o));
    ASSERT_FALSE(r) << c.csv;
    EXPECT_EQ(r.error(), c.error);
  }
  auto gone = request("a\n1\n", {"id"});
  gone.handle.session_id = "nope";
  auto r = import_csv(m_, sink_, gone);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Oturum bulunamadı: nope");
  EXPECT_TRUE(engine_->batches.empty());
}

TEST_F(CsvImport, ABadFieldStopsAtItsRowAndTruncateWaitsForTheWholeFile) {
  exec("INSERT INTO t (id) VALUES (99)");
  std::string csv = "id\n";
  for (int i = 1; i <= 502; ++i) csv += std::to_string(i) + "\n";
  csv += "x3\n";
  // The bad field is the third record of the second batch, on the file's
  // line 504 after the header.
  CsvImportOptions o;
  o.truncate = true;
  auto r = import_csv(m_, sink_, request(csv, {"id"}, o));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Satır 504 kolon \"id\": \"x3\" tamsayıya çevrilemedi");
  EXPECT_EQ(rows(), "99|NULL|NULL|NULL\n");  // the table as it was
  EXPECT_TRUE(engine_->batches.empty());

  o.truncate = false;
  r = import_csv(m_, sink_, request(csv, {"id"}, o));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Satır 504 kolon \"id\": \"x3\" tamsayıya çevrilemedi; 500 satır eklendi");
  EXPECT_EQ(engine_->batches, (std::vector<std::size_t>{500}));  // the first batch stays

  // Only the header: no batch, the table emptied all the same.
  o.truncate = true;
  engine_->batches.clear();
  sink_.events.clear();
  r = import_csv(m_, sink_, request("id,name\n", {"id", "name"}, o));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->batched, 0u);
  EXPECT_EQ(r->columns, 2u);
  EXPECT_TRUE(sink_.events.empty());
  EXPECT_EQ(rows(), "");
  EXPECT_EQ(engine_->executed.back(), "DELETE FROM \"t\"");

  // No headers and a batch size of 0: one record per batch, by position.
  CsvImportOptions plain;
  plain.has_headers = false;
  plain.batch_size = 0;
  r = import_csv(m_, sink_, request("7,a\n8,b\n9,c\n", {"id", "name"}, plain));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->batched, 3u);
  EXPECT_EQ(sink_.events.size(), 3u);
}

// A failure once batches went in tells how many rows they hold; every
// failing step of the loop (the server, a field, the file) says it alike.
TEST_F(CsvImport, AFailureAfterBatchesTellsTheRowsTheyHold) {
  exec("CREATE TABLE k (id INT PRIMARY KEY)");
  CsvImportOptions o;
  o.batch_size = 2;
  auto req = request("id\n1\n2\n3\n4\n5\n3\n6\n", {"id"}, o);
  req.table = "k";
  auto r = import_csv(m_, sink_, req);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("UNIQUE"), std::string::npos) << r.error();
  EXPECT_EQ(r.error().substr(r.error().rfind(';')), "; 4 satır eklendi");

  // No line end after the first rows: a gigabyte of zeros, refused in
  // little memory once a record passes the limit.
  const auto sparse = (dir_.path() / "sparse.csv").string();
  dv::test::write_sparse_file(sparse, "id\n7\n8\n", std::uint64_t{1} << 30);
  req.path = sparse;
  req.table = "t";
  r = import_csv(m_, sink_, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Dosya okunamadı: bir kayıt 64 MiB sınırını aşıyor; 2 satır eklendi");
}

// The next batches are read while one is written: whichever comes first
// in the file ends the import, and nothing after it is sent.
TEST_F(CsvImport, TheFirstFailureInFileOrderEndsTheImportWhileLaterBatchesAreRead) {
  struct Case {
    std::string csv;
    std::size_t fail_batch;
    std::string error;
    std::vector<std::size_t> batches;
  };
  const Case cases[] = {
      {"id\n1\n2\n3\n4\n5\n6\n7\n8\nx9\n", 3, "Sorgu çalıştırılamadı: batch 3 refused; 4 satır eklendi", {2, 2, 2}},
      {"id\n1\n2\n3\n4\nx5\n6\n7\n8\n", 3, "Satır 6 kolon \"id\": \"x5\" tamsayıya çevrilemedi; 4 satır eklendi",
       {2, 2}},
      {"id\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", 1, "Sorgu çalıştırılamadı: batch 1 refused; 0 satır eklendi", {2}},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM t");
    engine_->batches.clear();
    engine_->fail_batch = c.fail_batch;
    sink_.events.clear();
    CsvImportOptions o;
    o.batch_size = 2;
    auto r = import_csv(m_, sink_, request(c.csv, {"id"}, o));
    ASSERT_FALSE(r) << c.csv;
    EXPECT_EQ(r.error(), c.error) << c.csv;
    EXPECT_EQ(engine_->batches, c.batches) << c.csv;
    const std::size_t kept = c.batches.size() - (c.fail_batch == c.batches.size() ? 1 : 0);
    std::string expected;
    for (std::size_t id = 1; id <= 2 * kept; ++id) expected += std::to_string(id) + "|NULL|NULL|NULL\n";
    EXPECT_EQ(rows(), expected) << c.csv;
    EXPECT_EQ(sink_.events.size(), kept) << c.csv;
  }
}

TEST_F(CsvImport, RequestReadsFromJson) {
  const auto handle = nlohmann::ordered_json::parse(dv::db::write_connection_handle(h_));
  nlohmann::ordered_json j = {{"handle", handle}, {"database", "d"}, {"table", "t"}, {"path", "p"},
                              {"mapping", {"a", nullptr, ""}}, {"options", nlohmann::ordered_json::object()}};
  auto req = dv::json::read_json<CsvImportRequest>(j);
  ASSERT_TRUE(req) << req.error();
  EXPECT_EQ(req->mapping, (std::vector<std::optional<std::string>>{"a", std::nullopt, ""}));
  j["mapping"] = {"a", 1};
  EXPECT_FALSE(dv::json::read_json<CsvImportRequest>(j));
  j.erase("mapping");
  EXPECT_FALSE(dv::json::read_json<CsvImportRequest>(j));
}

}  // namespace
}  // namespace dv::import
