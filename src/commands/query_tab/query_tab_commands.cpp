/*
 * Runs a tab's script on a connection leased from the manager's query_tabs, and stops, closes or
 * describes that tab. The run gives query_tabs a callback that executes the script, and sends
 * events to the page while the reply is still being built. The other three find the tab by session
 * id and tab name and answer with a small JSON object. DbManager and EventSink parameters have no
 * entry in the bind lists, which name only the request's own arguments.
 */
#include "commands/query_tab/query_tab_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "core/json/dump.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "sql_script/script_run.h"

namespace dv::commands {

namespace {

using dv::db::ConnectionHandle;
using dv::db::DbManager;
using dv::db::DbResult;
using dv::db::OptText;
using dv::json::Json;
using dv::shell::InvokeRequest;
using dv::sql_script::RunMode;

// An absent number counts as 0, so leaving out cursor, maxRows or offset is the same as sending 0.
std::size_t as_size(const std::optional<std::uint64_t>& n) { return static_cast<std::size_t>(n.value_or(0)); }

DbResult<JsonText> run(DbManager& m, dv::EventSink& events, const ConnectionHandle& handle, const std::string& tab,
                       std::string text, const OptText& database, RunMode mode, std::optional<std::uint64_t> cursor,
                       std::optional<std::uint64_t> max_rows, std::optional<std::uint64_t> offset, const OptText& resume) {
  // The engine kind decides the script dialect; if it cannot be had, the call ends before
  // query_tabs is asked for a connection.
  auto kind = m.engine_kind_of(handle);
  if (!kind) return dv::db::db_fail(std::move(kind).error());
  dv::sql_script::ScriptRunRequest request;
  request.text = std::move(text);
  request.mode = mode;
  request.cursor = as_size(cursor);
  request.max_rows = as_size(max_rows);
  request.offset = as_size(offset);
  request.resume = resume.value_or("");
  const auto dialect = dv::sql_script::script_dialect_of(*kind);
  // Filled by the callback below and read after query_tabs().run returns. The lambdas hold this
  // and other locals by reference, so none of them may be kept beyond this call.
  std::string reply;
  auto progress = [&](const dv::sql_script::ScriptProgress& p) {
    // "failed" as the reply has it: the failed statement, or null.
    Json failed = nullptr;
    if (p.failed) failed = Json{{"from", p.failed->from}, {"to", p.failed->to}, {"error", p.failed->error}};
    // The event name is the same for every tab, so the payload carries the tab for the page to
    // tell them apart.
    events.emit("query-tab-progress", Json{{"tab", tab}, {"ran", p.ran}, {"failed", std::move(failed)}, {"at", p.at}});
  };
  // A large result's first rows go to the page while the rest is read
  // (a page of rows: read back as an event's payload at little cost).
  auto first_rows = [&](const dv::sql_script::ScriptFirstRows& r) {
    // The false turns exceptions off: text that does not parse becomes a discarded value, caught
    // on the next line, instead of a throw in the middle of the script.
    Json result = Json::parse(r.result, nullptr, false);
    if (result.is_discarded()) return;  // the reply brings them all the same
    events.emit("query-tab-rows", Json{{"tab", tab},
                                       {"from", r.from},
                                       {"to", r.to},
                                       {"head", std::string(r.head)},
                                       {"result", std::move(result)}});
  };
  // The stop flag belongs to the caller of this lambda and is handed on by reference, so
  // run_script can see it change while the script runs.
  auto ran = m.query_tabs().run(m, handle, tab, database, [&](dv::db::LeasedConnection& c, const std::atomic<bool>& stop) {
    reply = dv::sql_script::run_script(c, dialect, request, stop, progress, first_rows);
  });
  // Only a failure of query_tabs().run itself becomes a command error. A statement that fails
  // inside the script is told in the reply, which still counts as success.
  if (!ran) return dv::db::db_fail(std::move(ran).error());
  return JsonText{std::move(reply)};
}

// The why key is present only when nothing was stopped: a stop that took effect answers
// {"stopped":true} and no more.
JsonText stop(const ConnectionHandle& handle, DbManager& m, const std::string& tab) {
  auto out = m.query_tabs().stop(handle.session_id, tab);
  Json reply{{"stopped", out.stopped}};
  if (!out.stopped) reply["why"] = out.why;
  return JsonText{dv::json::dump_lenient(reply)};
}

JsonText close(const ConnectionHandle& handle, DbManager& m, const std::string& tab) {
  auto out = m.query_tabs().close(handle.session_id, tab);
  return JsonText{dv::json::dump_lenient(Json{{"closed", out.closed}, {"rolled_back", out.rolled_back}})};
}

JsonText state(const ConnectionHandle& handle, DbManager& m, const std::string& tab) {
  auto s = m.query_tabs().state(handle.session_id, tab);
  // Both nulls are placeholders, so the keys are in every reply. The tests below ask whether a
  // value is known, not whether it is true: a known false is written as false, and null means
  // unknown.
  Json reply{{"open", s.open}, {"in_transaction", nullptr}, {"database", nullptr}, {"running", s.running}};
  if (s.in_transaction) reply["in_transaction"] = *s.in_transaction;
  if (s.database) reply["database"] = *s.database;
  return JsonText{dv::json::dump_lenient(reply)};
}

}  // namespace

void handle_query_tab_run(InvokeRequest&& req) {
  bind<run, "handle", "tab", "text", "database", "mode", "cursor", "maxRows", "offset", "resume">(std::move(req));
}
void handle_query_tab_stop(InvokeRequest&& req) { bind<stop, "handle", "tab">(std::move(req)); }
void handle_query_tab_close(InvokeRequest&& req) { bind<close, "handle", "tab">(std::move(req)); }
void handle_query_tab_state(InvokeRequest&& req) { bind<state, "handle", "tab">(std::move(req)); }

}  // namespace dv::commands
