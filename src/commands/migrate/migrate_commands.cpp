/*
 * Turns migration requests into calls of the migrate library. Both DDL commands end in
 * generate_migration_ddl: one passes the schema's tables as they are, the other first converts a
 * diagram's tables to the same intermediate form. The remaining commands are bound straight to
 * their library functions.
 */
#include "commands/migrate/migrate_commands.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/support/bind.h"
#include "core/text/unicode.h"
#include "migrate/diagram_ir.h"
#include "migrate/migration_report.h"
#include "migrate/phased_ddl.h"

namespace dv::commands {

namespace {

namespace mg = dv::migrate;

mg::PhasedDdl migrate_generate_ddl(const mg::DatabaseSchema& schema, const mg::DdlOptions& options) {
  return mg::generate_migration_ddl(schema.tables, options);
}

mg::PhasedDdl migrate_from_diagram(const mg::DiagramModel& diagram, const mg::DdlOptions& options) {
  // Lowercased once for the whole diagram, so "MySQL" and "mysql" reach the table conversion as
  // the same engine.
  const std::string engine = dv::text::to_lower_text(diagram.engine);
  std::vector<mg::IrTable> tables;
  tables.reserve(diagram.tables.size());
  // Each table is converted with the full table list beside it, and the result keeps the diagram's
  // order. A diagram without tables gives an empty list.
  for (const auto& t : diagram.tables) tables.push_back(mg::diagram_table_to_ir(t, engine, diagram.tables));
  return mg::generate_migration_ddl(tables, options);
}

}  // namespace

void handle_migrate_generate_ddl(dv::shell::InvokeRequest&& request) {
  bind<migrate_generate_ddl, "schema", "options">(std::move(request));
}

void handle_migrate_from_diagram(dv::shell::InvokeRequest&& request) {
  bind<migrate_from_diagram, "diagram", "options">(std::move(request));
}

void handle_migrate_verify_counts(dv::shell::InvokeRequest&& request) {
  bind<mg::verify_counts, "sourceCounts", "targetCounts">(std::move(request));
}

void handle_migrate_convert_routine(dv::shell::InvokeRequest&& request) {
  bind<mg::convert_routine, "sourceSql", "sourceEngine", "targetEngine">(std::move(request));
}

void handle_migrate_generate_report(dv::shell::InvokeRequest&& request) {
  bind<mg::render_migration_report, "report">(std::move(request));
}

}  // namespace dv::commands
