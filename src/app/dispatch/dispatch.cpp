#include "app/dispatch/dispatch.h"

#include <exception>

#include <fmt/format.h>

#include "app/dispatch/command_table.h"
#include "core/runtime.h"

namespace dv::app {
namespace {

// No exception crosses the command surface: a handler that throws still
// answers its call instead of ending the process.
void run_guarded(const CommandEntry& entry, dv::shell::InvokeRequest& request) {
  try {
    entry.handler(std::move(request));
  } catch (const std::exception& e) {
    request.reply.reject(fmt::format("Bilinmeyen hata: {}", e.what()));
  } catch (...) {
    request.reply.reject(fmt::format("Bilinmeyen hata: {}", entry.name));
  }
}

}  // namespace

void run_command(const CommandEntry& entry, dv::shell::InvokeRequest&& request) {
  if (entry.kind == CommandKind::sync) {
    run_guarded(entry, request);
    return;
  }
  // The task gets the request whole; its arguments are read there, never here.
  Runtime::global().spawn([entry, request = std::move(request)]() mutable {
    run_guarded(entry, request);
  });
}

bool dispatch_command(dv::shell::InvokeRequest&& request) {
  const CommandEntry* entry = find_command(request.name);
  if (entry == nullptr) return false;
  run_command(*entry, std::move(request));
  return true;
}

}  // namespace dv::app
