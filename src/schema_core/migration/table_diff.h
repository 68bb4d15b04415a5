// The steps inside one pair of tables: columns first, then keys, indexes,
// checks, options and the comment; SQLite's table rebuild where it cannot
// change a table in place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/migration/plan.h"
#include "schema_core/model/model.h"

namespace dv::schema_core {

// The plan's lists a table's diff appends to.
struct PlanLists {
  std::vector<MigrationStep>& steps;
  std::vector<std::string>& warnings;
  std::vector<std::string>& pre_session;
};

// Both absent, or both present and equal trimmed, ASCII case ignored.
bool same_optional_text(const std::optional<std::string>& a, const std::optional<std::string>& b);

// RENAMED: a rename step of the table came first, so statements built from
// the current table address it by the designed name (its constraints keep
// the names they were given under the current one).
void diff_table(const DialectRules& rules, const NamingOptions& naming, const Table& current, const Table& designed,
                const std::optional<std::string>& group, bool renamed, PlanLists lists);

// SQLite's rebuild of CURRENT (found under its own name) into DESIGNED:
// each designed column takes the rows of the current column it pairs with.
std::vector<MigrationStep> sqlite_rebuild_steps(const DialectRules& rules, const NamingOptions& naming,
                                                const Table& current, const Table& designed,
                                                std::vector<std::string>& pre_session);

// SQL Server's MS_Description of a table (COLUMN absent) or a column, set
// whether it exists or not.
std::string mssql_description_sql(const std::string& comment, const Table& table,
                                  const std::optional<std::string>& column);

// SQLite changes no key, foreign key or check in place.
bool sqlite_constraints_changed(const DialectRules& rules, const Table& current, const Table& designed);

// The constraint phase of diff_table.
void diff_table_constraints(const DialectRules& rules, const NamingOptions& naming, const Table& current,
                            const Table& at, const Table& designed, const std::optional<std::string>& group,
                            bool rebuilt, PlanLists lists);

// The designed table's name as statements and objects write it.
std::string table_name_sql(const DialectRules& rules, const Table& table);

}  // namespace dv::schema_core
