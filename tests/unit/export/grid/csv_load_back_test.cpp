// An exported CSV text read back by the CSV reader gives the same cells.
#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "export/grid/grid_export.h"
#include "import/csv/csv_reader.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::export_ {
namespace {

TEST(CsvLoadBack, ExportedGridReadsBackCellForCell) {
  const auto columns = dv::json::read_text<std::vector<dv::db::ColumnMeta>>(R"([{"name":"id"},{"name":"a, \"b\""},{"name":"ç"}])");
  // Together these cells hold every delimiter and quote used in the cases below, and both kinds of
  // line break inside a field.
  const auto rows = dv::json::read_text<std::vector<dv::db::CellList>>(
      R"([[1,"x,y","tek \"tırnak\""],[2,"satır\r\nsonu","lf\nyalnız"],[3,null,"a;b|c\td"],[4,"'", "ğ"]])");
  ASSERT_TRUE(columns && rows);
  // The header line comes back as an ordinary first record. CSV has no types, so the number 1
  // returns as text and null as the word NULL.
  const std::vector<dv::import::CsvRecord> expected = {{"id", "a, \"b\"", "ç"},
                                                       {"1", "x,y", "tek \"tırnak\""},
                                                       {"2", "satır\r\nsonu", "lf\nyalnız"},
                                                       {"3", "NULL", "a;b|c\td"},
                                                       {"4", "'", "ğ"}};
  struct Case {
    std::string options;
    std::string delimiter, quote;
  };
  // Only the delimiter and quote are repeated for the reader; the CRLF of the second case is not,
  // so the reader has to recognise it unaided. The last case makes the cell that is a lone ' need
  // doubling.
  const Case cases[] = {
      {"{}", ",", "\""},
      {R"({"delimiter":";","lineEnding":"\r\n"})", ";", "\""},
      {R"({"delimiter":"\t","quoteAll":true})", "\t", "\""},
      {R"({"delimiter":"|","quoteChar":"'"})", "|", "'"},
  };
  dv::test::TempDir dir;
  const std::string path = (dir.path() / "grid.csv").string();
  for (const Case& c : cases) {
    auto options = dv::json::read_text<ExportOptions>(c.options);
    ASSERT_TRUE(options);
    // The same path is written in every pass, so each case must replace the previous text
    // completely.
    dv::test::write_file(path, format_grid_export(*columns, *rows, ExportFormat::Csv, *options,
                                                  dv::profiles::EngineKind::Sqlite));
    dv::import::CsvImportOptions read;
    read.delimiter = c.delimiter;
    read.quote = c.quote;
    auto reader = dv::import::open_csv_reader(path, read);
    ASSERT_TRUE(reader);
    std::vector<dv::import::CsvRecord> got;
    for (;;) {
      auto r = dv::import::read_csv_record(**reader);
      // A read error and the end of the file are different results: the first fails here, while
      // the end is a success holding no record.
      ASSERT_TRUE(r);
      if (!*r) break;
      got.push_back(std::move(**r));
    }
    EXPECT_EQ(got, expected) << c.options;
  }
}

}  // namespace
}  // namespace dv::export_
