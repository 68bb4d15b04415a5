// Small operations every rule family of the checker shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json/cursor.h"
#include "schema_core/model/model.h"
#include "schema_core/validation/diagnostic.h"

namespace dv::schema_core {

using NameSet = std::unordered_set<std::string>;

SchemaDiagnostic make_finding(std::string_view code, DiagnosticSeverity severity, std::string message,
                              std::optional<std::string> table = std::nullopt,
                              std::optional<std::string> column = std::nullopt);
SchemaDiagnostic set_finding_fix(SchemaDiagnostic d, std::string_view label, std::string_view action,
                                 std::string_view target);
SchemaDiagnostic set_finding_location(SchemaDiagnostic d, std::string_view table, std::string_view column);

// ";", "--" or "/*" anywhere.
bool is_unsafe_expression(std::string_view text);
// [A-Za-z0-9_]+, the only engine, charset, collation and index method words
// that reach a statement unquoted.
bool is_plain_word(std::string_view text);

std::string fk_label(const ForeignKey& fk);
// The name, else the table and the columns joined by "_".
std::string index_label(std::string_view table, const Index& index);

// The first column of that exact name.
const Column* find_column(const Table& table, std::string_view name);
const Table* find_table(const std::vector<Table>& tables, std::string_view name);

bool has_duplicate_name(const std::vector<std::string>& names);
bool columns_same_type(const Column& a, const Column& b);

void report_duplicate_constraint_name(NameSet& seen, const Table& table, const std::optional<std::string>& name,
                                      std::string_view kind, std::vector<SchemaDiagnostic>& out);
void report_prefix_index_columns(const Table& table, const std::vector<std::string>& key_columns,
                                 std::string_view label, std::vector<SchemaDiagnostic>& out);
std::uint64_t estimate_key_bytes(std::string_view dialect, const std::vector<Column>& columns,
                                 const std::vector<std::string>& key_columns);

struct CascadeEdge {
  std::string parent;
  std::string child;
  std::string label;
};
using CascadeAdjacency = std::unordered_map<std::string, std::vector<const CascadeEdge*>>;

// The tables of a cycle reachable from TABLE in walking order, then the
// labels of the edges walked, innermost first; none without a cycle.
std::optional<std::vector<std::string>> find_cascade_cycle(const std::string& table, const CascadeAdjacency& adjacency,
                                                           std::vector<std::string>& path, NameSet& done);

// The compact text of an object written with its keys in ascending order.
std::string compact_object_text(const json::Json& object);
// {"fkId":...,"table":...}
std::string fk_fix_target(const ForeignKey& fk, std::string_view table);

}  // namespace dv::schema_core
