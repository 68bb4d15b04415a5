/*
 * Lists a database's events by binding the shared name listing, with the object kind fixed at
 * compile time.
 */
#include "commands/event_tools/event_commands.h"

#include "commands/support/bind.h"
#include "commands/support/object_names.h"

namespace dv::commands {

void handle_list_events(dv::shell::InvokeRequest&& request) {
  bind<list_object_names<dv::db::NamedObjects::Events>, "handle", "database">(std::move(request));
}

}  // namespace dv::commands
