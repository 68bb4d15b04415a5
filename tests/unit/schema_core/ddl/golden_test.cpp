#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "schema_core/dialect/dialect_rules.h"
#include "support/files.h"
#include "support/schema_fixture.h"

namespace dv::schema_core {
namespace {

// The builders' texts for the fixture design, one file per dialect. Run
// with DV_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change.
TEST(DdlGolden, EveryBuilderForTheFixturePerDialect) {
  const char* source = std::getenv("DV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path dir = std::filesystem::path(source) / "tests/unit/schema_core/ddl/golden";
  for (const DialectRules* rules :
       {&sqlite_rules(), &mysql_rules(), &mariadb_rules(), &mssql_rules(), &postgres_rules()}) {
    const std::filesystem::path file = dir / (std::string(rules->name()) + ".sql");
    const std::string text = dv::test::fixture_ddl_script(*rules);
    if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(file, text);
    EXPECT_EQ(text, dv::test::read_file(file)) << file;
  }
}

}  // namespace
}  // namespace dv::schema_core
