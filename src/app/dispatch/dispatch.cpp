#include "app/dispatch/dispatch.h"

#include <exception>
#include <string>

#include "app/dispatch/call_lanes.h"
#include "app/dispatch/command_table.h"
#include "commands/support/command_args.h"
#include "core/runtime.h"
#include "platform/shell/call_guard.h"

namespace dv::app {
namespace {

// No exception crosses the command surface: a handler that throws still
// answers its call instead of ending the process.
void run_guarded(const CommandEntry& entry, dv::shell::InvokeRequest& request) {
  dv::shell::guard_call(
      entry.name, [&] { entry.handler(std::move(request)); },
      [&](const std::string& text) { request.reply.reject(text); });
}

// Commands whose work is on files run on workers, never on the loop, so that
// no call waits behind another's read or write. Calls of one store keep their
// order on its lane; the parts of one export keep theirs on their job's, up
// to its finish (a cancel goes at once: it must not wait behind the rows).
enum class Lane : std::uint8_t { none, store, job };

struct OffLoop {
  std::string_view name;
  Lane lane;
  std::string_view store = {};
};

constexpr OffLoop kOffLoop[] = {
    {"read_text_file", Lane::none},
    {"save_export_file", Lane::none},
    {"preview_csv", Lane::none},
    {"inspect_pack", Lane::none},
    {"export_file_start", Lane::none},
    {"export_file_cancel", Lane::none},
    {"export_file_rows", Lane::job},
    {"export_file_finish", Lane::job},
    {"get_settings", Lane::store, "settings"},
    {"set_settings", Lane::store, "settings"},
    {"list_sessions", Lane::store, "profiles"},
    {"save_session", Lane::store, "profiles"},
    {"delete_session", Lane::store, "profiles"},
    {"save_diagram_layout", Lane::store, "diagram layouts"},
    {"load_diagram_layout", Lane::store, "diagram layouts"},
};

const OffLoop* off_loop(std::string_view name) {
  for (const OffLoop& o : kOffLoop) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

std::string lane_of(const OffLoop& place, const dv::shell::InvokeRequest& request) {
  switch (place.lane) {
    case Lane::none:
      return {};
    case Lane::store:
      return std::string(place.store);
    case Lane::job: {
      // A part without a readable job is refused by its handler, on no lane.
      auto job = dv::commands::read_command_arg<std::string>(request, request.name, "jobId");
      return job ? "export job " + *job : std::string();
    }
  }
  return {};
}

CallLanes& lanes() {
  // Never torn down, like the pool it runs on.
  static CallLanes* const lanes = new CallLanes(Runtime::global());
  return *lanes;
}

// GUARDED: whether a call run here, on the caller's stack, is guarded here;
// the shell guards the calls it makes itself.
void run_entry(const CommandEntry& entry, dv::shell::InvokeRequest&& request, bool guarded) {
  if (const OffLoop* place = off_loop(entry.name)) {
    const std::string lane = lane_of(*place, request);
    lanes().run(lane, [entry, request = std::move(request)]() mutable { run_guarded(entry, request); });
    return;
  }
  if (entry.kind == CommandKind::sync) {
    if (guarded) return run_guarded(entry, request);
    return entry.handler(std::move(request));
  }
  // The task gets the request whole; its arguments are read there, never here.
  Runtime::global().spawn([entry, request = std::move(request)]() mutable {
    run_guarded(entry, request);
  });
}

}  // namespace

void run_command(const CommandEntry& entry, dv::shell::InvokeRequest&& request) {
  run_entry(entry, std::move(request), true);
}

bool dispatch_command(dv::shell::InvokeRequest&& request) {
  const CommandEntry* entry = find_command(request.name);
  if (entry == nullptr) return false;
  run_entry(*entry, std::move(request), false);
  return true;
}

bool runs_on_loop(std::string_view name) {
  const CommandEntry* entry = find_command(name);
  return entry != nullptr && entry->kind == CommandKind::sync && off_loop(name) == nullptr;
}

}  // namespace dv::app
