// A statement's ExecResult as the command's reply, or its DbError's text.
#pragma once

#include <string>

#include "commands/support/json_text.h"
#include "core/expected.h"
#include "db/connection_handle.h"
#include "db/error.h"
#include "db/manager/manager.h"
#include "db/records_json.h"

namespace dv::commands {

inline dv::Expected<JsonText> exec_reply(dv::db::DbResult<dv::db::ExecResult>&& r) {
  if (!r) return dv::unexpected(r.error().message());
  return JsonText{dv::db::exec_result_to_json(*r)};
}

// The page's statement text (a trigger, view, event or routine it
// created), run in DATABASE as given: not split, not checked. A second
// statement in it is the server's refusal.
inline dv::Expected<JsonText> execute_as_given(dv::db::DbManager& m, const dv::db::ConnectionHandle& h,
                                               const std::string& database, const std::string& sql) {
  return exec_reply(m.execute(h, sql, database));
}

}  // namespace dv::commands
