// The mapped SQLite types run by sqlite3: declared as mapped, and storing a
// value in the storage class the mapping names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/quoting/quoting.h"
#include "sql_text/dialect_names.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dv::sql_text {
namespace {

TEST(SqliteSqlText, MappedTypesDeclareAndStoreTheirClass) {
  dv::test::TempDir tmp;
  const std::string file = (tmp.path() / "t.db").string();
  const std::vector<std::pair<std::string, std::string>> types = {
      {"int", "integer"}, {"bigint", "integer"}, {"text", "text"},     {"bool", "integer"},   {"uuid", "text"},
      {"varchar", "text"}, {"decimal", "real"},  {"datetime", "text"}, {"nvarchar", "text"}};
  // The names contain a double quote, and the table's a space too, so unescaped text would break
  // the script. SQLite accepts the double-quoted identifiers of the PostgreSQL family.
  const std::string table = db::quote_identifier_by_family(db::ServerFlavour::Postgresql, "t\"a b");
  std::string columns, values, want;
  for (std::size_t i = 0; i < types.size(); ++i) {
    const std::string column = "c\"" + std::to_string(i);
    columns += (i ? ", " : "") + db::quote_identifier_by_family(db::ServerFlavour::Postgresql, column) + " " +
               map_type_to_sqlite(types[i].first);
    // Every column gets the same text '12', so the column's declared type alone decides the
    // storage class: integer affinity stores 12, real 12.0, and text keeps the string.
    values += (i ? ", " : "") + std::string("'12'");
    want += column + "|" + map_type_to_sqlite(types[i].first) + "|" + types[i].second + "\n";
  }
  std::string sql = "CREATE TABLE " + table + " (" + columns + ");\nINSERT INTO " + table + " VALUES (" + values +
                    ");\n";
  for (std::size_t i = 0; i < types.size(); ++i) {
    const std::string column = db::quote_identifier_by_family(db::ServerFlavour::Postgresql, "c\"" + std::to_string(i));
    // The table holds one row and cid counts columns from 0, so each query prints one line, in the
    // order want was built. For the first column that is c"0, its mapped type and integer.
    sql += "SELECT p.name, p.type, typeof(" + column + ") FROM pragma_table_info('t\"a b') AS p, " + table +
           " WHERE p.cid = " + std::to_string(i) + ";\n";
  }
  const auto r = dv::test::run_process({"sqlite3", "-batch", "-bail", file}, sql);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, want);
}

}  // namespace
}  // namespace dv::sql_text
