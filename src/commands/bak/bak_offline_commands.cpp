/*
 * Answers three commands on .bak files. Each handler binds its JSON argument names, in parameter
 * order, to a local function, which makes one dv::bak call inside guarded, so a standard exception
 * becomes an error reply instead of leaving the command.
 */
#include "commands/bak/bak_offline_commands.h"

#include <exception>
#include <string>
#include <vector>

#include "bak/bak_json.h"
#include "bak/migrate.h"
#include "bak/offline.h"
#include "commands/support/bind.h"
#include "db/manager/manager.h"

namespace dv::commands {
namespace {

// A task that ends by an exception answers FAILURE and its description.
template <class Fn>
auto guarded(const char* failure, Fn&& fn) -> decltype(fn()) {
  // An error that fn returns passes through without the prefix; something thrown that is no
  // std::exception is not caught.
  try {
    return fn();
  } catch (const std::exception& e) {
    return dv::unexpected(std::string(failure) + e.what());
  }
}

dv::Expected<dv::bak::BakInspection> inspect(const std::string& file_path) {
  // Capturing by reference is enough, as guarded calls the lambda before it returns.
  return guarded("İşlem hatası: ", [&] { return dv::bak::inspect_bak_file(file_path); });
}

dv::Expected<dv::bak::BakTablePreview> preview(const std::string& file_path, const std::string& table_name,
                                               std::uint64_t limit) {
  return guarded("İşlem hatası: ", [&] { return dv::bak::preview_bak_table(file_path, table_name, limit); });
}

dv::Expected<dv::bak::BakMigrateResult> migrate(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                const std::string& file_path,
                                                const std::vector<std::string>& selected_tables,
                                                const std::string& target_db) {
  // The prefix differs from the other two commands', so the reply tells a failed copy from a
  // failed read.
  return guarded("Task hatası: ", [&] {
    return dv::bak::migrate_bak_to_mariadb(manager, handle, file_path, selected_tables, target_db);
  });
}

}  // namespace

void handle_bak_offline_inspect(dv::shell::InvokeRequest&& req) { bind<&inspect, "filePath">(std::move(req)); }

void handle_bak_offline_preview_table(dv::shell::InvokeRequest&& req) {
  bind<&preview, "filePath", "tableName", "limit">(std::move(req));
}

void handle_bak_offline_migrate_to_mariadb(dv::shell::InvokeRequest&& req) {
  // The manager has no name in the list: bind supplies it.
  bind<&migrate, "handle", "filePath", "selectedTables", "targetDb">(std::move(req));
}

}  // namespace dv::commands
