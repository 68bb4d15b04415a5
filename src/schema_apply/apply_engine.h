// Applying a DDL plan to a session: the preflight, conflict resolution, the
// session statements, then one transaction or statement by statement with
// compensation, each step reported as "schema-apply-progress".
#pragma once

#include "core/event_sink.h"
#include "core/expected.h"
#include "db/traits.h"
#include "schema_core/apply/apply_records.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_live/session.h"

namespace dv::db {
class DbManager;
struct ConnectionHandle;
}  // namespace dv::db

namespace dv::schema_apply {

// The report of the apply, or the error text of the preflight, of conflict
// resolution under cancel or of a session statement (nothing run then).
Expected<schema_core::ApplyReport> execute_ddl_plan(EventSink& events, schema_live::SchemaSession& session,
                                                    const db::OptText& database, const schema_core::DdlPlan& plan,
                                                    const schema_core::ApplyOptions& options);

// The same on a session of the manager.
Expected<schema_core::ApplyReport> execute_ddl_plan(EventSink& events, db::DbManager& manager,
                                                    const db::ConnectionHandle& handle, const db::OptText& database,
                                                    const schema_core::DdlPlan& plan,
                                                    const schema_core::ApplyOptions& options);

}  // namespace dv::schema_apply
