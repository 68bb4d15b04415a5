/*
 * Lists a database's views by binding the Views form of list_object_names to the request's handle
 * and database.
 */
#include "commands/view_tools/view_commands.h"

#include "commands/support/bind.h"
#include "commands/support/object_names.h"

namespace dv::commands {

void handle_list_views(dv::shell::InvokeRequest&& request) {
  bind<list_object_names<dv::db::NamedObjects::Views>, "handle", "database">(std::move(request));
}

}  // namespace dv::commands
