// A migration plan applied exactly as a designer's DDL plan: its steps go
// to the apply engine one to one.
#pragma once

#include <optional>
#include <string>

#include "core/event_sink.h"
#include "core/expected.h"
#include "db/traits.h"
#include "schema_core/apply/apply_records.h"
#include "schema_live/session.h"

namespace dv::schema_apply {

// The engine's report, or the plan's ("Migration planı JSON hatası: ..."),
// the options' or the engine's error text, nothing run then.
Expected<schema_core::ApplyReport> apply_migration_plan(EventSink& events, schema_live::SchemaSession& session,
                                                        const db::OptText& database, const std::string& migration_json,
                                                        const std::optional<std::string>& options_json);

}  // namespace dv::schema_apply
