/*
 * Passes a handle and a spec to the cursor wizard's preview function and leaves the text entirely
 * to the procgen library.
 */
#include "commands/procgen/cursor_commands.h"

#include <utility>

#include "commands/support/bind.h"
#include "db/manager/manager.h"
#include "procgen/cursor/cursor_wizard.h"

namespace dv::commands {

void handle_preview_cursor_procedure(dv::shell::InvokeRequest&& request) {
  bind<dv::procgen::cursor::preview_cursor_procedure, "handle", "spec">(std::move(request));
}

}  // namespace dv::commands
