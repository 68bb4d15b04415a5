#include "app/run_app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "app/config/build_app_context.h"
#include "app/config/embedded_assets.h"
#include "app/dispatch/dispatch.h"
#include "core/heap.h"
#include "db/manager/manager.h"
#include "db/manager/tunnel_starters.h"
#include "platform/folders/temporary_leftovers.h"
#include "platform/folders/user_folders.h"

namespace dv::app {
namespace {

struct ContextSlot {
  const ContextBuilder* build = nullptr;
  std::optional<dv::shell::AppContext> result;
  std::string failure;
};

void* context_thread_main(void* arg) {
  auto* slot = static_cast<ContextSlot*>(arg);
  try {
    dv::shell::AppContext ctx;
    (*slot->build)(ctx);
    slot->result = std::move(ctx);
  } catch (const std::exception& e) {
    slot->failure = e.what();
  } catch (...) {
    slot->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

Expected<dv::shell::AppContext, ContextThreadFailure> build_context_on_thread(
    std::size_t stack_bytes, const ContextBuilder& build) {
  ContextSlot slot;
  slot.build = &build;
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &context_thread_main, &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) return dv::unexpected(ContextThreadFailure{true, std::strerror(rc), {}});
  pthread_setname_np(thread, "gen-app-context");
  pthread_join(thread, nullptr);
  if (!slot.result) return dv::unexpected(ContextThreadFailure{false, {}, std::move(slot.failure)});
  return std::move(*slot.result);
}

RunAppParts studio_parts() {
  RunAppParts parts;
  parts.build_context = [](dv::shell::AppContext& ctx) {
    build_app_context(embedded_asset_table(), ctx);
  };
  parts.manage_state = [](dv::shell::Builder& b) {
    auto manager = std::make_shared<dv::db::DbManager>();
    manager->set_tunnel_starters(dv::db::make_tunnel_starters());
    b.manage(std::move(manager));
  };
  parts.invoke_handler = &dispatch_command;
  parts.loop_calls = &runs_on_loop;
  return parts;
}

int run_app_until_exit(RunAppParts parts) {
  // The builder with its key, then the opener and the dialog.
  dv::shell::Builder builder;
  builder.opener().dialog();
  // The one managed state and the one invoke handler.
  if (parts.manage_state) parts.manage_state(builder);
  builder.invoke_handler(std::move(parts.invoke_handler));
  if (parts.loop_calls) builder.loop_calls(std::move(parts.loop_calls));
  if (parts.settings) builder.settings(*parts.settings);

  // The configuration, on its own thread with a large stack.
  auto context = build_context_on_thread(parts.context_stack, parts.build_context);
  if (!context) {
    if (context.error().not_created) {
      std::cerr << "unable to create thread with 8MiB stack: " << context.error().os_error << std::endl;
      return kStartupFailedStatus;
    }
    std::cerr << "generated application context failed during creation: "
              << context.error().reason << std::endl;
    return kContextFailedStatus;
  }

  // The loop on this thread and the transport.
  auto app = std::move(builder).build(std::move(*context));
  if (!app) {
    std::cerr << "error while running application: " << app.error() << std::endl;
    return kStartupFailedStatus;
  }

  // Run until the last window closes (or a signal without a display).
  auto& running = **app;
  auto status = running.run([&](dv::shell::RunEvent e) {
    if (e == dv::shell::RunEvent::ready && parts.on_ready) parts.on_ready(running);
  });
  if (!status) {
    std::cerr << "Failed to setup app: " << status.error() << std::endl;
    return kStartupFailedStatus;
  }
  // Before anything is torn down, so that no detached task outlives what it answers on.
  if (parts.end_process) parts.end_process(*status);
  return *status;
}

void run_app() {
  // Before any thread allocates: the bound on the arenas holds for all.
  dv::heap::configure();
  // What a studio killed while writing a file left beside it goes; the
  // temporary files this one makes are recorded for the next start.
  if (auto config = dv::folders::app_config_dir())
    dv::folders::tidy_and_record_temporary_files(*config / "temporary-folders");
  auto parts = studio_parts();
  // At once: open sessions, tunnels and jobs are left to the operating system.
  parts.end_process = [](int status) {
    std::fflush(nullptr);
    std::_Exit(status);
  };
  int status = run_app_until_exit(std::move(parts));
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace dv::app
