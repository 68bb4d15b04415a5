// The migration plan that turns a current schema into a designed one.
#pragma once

#include <string_view>

#include "core/expected.h"
#include "schema_core/migration/migration_plan.h"
#include "schema_core/migration/server_defaults.h"
#include "schema_core/model/model.h"

namespace dv::schema_core {

// Fails only for a dialect no rule object answers to: "Bilinmeyen dialect: {}".
// SERVER: what the server of CURRENT takes for what a design leaves unsaid.
Expected<MigrationPlan> diff_schemas(const Schema& designed, const Schema& current, std::string_view dialect,
                                     const ServerDefaults& server = {});

// The diff of two schema texts (labels "Hedef şema", "Mevcut şema") as the
// plan's JSON text.
Expected<std::string> diff_schemas_offline(std::string_view desired_json, std::string_view current_json,
                                           std::string_view dialect);

}  // namespace dv::schema_core
