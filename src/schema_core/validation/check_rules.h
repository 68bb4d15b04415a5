// The schema rule checker: a designed schema against the fixed rule set,
// before any DDL is written. Pure; the dialect comes from the schema alone.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "schema_core/model/model.h"
#include "schema_core/validation/diagnostic.h"

namespace dv::schema_core {

// Every finding in rule order: the common rules table by table, the orphan
// rule, then the one dialect family (PostgreSQL's for an unknown dialect).
std::vector<SchemaDiagnostic> check_schema_rules(const Schema& schema);

std::unordered_set<std::string> reserved_word_set();

// SQL Server's family: cascade paths and cycles, actions, key sizes and key columns.
void check_mssql_rules(const std::vector<Table>& tables, std::vector<SchemaDiagnostic>& out);

}  // namespace dv::schema_core
