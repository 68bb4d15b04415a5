// Names of generated constraints and indexes: the naming options' patterns
// filled with styled names, fitted into the dialect's identifier limit. The
// same design always yields the same names.
#pragma once

#include <string>
#include <string_view>

#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/model/model.h"

namespace dv::schema_core {

// "snake" (ASCII letters in any case) gives snake_case; any other style
// gives PascalCase.
std::string apply_naming_style(std::string_view name, std::string_view style);

// The model's own name when it has one, else the pattern filled; shortened
// and unquoted.
std::string fk_constraint_name(std::string_view child_table, const ForeignKey& fk, const NamingOptions& naming,
                               const DialectRules& rules);
std::string pk_constraint_name(const Table& table, const NamingOptions& naming, const DialectRules& rules);
std::string index_constraint_name(std::string_view table_name, const Index& index, const NamingOptions& naming,
                                  const DialectRules& rules);
std::string check_constraint_name(std::string_view table_name, const CheckConstraint& check,
                                  const DialectRules& rules);
// SQL Server's default constraints are never named by the model.
std::string default_constraint_name(std::string_view table_name, std::string_view column_name,
                                    const NamingOptions& naming, const DialectRules& rules);

}  // namespace dv::schema_core
