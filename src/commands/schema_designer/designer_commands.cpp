/*
 * Turns a designed schema, received as JSON text, into a script, a list of table conflicts or a
 * DDL plan. Each command reads the schema first and returns the first error it meets. The preview
 * and the conflict check then refuse a schema with rule errors through rule_refusal, while the
 * plan command relies on the diagnostics of build_ddl_plan. The existing tables also come from the
 * request, as no session is involved.
 */
#include "commands/schema_designer/designer_commands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/text/blank.h"
#include "schema_core/schema_core.h"

namespace dv::commands {
namespace {

namespace sc = dv::schema_core;

constexpr std::string_view kSchemaLabel = "Şema";

std::string unknown_dialect(const std::string& dialect) { return "Bilinmeyen dialect: " + dialect; }

// The text refusing a schema with error findings; warnings and infos never
// stop the designer.
std::optional<std::string> rule_refusal(const sc::Schema& schema) {
  // Collects every error before refusing, so the page gets them in one text and not one at a time.
  // With only warnings or infos the list stays empty and the result is nullopt.
  std::vector<sc::SchemaDiagnostic> errors;
  for (auto& d : sc::check_schema_rules(schema))
    if (d.severity == sc::DiagnosticSeverity::error) errors.push_back(std::move(d));
  if (errors.empty()) return std::nullopt;
  return sc::diagnostics_error_text(errors);
}

// Exact names only: the preview does not take aliases or other cases.
const sc::DialectRules* exact_dialect(const std::string& dialect) {
  // The lookup gives null for a name it does not know. An alias does find rules, but their name()
  // differs from the given text, so it ends as null too, and the caller reports both as unknown.
  const sc::DialectRules* rules = sc::normalize_dialect_name(dialect);
  return rules && rules->name() == dialect ? rules : nullptr;
}

dv::Expected<std::string> preview_schema_ddl(std::string schema_json, std::string dialect) {
  auto schema = sc::read_schema_json(schema_json, kSchemaLabel);
  if (!schema) return dv::unexpected(std::move(schema).error());
  // The rules come before the dialect: a schema with rule errors sent with an unknown dialect is
  // refused for the rules.
  if (auto refusal = rule_refusal(*schema)) return dv::unexpected(std::move(*refusal));
  const sc::DialectRules* rules = exact_dialect(dialect);
  if (!rules) return dv::unexpected(unknown_dialect(dialect));
  const sc::NamingOptions naming = sc::default_naming_options();
  std::string script;
  for (const auto& table : schema->tables) {
    // Foreign keys are written inside each CREATE TABLE, so the script has no separate statements
    // for them. Tables follow the schema's order.
    script += sc::create_table_statement(*rules, table, naming, {.inline_foreign_keys = true});
    script += "\n\n";
  }
  // Every statement is followed by a blank line; trimming removes the one after the last. With no
  // tables the script is an empty text.
  return std::string(text::trim(script));
}

dv::Expected<std::vector<std::string>> preflight_schema(std::string schema_json, std::string existing_json) {
  auto schema = sc::read_schema_json(schema_json, kSchemaLabel);
  if (!schema) return dv::unexpected(std::move(schema).error());
  // Has to be a JSON array of strings. A text that does not read is an error here, unlike the
  // scope of introspection_queries, which is then ignored.
  auto existing = json::read_text<std::vector<std::string>>(existing_json);
  if (!existing) return dv::unexpected("Mevcut tablolar JSON hatası: " + existing.error());
  if (auto refusal = rule_refusal(*schema)) return dv::unexpected(std::move(*refusal));
  // Conflicts are the command's result, not its error: the page gets them as a list.
  return sc::existing_table_conflicts(*existing, schema->tables);
}

dv::Expected<JsonText> generate_ddl_plan(std::string schema_json, std::string dialect,
                                         std::optional<std::string> options_json) {
  auto schema = sc::read_schema_json(schema_json, kSchemaLabel);
  if (!schema) return dv::unexpected(std::move(schema).error());
  auto options = sc::read_gen_options(options_json, "Seçenek");
  if (!options) return dv::unexpected(std::move(options).error());
  // Any name the lookup knows will do here, aliases included, where the preview wants the exact
  // name. The text is passed to build_ddl_plan as given, not in its normalized form.
  if (!sc::normalize_dialect_name(dialect)) return dv::unexpected(unknown_dialect(dialect));
  auto plan = sc::build_ddl_plan(*schema, dialect, *options);
  if (!plan) return dv::unexpected(sc::diagnostics_error_text(plan.error()));
  return as_json_text(json::dump_compact(json::write(*plan)));
}

}  // namespace

void handle_preview_schema_ddl(dv::shell::InvokeRequest&& request) {
  bind<preview_schema_ddl, "schemaJson", "dialect">(std::move(request));
}

void handle_preflight_schema(dv::shell::InvokeRequest&& request) {
  bind<preflight_schema, "schemaJson", "existingTablesJson">(std::move(request));
}

void handle_generate_ddl_plan(dv::shell::InvokeRequest&& request) {
  bind<generate_ddl_plan, "schemaJson", "dialect", "optionsJson">(std::move(request));
}

}  // namespace dv::commands
