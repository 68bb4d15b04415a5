/*
 * Checks a schema text against the rules and sorts DDL errors into a code and a message. Both
 * validation commands share one read-and-check step and differ only in the form of the findings:
 * plain texts or JSON diagnostics. The classifier stands apart and takes no schema.
 */
#include "commands/schema_designer/validation_commands.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "core/json/writer.h"
#include "schema_core/schema_core.h"

namespace dv::commands {
namespace {

namespace sc = dv::schema_core;

constexpr std::string_view kSchemaLabel = "Şema";

// An error means that the schema could not be read. Findings are the successful result, of every
// severity, and an empty list means that the rules found nothing.
dv::Expected<std::vector<sc::SchemaDiagnostic>> read_and_check_schema(const std::string& text) {
  auto schema = sc::read_schema_json(text, kSchemaLabel);
  if (!schema) return dv::unexpected(std::move(schema).error());
  return sc::check_schema_rules(*schema);
}

// Gives one text for each finding, in the checker's order. Errors and warnings are both included,
// unlike rule_refusal in the designer commands, which keeps errors alone.
dv::Expected<std::vector<std::string>> validate_schema_json(std::string schema_json) {
  auto findings = read_and_check_schema(schema_json);
  if (!findings) return dv::unexpected(std::move(findings).error());
  std::vector<std::string> texts;
  texts.reserve(findings->size());
  for (const auto& d : *findings) texts.push_back(sc::diagnostic_text(d));
  return texts;
}

dv::Expected<JsonText> validate_schema_diagnostics(std::string schema_json) {
  auto findings = read_and_check_schema(schema_json);
  if (!findings) return dv::unexpected(std::move(findings).error());
  return as_json_text(sc::diagnostics_json_text(*findings));
}

dv::Expected<JsonText> classify_ddl_error(std::string dialect, std::string code, std::string message) {
  sc::DdlFailureClass c = sc::classify_ddl_failure(dialect, code, message);
  // The reply is an array of exactly two entries, code first. Without a code the first is null and
  // not left out, so the message stays second: no code and the message "x" give [null,"x"].
  dv::json::Json pair = dv::json::Json::array();
  pair.push_back(c.code ? dv::json::Json(std::move(*c.code)) : dv::json::Json(nullptr));
  pair.push_back(std::move(c.message));
  return as_json_text(dv::json::dump_compact(pair));
}

}  // namespace

void handle_validate_schema_json(dv::shell::InvokeRequest&& request) {
  bind<validate_schema_json, "schemaJson">(std::move(request));
}

void handle_validate_schema_diagnostics(dv::shell::InvokeRequest&& request) {
  bind<validate_schema_diagnostics, "schemaJson">(std::move(request));
}

void handle_classify_ddl_error(dv::shell::InvokeRequest&& request) {
  bind<classify_ddl_error, "dialect", "code", "message">(std::move(request));
}

}  // namespace dv::commands
