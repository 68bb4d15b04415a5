// The statements on an existing account, its name already quoted by
// format_user_account: its removal, and its grants' listing.
#pragma once

#include <string>
#include <string_view>

#include "db/server_version.h"

namespace dv::db {

// DROP ROLE on PostgreSQL, DROP LOGIN on SQL Server, DROP USER elsewhere.
std::string drop_account_statement(ServerFlavour family, std::string_view account);

// MySQL/MariaDB's grant lines of the account, one per row.
std::string account_grants_sql(std::string_view account);

}  // namespace dv::db
