// The preview and the drop of a named server object (view, event,
// routine): the session's family picks the text, the builder refuses.
#pragma once

#include <string>
#include <string_view>

#include "commands/support/exec_reply.h"
#include "commands/support/session_family.h"

namespace dv::commands {

// SPEC's statement for the session's family; nothing is sent.
template <class Spec, dv::Expected<std::string> (*Build)(dv::db::ServerFlavour, const Spec&)>
dv::Expected<std::string> preview_ddl(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const Spec& spec) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  return Build(family->flavour, spec);
}

// The drop of NAME, run in DATABASE.
template <dv::Expected<std::string> (*Build)(dv::db::ServerFlavour, std::string_view)>
dv::Expected<JsonText> drop_named(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& database,
                                  const std::string& name) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  auto sql = Build(family->flavour, name);
  if (!sql) return dv::unexpected(std::move(sql).error());
  return exec_reply(m.execute(h, *sql, database));
}

}  // namespace dv::commands
