/*
 * Passes each view request to a shared helper through bind. What is specific to views is in the
 * template arguments: the kind of object listed, the drop builder and the DDL builder.
 */
#include "commands/provider/view_commands.h"

#include "commands/support/bind.h"
#include "commands/support/object_ddl.h"
#include "commands/support/object_names.h"
#include "db/provider/view_ddl.h"

namespace dv::commands {

void handle_list_views(dv::shell::InvokeRequest&& request) {
  bind<list_object_names<dv::db::NamedObjects::Views>, "handle", "database">(std::move(request));
}
void handle_drop_view(dv::shell::InvokeRequest&& request) {
  bind<drop_named<dv::db::build_drop_view>, "handle", "database", "name">(std::move(request));
}
// The sql text goes to execute_as_given and not through build_view_ddl, so a spec has to be turned
// into text before it can be created.
void handle_create_view(dv::shell::InvokeRequest&& request) {
  bind<execute_as_given, "handle", "database", "sql">(std::move(request));
}
void handle_preview_view_ddl(dv::shell::InvokeRequest&& request) {
  bind<preview_ddl<dv::db::ViewSpec, dv::db::build_view_ddl>, "handle", "spec">(std::move(request));
}

}  // namespace dv::commands
