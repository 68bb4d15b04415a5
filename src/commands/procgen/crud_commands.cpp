/*
 * Previews CRUD procedures and checks them for drift, by thin wrappers over the procgen library.
 * Both previews share one generator and differ only in whether options can be passed. Of the two
 * drift checks, one works from the SQL text alone and the other also takes a session and a
 * database.
 */
#include "commands/procgen/crud_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/support/bind.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "procgen/crud/crud_drift.h"
#include "procgen/crud/crud_generate.h"

namespace dv::commands {
namespace {

namespace crud = dv::procgen::crud;
using dv::db::ConnectionHandle;
using dv::db::DbManager;

dv::Expected<crud::CrudPreview> preview(DbManager& m, const ConnectionHandle& handle, const std::string& database,
                                        const std::string& table) {
  // No options is the same call that preview_with_options makes when the request leaves them out,
  // so both commands then give the same preview.
  return crud::generate_crud_preview(m, handle, database, table, std::nullopt);
}

dv::Expected<crud::CrudPreview> preview_with_options(DbManager& m, const ConnectionHandle& handle,
                                                     const std::string& database, const std::string& table,
                                                     const std::optional<crud::CrudOptions>& options) {
  return crud::generate_crud_preview(m, handle, database, table, options);
}

// Takes no manager and no handle, so the answer rests on the text alone.
dv::Expected<bool> procedure_drift(const std::string& sql) { return crud::crud_procedure_drift(sql); }

// Besides an error there are three answers: true, false and no value. A caller has to keep no
// value apart from false, which is why the optional is passed through unchanged.
dv::Expected<std::optional<bool>> schema_drift(DbManager& m, const ConnectionHandle& handle,
                                               const std::string& database, const std::string& sql) {
  return crud::check_crud_schema_drift(m, handle, database, sql);
}

}  // namespace

void handle_preview_crud_procedures(dv::shell::InvokeRequest&& request) {
  bind<preview, "handle", "database", "table">(std::move(request));
}

void handle_preview_crud_procedures_with_options(dv::shell::InvokeRequest&& request) {
  bind<preview_with_options, "handle", "database", "table", "options">(std::move(request));
}

void handle_crud_procedure_drift(dv::shell::InvokeRequest&& request) {
  bind<procedure_drift, "sql">(std::move(request));
}

void handle_check_crud_schema_drift(dv::shell::InvokeRequest&& request) {
  bind<schema_drift, "handle", "database", "sql">(std::move(request));
}

}  // namespace dv::commands
