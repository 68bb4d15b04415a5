/*
 * Answers report commands from a table row that lists the keys each one takes. The row is found by
 * the request's name, its keys are decoded in order, the session's family is looked up from the
 * decoded handle, and the report runs with all of these. The update generator takes the same path
 * with a fixed row and its own run function. Each step that fails rejects the request and ends the
 * work.
 */
#include "commands/table_tools/report_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "commands/support/bind.h"
#include "commands/support/command_args.h"
#include "commands/support/session_family.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "reports/report_runner.h"
#include "reports/report_table.h"
#include "reports/update_generator.h"

namespace dv::commands {

namespace {

namespace rp = dv::reports;

// Each key in the row's order; the first refusal is the reply.
bool decode(dv::shell::InvokeRequest& request, const rp::ReportRow& row, rp::ReportArguments& args) {
  // A value is stored at its key's own position, not packed: with keys Handle, Database, Limit,
  // the database lands in texts[1] and the limit in integers[2].
  for (std::size_t i = 0; i < row.key_count(); ++i) {
    const rp::ReportKey& key = row.keys[i];
    std::optional<std::string> refused;
    switch (key.kind) {
      case rp::KeyKind::Handle: {
        auto v = read_command_arg<dv::db::ConnectionHandle>(request, request.name, key.name);
        if (v) args.handle = std::move(*v); else refused = std::move(v).error();
        break;
      }
      case rp::KeyKind::Database: {
        auto v = read_command_arg<std::optional<std::string>>(request, request.name, key.name);
        // A missing or null database becomes an empty string, whereas a Text key refuses both.
        if (v) args.texts[i] = std::move(*v).value_or(std::string()); else refused = std::move(v).error();
        break;
      }
      case rp::KeyKind::Text: {
        auto v = read_command_arg<std::string>(request, request.name, key.name);
        if (v) args.texts[i] = std::move(*v); else refused = std::move(v).error();
        break;
      }
      case rp::KeyKind::Limit: {
        auto v = read_command_arg<std::optional<std::int64_t>>(request, request.name, key.name);
        // Only a missing or null limit takes the row's default; a given 0 stays 0.
        if (v) args.integers[i] = v->value_or(row.limit_default); else refused = std::move(v).error();
        break;
      }
    }
    if (refused) {
      request.reply.reject(*refused);
      return false;
    }
  }
  return true;
}

// ROW's keys decoded, the session's family learnt, RUN's reply sent.
template <class Run>
void answer(dv::shell::InvokeRequest&& request, const rp::ReportRow& row, Run run) {
  // The shared pointer is held here so that the manager outlives the whole run.
  auto manager = request.app ? request.app->state_of<dv::db::DbManager>() : nullptr;
  if (!manager) return request.reply.reject(kNoManagerText);
  rp::ReportArguments args;
  if (!decode(request, row, args)) return;
  // Needs the handle that decode has just filled in, so it cannot move above it.
  auto family = session_family(*manager, args.handle);
  if (!family) return request.reply.reject(family.error().message());
  auto reply = run(*manager, family->flavour, args);
  if (!reply) return request.reply.reject(reply.error());
  request.reply.resolve_text(std::move(*reply));
}

}  // namespace

void handle_report(dv::shell::InvokeRequest&& request) {
  const rp::ReportRow* row = rp::find_report(request.name);
  if (!row) return request.reply.reject("command `" + request.name + "` is no report");
  // The lambda adds the row to the three arguments that answer passes to its run function.
  answer(std::move(request), *row, [row](dv::db::DbManager& m, dv::db::ServerFlavour f, const rp::ReportArguments& a) {
    return rp::run_report(m, *row, f, a);
  });
}

void handle_generate_update_statements(dv::shell::InvokeRequest&& request) {
  answer(std::move(request), rp::kUpdateGenerator, rp::generate_update_statements);
}

}  // namespace dv::commands
