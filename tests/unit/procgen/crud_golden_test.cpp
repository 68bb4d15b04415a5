#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "crud_fixture.h"
#include "procgen/crud/crud_preview.h"
#include "support/files.h"

namespace dv::procgen::crud {
namespace {

using namespace dv::test::crud;

struct GoldenCase {
  const char* file;
  const char* table;
  std::vector<dv::db::ColumnDef> columns;
  const char* options;  // JSON, or "" for none
};

std::vector<GoldenCase> golden_cases() {
  return {
      {"users_defaults", "users", users(), ""},
      // Composite key, generated and invisible columns, a TINYINT soft-delete
      // flag and an INT row version found by their names.
      {"order_lines_composite", "order_lines",
       {col("order_id", "int(11)", Key), col("line_no", "smallint(6)", Key), col("sku", "varchar(32)"),
        col("qty", "int(11)", 0, "1"), col("total", "decimal(12,2)", Null | Gen), col("note", "text", Null | Hidden),
        col("version", "int(10) unsigned", 0, "0"), col("is_deleted", "tinyint(1)", 0, "0")},
       ""},
      // Every option: actors, a time row version, archive, error log,
      // definer, grants, chosen sorts and filters, a clamped chunk.
      {"docs_every_option", "docs",
       {col("id", "bigint(20)", Key | Auto), col("title", "varchar(200)"), col("body", "mediumtext", Null),
        col("created_by", "varchar(128)"), col("updated_by", "varchar(128)", Null),
        col("updated_at", "timestamp", 0, "current_timestamp()"), col("silinme_zamani", "datetime", Null)},
       R"({"actorColumns": true, "archiveTable": "docs_archive", "errorLogTable": "crud_errors",
           "sqlSecurity": "Definer", "definer": "app@localhost", "grantUsers": ["app", "report@10.0.0.%"],
           "sortColumns": ["TITLE", "id"], "filterColumns": ["title", "created_by"], "chunkSize": 250000})"},
      // Soft delete named by option, spaces and letter case aside; an enum
      // and a Turkish table name.
      {"turkish_enum_soft_option", "müşteri_siparişleri",
       {col("kod", "char(8)", Key), col("durum", "enum('acik','kapali')", 0, "'acik'"),
        col("removed_on", "date", Null)},
       R"({"softDeleteColumn": "  Removed_On ", "rowVersionColumn": null, "chunkSize": 0})"},
      // A 55-byte name gets hashed procedure names where they would pass 64 bytes.
      {"long_name", "a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx",
       {col("id", "int(11)", Key), col("v", "varchar(10)", Null)}, ""},
      // A backslash and a quote in the table and column names, and a
      // comment-breaking line feed and ";" in the table name.
      {"quotes_and_backslashes", "it's\\ a;b\nc",
       {col("id", "int(11)", Key | Auto), col("na\\me'", "varchar(20)"), col("row_version", "datetime(3)", 0, "x")},
       R"({"sortColumns": ["na\\me'"], "errorLogTable": "log'\\"})"},
  };
}

std::string golden_text(const CrudPreview& p) {
  std::string out = p.script;
  out += "\n\n-- rollback\n" + p.rollback_script;
  out += "\n\n-- grants\n" + p.grant_script.value_or("(none)");
  out += "\n\n-- warnings";
  for (const auto& w : p.warnings) out += "\n" + w;
  out += "\n\n-- metadata\n" + dv::json::write(p.metadata).dump();
  out += "\n\n-- effective\n" + dv::json::write(p.effective).dump() + "\n";
  return out;
}

// Run with DV_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change.
TEST(CrudGolden, EveryKindForTheFixtureTables) {
  const char* source = std::getenv("DV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path dir = std::filesystem::path(source) / "tests/unit/procgen/golden";
  for (const auto& c : golden_cases()) {
    std::optional<CrudOptions> options;
    if (*c.options) {
      auto read = dv::json::read_text<CrudOptions>(c.options);
      ASSERT_TRUE(read) << c.file << ": " << read.error();
      options = std::move(*read);
    }
    auto preview = build_crud_preview("shop", c.table, c.columns, options);
    ASSERT_TRUE(preview) << c.file << ": " << preview.error();
    const std::filesystem::path file = dir / (std::string(c.file) + ".sql");
    const std::string text = golden_text(*preview);
    if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(file, text);
    EXPECT_EQ(text, dv::test::read_file(file)) << file;
  }
}

}  // namespace
}  // namespace dv::procgen::crud
