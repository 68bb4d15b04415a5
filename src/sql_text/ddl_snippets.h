// One MySQL statement for a table, a column, an index, a key or an ALTER
// TABLE algorithm. Names go between backticks, doubled; column lists, types
// and referential actions are fragments the caller wrote.
#pragma once

#include <string>
#include <vector>

namespace dv::sql_text {

using Texts = std::vector<std::string>;

std::string generate_create_table_ddl(const std::string& table, const Texts& columns);
std::string generate_create_table_full(const std::string& table, const Texts& columns, const std::string& pk);
std::string generate_alter_add_column_ddl(const std::string& table, const std::string& column, const std::string& dtype);
std::string generate_drop_table_ddl(const std::string& table);
std::string generate_add_fk_ddl(const std::string& table, const std::string& column, const std::string& ref_table,
                                const std::string& ref_column);
std::string generate_fk_constraint(const std::string& table, const std::string& column, const std::string& ref_table,
                                   const std::string& ref_column, const std::string& on_delete,
                                   const std::string& on_update);
std::string generate_create_index_ddl(const std::string& table, const std::string& index_name, const Texts& columns);
std::string generate_create_unique_index(const std::string& table, const std::string& index_name,
                                         const Texts& columns);
// Without an INCLUDE clause when INCLUDE is empty.
std::string generate_create_index_with_include(const std::string& table, const std::string& index_name,
                                               const Texts& columns, const Texts& include);
std::string generate_drop_index(const std::string& table, const std::string& index_name);
std::string generate_add_pk(const std::string& table, const Texts& columns);
std::string generate_drop_pk(const std::string& table);
std::string suggest_create_index(const std::string& table, const Texts& columns);
// A sketch naming the algorithm: INSTANT for "ADD_COLUMN", INPLACE for
// "DROP_COLUMN", COPY for any other text (compared exactly).
std::string check_algorithm_support(const std::string& table, const std::string& operation);

}  // namespace dv::sql_text
