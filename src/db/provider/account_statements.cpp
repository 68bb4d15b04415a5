/*
 * Appends an account text unchanged to a fixed prefix, with the removal verb picked by server
 * family; nothing here quotes, trims or checks, so an empty account yields an unfinished
 * statement.
 */
#include "db/provider/account_statements.h"

namespace dv::db {

std::string drop_account_statement(ServerFlavour family, std::string_view account) {
  const std::string_view verb = family == ServerFlavour::Postgresql ? "DROP ROLE "
                                : family == ServerFlavour::Mssql    ? "DROP LOGIN "
                                                                    : "DROP USER ";
  return std::string(verb).append(account);
}

std::string account_grants_sql(std::string_view account) { return std::string("SHOW GRANTS FOR ").append(account); }

}  // namespace dv::db
