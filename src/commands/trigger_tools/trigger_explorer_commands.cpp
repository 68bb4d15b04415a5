#include "commands/trigger_tools/trigger_explorer_commands.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "commands/support/bind.h"
#include "commands/support/exec_reply.h"
#include "commands/support/json_text.h"
#include "commands/support/session_family.h"
#include "core/json/record.h"
#include "core/json/dump.h"
#include "core/json/writer.h"
#include "core/text/number.h"
#include "db/cell_text.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "db/records_json.h"
#include "schema_core/schema_core.h"

namespace dv::commands {

namespace {

namespace recipes = dv::schema_core::trigger_recipes;
using dv::db::ConnectionHandle;
using dv::db::DbManager;

struct TriggerDetail {
  std::string name;
  std::string table;
  std::string timing;
  std::string event;
  std::int64_t action_order = 0;
  std::string definer;
  std::string created;
  std::string sql_mode;
  std::string statement;
};

constexpr auto json_record(dv::json::Tag<TriggerDetail>) {
  using dv::json::field;
  using R = TriggerDetail;
  return dv::json::record<R>("TriggerDetail", field("name", &R::name), field("table", &R::table),
                             field("timing", &R::timing), field("event", &R::event),
                             field("action_order", &R::action_order), field("definer", &R::definer),
                             field("created", &R::created), field("sql_mode", &R::sql_mode),
                             field("statement", &R::statement));
}

constexpr dv::db::CellTextOptions kListing{.bytes = dv::db::CellTextOptions::BytesAs::List, .null_empty = true};

std::string cell_at(const dv::db::Row& row, std::size_t i) {
  return i < row.size() ? dv::db::cell_to_text(row[i], kListing).value_or("") : std::string();
}

bool is_mysql(const dv::db::DbResult<dv::db::EngineKind>& kind) { return *kind == dv::db::EngineKind::Mysql; }

dv::Expected<JsonText> list_trigger_details(DbManager& m, const ConnectionHandle& handle, const std::string& database) {
  auto kind = m.lookup_engine_kind(handle.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  if (!is_mysql(kind)) return dv::unexpected("Trigger gezgini şu anda MariaDB/MySQL için destekleniyor.");
  auto result = m.run_query(handle, trigger_details_sql(database), database);
  if (!result) return dv::unexpected(result.error().message());
  return JsonText{trigger_details_json(*result)};
}

dv::Expected<JsonText> drop_trigger(DbManager& m, const ConnectionHandle& handle, const std::string& database,
                                    const std::string& name, const std::string& table) {
  auto family = session_family(m, handle);
  if (!family) return dv::unexpected(family.error().message());
  auto sql = recipes::drop_trigger_statement(family->flavour, name, table);
  if (!sql) return dv::unexpected(std::move(sql).error());
  return exec_reply(m.execute(handle, *sql, database));
}

dv::Expected<std::string> preview_trigger_ddl(DbManager& m, const ConnectionHandle& handle,
                                              const recipes::TriggerSpec& spec) {
  auto family = session_family(m, handle);
  if (!family) return dv::unexpected(family.error().message());
  return recipes::trigger_ddl_text(family->flavour, spec);
}

dv::Expected<std::vector<recipes::UnindexedReference>> check_cross_validation_indexes(DbManager& m,
                                                                                      const ConnectionHandle& handle,
                                                                                      const std::string& database,
                                                                                      const std::string& table,
                                                                                      const std::string& condition) {
  auto kind = m.lookup_engine_kind(handle.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  if (!is_mysql(kind)) return std::vector<recipes::UnindexedReference>{};
  auto refs = recipes::unindexed_references(
      condition, table, [&](const std::string& name) { return m.get_table_def(handle, database, name); });
  if (!refs) return dv::unexpected(refs.error().message());
  return std::move(*refs);
}

}  // namespace

std::string trigger_details_sql(const std::string& database) {
  return "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER, DEFINER, "
         "CREATED, SQL_MODE, ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" +
         dv::db::quote_literal_doubled(dv::db::ServerFlavour::Mysql, database) +
         " ORDER BY EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER";
}

std::string trigger_details_json(const dv::db::QueryResult& result) {
  std::vector<TriggerDetail> out;
  out.reserve(result.rows.size());
  for (const auto& row : result.rows) {
    out.push_back({cell_at(row, 0), cell_at(row, 1), cell_at(row, 2), cell_at(row, 3),
                   dv::text::parse_signed_decimal(cell_at(row, 4)).value_or(0), cell_at(row, 5), cell_at(row, 6),
                   cell_at(row, 7), cell_at(row, 8)});
  }
  return dv::json::dump_lenient(dv::json::write(out));
}

void handle_list_trigger_details(dv::shell::InvokeRequest&& request) {
  bind<list_trigger_details, "handle", "database">(std::move(request));
}

void handle_drop_trigger(dv::shell::InvokeRequest&& request) {
  bind<drop_trigger, "handle", "database", "name", "table">(std::move(request));
}

void handle_create_trigger(dv::shell::InvokeRequest&& request) {
  bind<execute_as_given, "handle", "database", "sql">(std::move(request));
}

void handle_preview_trigger_ddl(dv::shell::InvokeRequest&& request) {
  bind<preview_trigger_ddl, "handle", "spec">(std::move(request));
}

void handle_check_cross_validation_indexes(dv::shell::InvokeRequest&& request) {
  bind<check_cross_validation_indexes, "handle", "database", "table", "condition">(std::move(request));
}

}  // namespace dv::commands
