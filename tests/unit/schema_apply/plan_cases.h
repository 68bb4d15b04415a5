// Short builders of plans and statements for the apply tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/records.h"
#include "schema_core/ddl/ddl_plan.h"
#include "support/cell_text.h"

namespace dv::schema_apply::testing {

using namespace dv::test::cells;

// A statement has no undo text and is not destructive unless the caller says so; the absent undo
// stays an empty optional, not an empty string. The seq is kept exactly as given.
inline schema_core::DdlStatement stmt(std::uint32_t seq, std::string kind, std::string object, std::string sql,
                                      std::optional<std::string> undo = std::nullopt, bool destructive = false) {
  return {.seq = seq, .kind = std::move(kind), .object = std::move(object), .sql = std::move(sql),
          .undo_sql = std::move(undo), .destructive = destructive};
}

// The object text goes into the SQL as written, quotes included, and the seq is 0. It is copied
// into both arguments because both are built from it.
inline schema_core::DdlStatement create(std::string object, std::optional<std::string> undo = std::nullopt) {
  return stmt(0, "create_table", object, "CREATE TABLE " + object, std::move(undo));
}

// Statements are neither sorted nor renumbered, and pre_session stays empty.
inline schema_core::DdlPlan plan_of(std::string dialect, std::vector<schema_core::DdlStatement> statements,
                                    bool transactional, std::vector<std::string> warnings = {}) {
  return {.dialect = std::move(dialect), .pre_session = {}, .statements = std::move(statements),
          .transactional = transactional, .warnings = std::move(warnings)};
}

}  // namespace dv::schema_apply::testing
