/*
 * Serves the event commands from shared support templates, which are told by their template
 * arguments that they deal with events. A drop is built from a name and a preview from a spec,
 * while a create takes its SQL from the page as given.
 */
#include "commands/provider/event_commands.h"

#include "commands/support/bind.h"
#include "commands/support/object_ddl.h"
#include "commands/support/object_names.h"
#include "db/provider/event_ddl.h"

namespace dv::commands {

void handle_list_events(dv::shell::InvokeRequest&& request) {
  bind<list_object_names<dv::db::NamedObjects::Events>, "handle", "database">(std::move(request));
}
void handle_drop_event(dv::shell::InvokeRequest&& request) {
  bind<drop_named<dv::db::build_drop_event>, "handle", "database", "name">(std::move(request));
}
// Any family: the server refuses what it does not take.
void handle_create_event(dv::shell::InvokeRequest&& request) {
  bind<execute_as_given, "handle", "database", "sql">(std::move(request));
}
void handle_preview_event_ddl(dv::shell::InvokeRequest&& request) {
  bind<preview_ddl<dv::db::EventSpec, dv::db::build_event_ddl>, "handle", "spec">(std::move(request));
}

}  // namespace dv::commands
