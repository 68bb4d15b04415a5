// A diagram as the engine-neutral schema model: ids resolved to names, what
// does not resolve left out; and that schema planned and applied to a
// session's database through the apply engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "core/expected.h"
#include "migrate/diagram_model.h"
#include "schema_core/apply/apply_records.h"
#include "schema_core/model/model.h"

namespace dv::db {
class DbManager;
struct ConnectionHandle;
}  // namespace dv::db

namespace dv::migrate {

// "mssql", "mariadb", "postgres", "sqlite" or "mysql" for a diagram's engine.
std::string dialect_of_engine(std::string_view engine);

schema_core::Schema diagram_to_schema(const DiagramModel& model);

// The converted schema's plan for its own dialect, applied with OPTIONS_JSON
// (the defaults when absent); the apply engine's report or one error text.
dv::Expected<schema_core::ApplyReport> apply_diagram_model(EventSink& events, db::DbManager& manager,
                                                           const db::ConnectionHandle& handle,
                                                           const std::optional<std::string>& database,
                                                           const DiagramModel& model,
                                                           const std::optional<std::string>& options_json);

}  // namespace dv::migrate
