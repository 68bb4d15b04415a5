/*
 * Turns a table of a live connection into a CRUD preview by checking the engine, reading the
 * columns, building the statements and comparing their names with the database's routines, where
 * the first failing step ends the call with its own message.
 */
#include "procgen/crud/crud_generate.h"

#include <set>

#include "core/text/ascii.h"
#include "core/text/join.h"
#include "db/manager/manager.h"

namespace dv::procgen::crud {

dv::Expected<CrudPreview> generate_crud_preview(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                const std::string& database, const std::string& table,
                                                const std::optional<CrudOptions>& options) {
  auto kind = manager.engine_kind_of(handle);
  if (!kind) return dv::unexpected(kind.error().message());
  if (*kind != dv::db::EngineKind::Mysql)
    return dv::unexpected(std::string("CRUD procedure üreticisi şu anda yalnızca MySQL/MariaDB destekler."));
  auto def = manager.get_table_def(handle, database, table);
  if (!def) return dv::unexpected(def.error().message());
  auto preview = build_crud_preview(database, table, std::move(def->columns), options);
  if (!preview) return preview;
  auto routines = manager.list_routines(handle, database);
  if (!routines) return dv::unexpected(routines.error().message());
  std::set<std::string> taken;
  for (const auto& r : *routines) taken.insert(dv::text::ascii_lower(r.name));
  std::vector<std::string> kept;
  // MySQL compares routine names without regard to case, so both sides are lowercased: an existing
  // SP_Users_Get blocks a generated sp_users_get. One hit refuses the whole preview, and the
  // message lists each name in its generated spelling.
  for (const std::string& name : preview->metadata.procedures)
    if (taken.count(dv::text::ascii_lower(name))) kept.push_back(name);
  if (!kept.empty())
    return dv::unexpected("Procedure adları zaten kullanımda; mevcut nesneler korunmak için değiştirilmedi: " +
                          dv::text::join_texts(kept, ", "));
  return preview;
}

}  // namespace dv::procgen::crud
