// Single DDL statements for one table of a design in one dialect: CREATE
// TABLE, CREATE and DROP INDEX, foreign keys added and dropped, DROP TABLE.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/model/model.h"

namespace dv::schema_core {

struct CreateTableFlags {
  bool if_not_exists = false;
  bool sqlite_strict = false;
  bool inline_foreign_keys = false;  // where the dialect cannot ALTER TABLE ... ADD them
};

// A unique index that CREATE TABLE writes as a UNIQUE constraint: one with
// included columns, a filter or descending keys needs CREATE INDEX, whose
// form alone can say them.
bool is_unique_constraint_line(const Index& index);

std::string create_table_statement(const DialectRules& rules, const Table& table, const NamingOptions& naming,
                                   CreateTableFlags flags);
std::string create_index_statement(const DialectRules& rules, const Table& table, const Index& index,
                                   const NamingOptions& naming, bool if_not_exists);
std::string drop_index_statement(const DialectRules& rules, const Table& table, std::string_view index_name);

// One "    CONSTRAINT ... FOREIGN KEY ..." line.
std::string foreign_key_clause(const DialectRules& rules, const Table& child, const ForeignKey& fk,
                               const NamingOptions& naming);
std::string alter_add_statement(const DialectRules& rules, const Table& table, const ForeignKey& fk,
                                const NamingOptions& naming);
std::string drop_constraint_statement(const DialectRules& rules, const Table& table,
                                      std::string_view constraint_name);
std::string drop_table_statement(const DialectRules& rules, const Table& table);

// CASCADE, SET NULL, SET DEFAULT, RESTRICT or NO ACTION: the stored action
// in any case and with "_" for blanks, NO ACTION for whatever the dialect
// lacks or no action names.
std::string fk_action_text(const DialectRules& rules, std::string_view action);
// The action as fk_action_text reads it (trimmed, upper-cased, "_" as a
// blank), or none when it is not one of the five.
std::optional<std::string> known_fk_action(std::string_view action);

}  // namespace dv::schema_core
