// The names of a database's views or events: the same catalogue query on
// every family, which a server without the catalogue view refuses itself.
#pragma once

#include <string>
#include <vector>

#include "core/expected.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "commands/support/session_family.h"
#include "db/provider/server_admin.h"

namespace dv::commands {

// DATABASE is used as given: escaped in the filter, unchanged to select
// where the query runs (blank: the session's current database).
template <dv::db::NamedObjects What>
dv::Expected<std::vector<std::string>> list_object_names(dv::db::DbManager& m, const dv::db::ConnectionHandle& h,
                                                         const dv::db::OptText& database) {
  auto kind = m.lookup_engine_kind(h.session_id);
  if (!kind) return failed(kind.error());
  const auto family = dv::db::detect_server_flavour(*kind, h.server_version).first;
  const std::string name = database.value_or(std::string());
  auto r = m.run_query(h, dv::db::object_names_sql(What, family, name), name);
  if (!r) return failed(r.error());
  return dv::db::object_names(r->rows);
}

}  // namespace dv::commands
