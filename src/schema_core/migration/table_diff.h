// The steps inside one pair of tables: columns first, then keys, indexes,
// checks, options and the comment; SQLite's table rebuild where it cannot
// change a table in place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/migration/migration_plan.h"
#include "schema_core/migration/server_defaults.h"
#include "schema_core/model/model.h"

namespace dv::schema_core {

// A rename that a step of the plan makes: of the table named TABLE at that
// moment, or of its column COLUMN when one is given.
struct Rename {
  std::string table;
  std::optional<std::string> column;
  std::string to;
};

// The plan's lists a table's diff appends to; RENAMES in step order.
struct PlanLists {
  std::vector<MigrationStep>& steps;
  std::vector<std::string>& warnings;
  std::vector<std::string>& pre_session;
  std::vector<Rename>& renames;
};

// TABLE under the names RENAMES left to it, its columns and keys and the
// parents and parent columns of its foreign keys: an undo runs while the
// renames of the steps before its own still stand.
Table as_renamed(Table table, const std::vector<Rename>& renames);

// Both absent, or both present and equal trimmed, ASCII case ignored.
bool same_optional_text(const std::optional<std::string>& a, const std::optional<std::string>& b);

// A character set and collation as a MySQL-family server holds them.
struct Encoding {
  std::optional<std::string> charset;
  std::optional<std::string> collation;
};

// CHARSET and COLLATION as said, completed: a collation names its set, and a
// set alone takes the server's default collation (none when unknown).
Encoding encoding_as_held(std::optional<std::string> charset, std::optional<std::string> collation,
                          const ServerDefaults& server);

// Both parts by same_optional_text.
bool same_encoding(const Encoding& a, const Encoding& b);

// A table's defaults as the server holds them: one naming neither set nor
// collation is created with utf8mb4.
Encoding table_encoding(const Table& table, const ServerDefaults& server);

// CURRENT as the steps find it: under RENAMES, and under the designed name
// when RENAMED (its constraints keep the names the current one gave them).
Table table_as_named(const Table& current, const Table& designed, bool renamed, const std::vector<Rename>& renames);

// The column phase of a table's diff, after every table rename of the plan;
// true when SQLite rebuilt the table instead. The constraint phase follows
// once every table's columns are as designed, since a key may refer to
// another table's renamed or added column.
bool diff_table_columns(const DialectRules& rules, const NamingOptions& naming, const ServerDefaults& server,
                        const Table& current, const Table& designed, const std::optional<std::string>& group,
                        bool renamed, PlanLists lists);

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

// The constraint phase of a table's diff. AT: the current table as the
// steps find it, renamed and its keys' parents under their names of that
// moment.
void diff_table_constraints(const DialectRules& rules, const NamingOptions& naming, const ServerDefaults& server,
                            const Table& current, const Table& at, const Table& designed,
                            const std::optional<std::string>& group, bool rebuilt, PlanLists lists);

// The designed table's name as statements and objects write it.
std::string table_name_sql(const DialectRules& rules, const Table& table);

}  // namespace dv::schema_core
