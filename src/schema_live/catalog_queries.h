// The five catalog queries of a MySQL, MariaDB, PostgreSQL or SQL Server
// database, narrowed to named tables. The mapper reads their answers by
// output column name: those names are the contract between the two.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace dv::schema_live {

struct IntrospectionQuery {
  std::string name;  // columns, indexes, foreign_keys, checks or table_options
  std::string sql;
  bool optional = false;  // a failure leaves the answer out
  bool operator==(const IntrospectionQuery&) const = default;
};

constexpr auto json_record(dv::json::Tag<IntrospectionQuery>) {
  using dv::json::field;
  using T = IntrospectionQuery;
  return dv::json::record<T>("IntrospectionQuery", field("name", &T::name), field("sql", &T::sql),
                             field("optional", &T::optional));
}

// The five queries for "mysql", "mariadb", "postgres" or "mssql" (exactly so
// spelt), none for any other name. TABLES empty reads every table.
std::vector<IntrospectionQuery> build_introspection_queries(std::string_view dialect,
                                                           const std::vector<std::string>& tables);

// Each character set's default collation on a MySQL or MariaDB server: what a
// column or table naming only its set is given.
inline constexpr std::string_view kMysqlDefaultCollations =
    "SELECT CHARACTER_SET_NAME AS charset_name, DEFAULT_COLLATE_NAME AS collation_name\n"
    "FROM information_schema.CHARACTER_SETS";

}  // namespace dv::schema_live
