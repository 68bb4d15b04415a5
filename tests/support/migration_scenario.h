// The migration every live test runs on its server: a fixture with rows,
// a design edited from the schema read back, the plan of the live diff,
// and a text of the rows that must survive it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "schema_core/apply/apply_records.h"
#include "schema_core/migration/migration_plan.h"
#include "schema_core/model/model.h"
#include "schema_live/session.h"

namespace dv::test {

// customers; orders keyed to them (ON DELETE CASCADE) with an index and a
// check; tags with an index. In DIALECT, to be made by its DDL plan.
schema_core::Schema migration_fixture(const std::string& dialect);

// Plain INSERTs of the fixture's rows, as every dialect reads them.
std::vector<std::string> migration_fixture_rows();

// The page's edits of the schema read back: orders.code renamed by id to
// ref and widened, qty relaxed, note dropped, shipped added, its index
// replaced, its key's delete action changed, its check dropped and its
// comment set; tags renamed labels, losing its index.
schema_core::Schema migration_design(schema_core::Schema live);

// Every row of the kept columns, one line a row, table by table; AFTER
// reads them under the designed names.
std::string kept_rows(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database,
                      bool after);

// The live diff of DESIGN as a plan; a refusal fails the calling test.
schema_core::MigrationPlan live_plan(dv::schema_live::SchemaSession& session,
                                     const std::optional<std::string>& database, const schema_core::Schema& design);

// "kind object" of each step.
std::vector<std::string> step_lines(const schema_core::MigrationPlan& plan);

// The whole round on a database holding the fixture and its rows: the
// design edited from the schema read back gives STEPS, APPLY runs them, the
// kept rows read the same under the new names, and a second diff is empty.
void expect_migration_round(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database,
                            const std::vector<std::string>& steps,
                            const std::function<void(const schema_core::MigrationPlan&)>& apply);

// What the preflight asks the user to type for PLAN's destructive steps:
// their objects unquoted, each once, joined by ", ".
std::string drop_confirmation(const schema_core::MigrationPlan& plan);

// PLAN through apply_migration_plan: unconfirmed first, when it holds a
// destructive step, which the preflight refuses (PF003) with no event, then
// with the confirmation typed. The second report, or a failed test.
schema_core::ApplyReport apply_confirmed(dv::schema_live::SchemaSession& session,
                                         const std::optional<std::string>& database,
                                         const schema_core::MigrationPlan& plan);

// The same plan with a step no server runs put in its middle, as a page
// might edit it in; its sequence number in the applied plan.
schema_core::MigrationPlan with_failing_middle_step(schema_core::MigrationPlan plan, std::uint32_t& failing_seq);

// A plan whose middle step fails leaves the database as it was: APPLY's
// report tells of that step, the rows read the same under the old names,
// and the diff still gives every step of the first plan.
void expect_failed_round(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database,
                         const std::function<schema_core::ApplyReport(const schema_core::MigrationPlan&)>& apply);

// A parent p and its child c (whose name sorts first) with rows, made anew:
// plain SQL that MariaDB and PostgreSQL both run.
void make_parent_and_child(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database);

// The parent renamed p2 in the design read back, the child's key pointed at
// it; with COLUMN, the parent's id renamed pk too.
schema_core::Schema parent_renamed_design(schema_core::Schema live, bool column);

// The rows of both tables under their designed names (AFTER) or their own.
std::string parent_child_rows(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database,
                              bool after, bool column);

// The same plan with a step no server runs put at its end.
schema_core::MigrationPlan with_failing_last_step(schema_core::MigrationPlan plan);

}  // namespace dv::test
