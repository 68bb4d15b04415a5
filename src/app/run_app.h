// Start-up of the studio: from the process entry to the end of the loop.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "platform/shell/app_context.h"
#include "platform/shell/builder.h"

namespace dv::app {

inline constexpr std::size_t kContextThreadStack = 8u * 1024 * 1024;
inline constexpr int kContextFailedStatus = 101;
inline constexpr int kStartupFailedStatus = 1;

// Fills the configuration; may throw, which means it delivered none.
using ContextBuilder = std::function<void(dv::shell::AppContext&)>;

struct ContextThreadFailure {
  // The thread could not be created (os_error says why); otherwise it ran and
  // ended without a configuration.
  bool not_created = false;
  std::string os_error;
  // Why the builder delivered nothing.
  std::string reason;
};

// Runs build on a new thread with the given stack and waits for it.
Expected<dv::shell::AppContext, ContextThreadFailure> build_context_on_thread(
    std::size_t stack_bytes, const ContextBuilder& build);

struct RunAppParts {
  ContextBuilder build_context;
  // Registers the managed state on the builder.
  std::function<void(dv::shell::Builder&)> manage_state;
  dv::shell::InvokeHandler invoke_handler;
  // The calls the handler takes on the main loop (unset: all).
  std::function<bool(std::string_view name)> loop_calls;
  std::size_t context_stack = kContextThreadStack;
  // For tests: shell settings and a look at the running application.
  std::optional<dv::shell::ShellSettings> settings;
  std::function<void(dv::shell::App&)> on_ready;
  // Called with the loop's status as soon as the loop ends, while the shell
  // and its transport are still alive: tasks that still run may reply or emit
  // up to the moment the process ends here. Unset: the application is torn
  // down and the status returned.
  std::function<void(int status)> end_process;
};

// The studio's own parts: the compiled-in configuration, an empty DbManager
// and the command dispatcher.
RunAppParts studio_parts();

// Steps 1 to 8 (and 9 through end_process); reports failures on standard
// error and returns the status the process ends with.
int run_app_until_exit(RunAppParts parts);

// Never returns: ends the process with the loop's status.
[[noreturn]] void run_app();

}  // namespace dv::app
