// Names quoted for PostgreSQL and the mapped type names, run by psql and
// read back from the catalog (names as hex, so that no byte is lost).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "db/quoting/quoting.h"
#include "sql_text/dialect_names.h"
#include "support/hex_text.h"
#include "support/process.h"
#include "support/test_servers.h"

namespace dv::sql_text {
namespace {

// Checks that quoted identifiers and mapped column types mean to PostgreSQL what the program
// intends. One table is built with an awkward name and one awkwardly named column for each type,
// then psql reads names and types back from the catalogue. Names are compared as hex, whose digits
// must match the lower case of the server's encode().
std::string hex(const std::string& s) { return dv::test::hex_text(s, false); }

TEST(PostgresSqlText, QuotedNamesAndMappedTypesReadBack) {
  DV_SERVER_VALUE(host, "DV_POSTGRES_HOST");
  DV_SERVER_VALUE(port, "DV_POSTGRES_PORT");
  DV_SERVER_VALUE(user, "DV_POSTGRES_USER");
  DV_SERVER_VALUE(password, "DV_POSTGRES_PASSWORD");
  DV_SERVER_VALUE(database, "DV_POSTGRES_DATABASE");
  // -q silences command tags and -A -t leave bare rows with "|" between fields, the form the
  // expected text is built in.
  const std::vector<std::string> argv = {"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", host,
                                         "-p", port, "-U", user, "-d", database};
  const std::vector<std::string> env = {"PGPASSWORD=" + password, "PGCLIENTENCODING=UTF8"};
  const auto run = [&](const std::string& sql) {
    const auto r = dv::test::run_process(argv, sql, env);
    EXPECT_EQ(r.exit_code, 0) << sql << "\n" << r.err;
    return r.out;
  };

  // A double quote, a line break, a comment start and a single quote would each break a badly
  // quoted name; the process id keeps parallel runs apart.
  const std::string table = "x\"y\n--z' " + std::to_string(getpid());
  // The last pair shows that the mapping minds case: "INT" is not taken for "int" and becomes
  // text.
  const std::vector<std::pair<std::string, std::string>> types = {
      {"int", "integer"},          {"bigint", "bigint"},
      {"text", "text"},            {"bool", "boolean"},
      {"uuid", "uuid"},            {"varchar", "character varying(255)"},
      {"decimal", "numeric(10,2)"}, {"datetime", "timestamp without time zone"},
      {"INT", "text"}};
  std::string columns, want;
  for (std::size_t i = 0; i < types.size(); ++i) {
    const std::string column = "c\"" + std::to_string(i) + " " + types[i].first;
    columns += (i ? ", " : "") + db::quote_identifier_by_family(db::ServerFlavour::Postgresql, column) + " " +
               map_type_to_pg(types[i].first);
    want += hex(column) + "|" + types[i].second + "\n";
  }
  run("DROP TABLE IF EXISTS " + db::quote_identifier_by_family(db::ServerFlavour::Postgresql, table) +
      "; CREATE TABLE " + db::quote_identifier_by_family(db::ServerFlavour::Postgresql, table) + " (" + columns + ");");
  // attnum > 0 leaves out the system columns, and its order is the order of creation. The table
  // name goes in as hex, so this lookup does not depend on the quoting under test.
  EXPECT_EQ(run("SELECT encode(convert_to(attname, 'UTF8'), 'hex'), format_type(atttypid, atttypmod) FROM pg_attribute "
                "WHERE attrelid = (SELECT oid FROM pg_class WHERE relname = convert_from(decode('" + hex(table) +
                "', 'hex'), 'UTF8')) AND attnum > 0 ORDER BY attnum;"),
            want);
  run("DROP TABLE " + db::quote_identifier_by_family(db::ServerFlavour::Postgresql, table) + ";");
}

}  // namespace
}  // namespace dv::sql_text
