// What applying a migration plan hands the apply engine: the plan's steps
// as DDL statements, and the caller's options.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "schema_core/apply/apply_records.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/migration/migration_plan.h"

namespace dv::schema_core {

// One statement per step in step order, numbered from 1, with the step's
// kind name, object, SQL, undo and destructive flag as given; transactional
// exactly for "postgres", "sqlite" and "mssql".
DdlPlan migration_ddl_plan(const MigrationPlan& plan);

struct MigrationApplyInput {
  DdlPlan plan;
  ApplyOptions options;
};

// The plan text ("Migration planı JSON hatası: ...", blank included) and the
// optional options text. The drop confirmation stays the caller's: none is
// made up from the plan, so the preflight asks for every destructive step.
Expected<MigrationApplyInput> read_migration_apply_input(std::string_view migration_json,
                                                         const std::optional<std::string>& options_json);

}  // namespace dv::schema_core
