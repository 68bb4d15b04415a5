// SQL Server names of several parts in generated T-SQL, quoted through the
// one quoting module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dv::backup {

// [schema].[name]
std::string quote_mssql_qualified(std::string_view schema, std::string_view name);
// Each name bracket-quoted.
std::vector<std::string> quote_mssql_names(const std::vector<std::string>& names);

}  // namespace dv::backup
