/*
 * Lists, saves and deletes sessions by binding each request to a function of the session store; a
 * save takes the whole session, a delete only its id.
 */
#include "commands/profiles/profile_commands.h"

#include "commands/support/bind.h"
#include "profiles/session_store.h"

namespace dv::commands {

using dv::shell::InvokeRequest;

void handle_list_sessions(InvokeRequest&& req) { bind<dv::profiles::load_sessions>(std::move(req)); }
void handle_save_session(InvokeRequest&& req) { bind<dv::profiles::save_session, "session">(std::move(req)); }
void handle_delete_session(InvokeRequest&& req) { bind<dv::profiles::delete_session, "id">(std::move(req)); }

}  // namespace dv::commands
