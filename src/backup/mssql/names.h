// SQL Server names in generated T-SQL: bracket-quoted identifiers and
// N'...' literals, both through the one quoting module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dv::backup {

// [name] with every "]" doubled; a database name quoted so qualifies
// catalog views ([db].sys.tables).
std::string quote_mssql_name(std::string_view name);
// [schema].[name]
std::string quote_mssql_qualified(std::string_view schema, std::string_view name);
std::vector<std::string> quote_mssql_names(const std::vector<std::string>& names);
// N'text' with every single quote doubled.
std::string mssql_n_literal(std::string_view text);

}  // namespace dv::backup
