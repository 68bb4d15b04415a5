/*
 * Turns findings and preflight issues into JSON, and findings also into plain text. The list forms
 * are built from the single forms, so a change to one finding's shape shows up in all of them.
 * Order is kept throughout.
 */
#include "schema_core/validation/diagnostic.h"

#include "core/json/writer.h"

namespace dv::schema_core {

const char* severity_text(DiagnosticSeverity severity) {
  switch (severity) {
    case DiagnosticSeverity::error:
      return "error";
    case DiagnosticSeverity::warning:
      return "warning";
    case DiagnosticSeverity::info:
      return "info";
  }
  // Reached only by a value outside the enumerators, which is then reported as the gravest
  // severity.
  return "error";
}

namespace {

// Gives an explicit null, so the key stays present and readers see the same members for each
// finding.
json::Json optional_text(const std::optional<std::string>& s) { return s ? json::Json(*s) : json::Json(nullptr); }

}  // namespace

json::Json diagnostic_json(const SchemaDiagnostic& d) {
  json::Json out = json::Json::object();
  out["code"] = d.code;
  out["severity"] = severity_text(d.severity);
  out["message"] = d.message;
  out["table"] = optional_text(d.table);
  out["column"] = optional_text(d.column);
  if (d.fix) {
    json::Json fix = json::Json::object();
    fix["label"] = d.fix->label;
    fix["action"] = d.fix->action;
    fix["target"] = d.fix->target;
    out["fix"] = std::move(fix);
  } else {
    out["fix"] = nullptr;
  }
  return out;
}

json::Json diagnostics_json(const std::vector<SchemaDiagnostic>& list) {
  json::Json out = json::Json::array();
  for (const auto& d : list) out.push_back(diagnostic_json(d));
  return out;
}

Expected<std::string> diagnostics_json_text(const std::vector<SchemaDiagnostic>& list) {
  return json::dump_compact(diagnostics_json(list));
}

void write_preflight_issues(json::Json& object, const std::vector<DdlPreflightIssue>& issues) {
  json::Json list = json::Json::array();
  for (const auto& i : issues) {
    json::Json entry = json::Json::object();
    entry["severity"] = i.severity;
    entry["code"] = i.code;
    entry["message"] = i.message;
    list.push_back(std::move(entry));
  }
  // Assigns the whole array, so an "issues" member already in OBJECT is replaced, and an empty
  // list still writes an empty array.
  object["issues"] = std::move(list);
}

std::string diagnostic_text(const SchemaDiagnostic& d) { return d.code + ": " + d.message; }

std::string diagnostics_error_text(const std::vector<SchemaDiagnostic>& findings) {
  std::string out;
  // The separator goes in front of each entry except the first: "C001: a; C002: b". No findings
  // give the empty text.
  for (const auto& d : findings) out += (out.empty() ? "" : "; ") + diagnostic_text(d);
  return out;
}

}  // namespace dv::schema_core
