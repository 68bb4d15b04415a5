#include "import/csv/csv_preview.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/json/writer.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::import {
namespace {

TEST(CsvPreview, LimitsAndTruncation) {
  dv::test::TempDir dir;
  const auto path = (dir.path() / "p.csv").string();
  struct Case {
    std::string text;
    bool has_headers;
    std::optional<std::uint64_t> limit;
    std::size_t rows;
    bool truncated;
  };
  const Case cases[] = {
      {"h\n1\n2\n", true, 0, 0, true},
      {"h\n1\n2\n", false, 0, 1, true},
      {"h\n1\n2\n", true, 2, 2, false},
      {"h\n1\n2\n3\n", true, 2, 2, true},
      {"h\n1\n2\n", false, 3, 3, false},
      // What follows the rows shown is read only as far as it tells a record.
      {"h\n1\n\"\"\n\n", true, 1, 1, false},
      {"h\n1\n\n,\n", true, 1, 1, true},
      {"h\n1\n\"x", true, 1, 1, true},
      {"", true, std::nullopt, 0, false},
      {"\n\r\n\n", false, std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    dv::test::write_file(path, c.text);
    CsvImportOptions o;
    o.has_headers = c.has_headers;
    auto p = preview_csv(path, o, c.limit);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->rows.size(), c.rows) << c.text;
    EXPECT_EQ(p->total_rows, c.rows);
    EXPECT_EQ(p->truncated, c.truncated) << c.text;
    EXPECT_EQ(p->delimiter, ",");
  }
}

// A preview reads what it shows and no more: after the header and the first
// row of this file comes a gigabyte of zeros, one record without an end.
TEST(CsvPreview, ReadsOnlyWhatItShows) {
  dv::test::TempDir dir;
  const auto path = (dir.path() / "sparse.csv").string();
  dv::test::write_sparse_file(path, "id,name\n1,a\n", std::uint64_t{1} << 30);
  const auto began = std::chrono::steady_clock::now();
  auto one = preview_csv(path, {}, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->headers, (std::vector<std::string>{"id", "name"}));
  EXPECT_EQ(one->rows, (std::vector<std::vector<std::string>>{{"1", "a"}}));
  EXPECT_TRUE(one->truncated);
  // The next row is needed, and it is longer than a record may be.
  auto all = preview_csv(path, {}, std::nullopt);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), "Dosya okunamadı: bir kayıt 64 MiB sınırını aşıyor");
}

TEST(CsvPreview, ReplyForm) {
  dv::test::TempDir dir;
  const auto path = (dir.path() / "p.csv").string();
  dv::test::write_file(path, "\xEF\xBB\xBFid;ad\n1;Ayşe\n");
  auto p = preview_csv(path, {}, std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_EQ(dv::json::dump_lenient(dv::json::write(*p)),
            R"({"delimiter":";","headers":["id","ad"],"rows":[["1","Ayşe"]],"totalRows":1,"truncated":false})");
  auto missing = preview_csv((dir.path() / "x.csv").string(), {}, 5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Dosya açılamadı (", 0), 0u);
}

}  // namespace
}  // namespace dv::import
