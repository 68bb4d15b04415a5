// The statements on an existing account.
#include <gtest/gtest.h>

#include "db/provider/account_statements.h"

namespace {

using F = dv::db::ServerFlavour;

// Checks that an already quoted account text goes into DROP and SHOW GRANTS unchanged, while the
// word after DROP follows the family: USER for MySQL, MariaDB and Firebird, ROLE for PostgreSQL,
// LOGIN for SQL Server.
TEST(AccountStatements, DropNamesTheFamilysAccountKind) {
  const struct {
    F family;
    const char* account;
    const char* sql;
  } cases[] = {
      {F::Mysql, "'app'@'%'", "DROP USER 'app'@'%'"},
      {F::Mariadb, "'app'", "DROP USER 'app'"},
      {F::Postgresql, "\"app\"", "DROP ROLE \"app\""},
      {F::Mssql, "[app]", "DROP LOGIN [app]"},
      {F::Firebird, "\"APP\"", "DROP USER \"APP\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(dv::db::drop_account_statement(c.family, c.account), c.sql);
  }
  EXPECT_EQ(dv::db::account_grants_sql("'app'@'localhost'"), "SHOW GRANTS FOR 'app'@'localhost'");
}

}  // namespace
