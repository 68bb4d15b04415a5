// One finding of the schema rule checker, its JSON form and its one-line text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/cursor.h"

namespace dv::schema_core {

enum class DiagnosticSeverity : std::uint8_t { error = 0, warning = 1, info = 2 };

struct SchemaFix {
  std::string label;
  std::string action;
  std::string target;
  bool operator==(const SchemaFix&) const = default;
};

struct SchemaDiagnostic {
  std::string code;
  std::string message;
  std::optional<std::string> table;
  std::optional<std::string> column;
  std::optional<SchemaFix> fix;
  DiagnosticSeverity severity = DiagnosticSeverity::error;
  bool operator==(const SchemaDiagnostic&) const = default;
};

const char* severity_text(DiagnosticSeverity severity);

// {"code","severity","message","table","column","fix"}: absent members as
// null, the fix as {"label","action","target"}.
json::Json diagnostic_json(const SchemaDiagnostic& d);
json::Json diagnostics_json(const std::vector<SchemaDiagnostic>& list);
// The compact text of diagnostics_json; fails only on text that is no UTF-8.
Expected<std::string> diagnostics_json_text(const std::vector<SchemaDiagnostic>& list);

// One entry of the DDL preflight report's issue list.
struct DdlPreflightIssue {
  std::string severity;
  std::string code;
  std::string message;
  bool operator==(const DdlPreflightIssue&) const = default;
};

// Adds the member "issues" to OBJECT, the report being written: an array of
// {"severity","code","message"} in list order.
void write_preflight_issues(json::Json& object, const std::vector<DdlPreflightIssue>& issues);

// "{code}: {message}".
std::string diagnostic_text(const SchemaDiagnostic& d);
// Every finding's diagnostic_text joined by "; ": the refusal of a schema.
std::string diagnostics_error_text(const std::vector<SchemaDiagnostic>& findings);

}  // namespace dv::schema_core
