#include "commands/profiles/profile_commands.h"

#include "commands/support/command_args.h"
#include "profiles/session_store.h"

namespace dv::commands {

namespace {

void reply_list(dv::shell::InvokeRequest& req, const dv::Expected<dv::profiles::ProfileList>& list) {
  if (!list) return req.reply.reject(list.error());
  auto text = dv::profiles::sessions_to_json(*list);
  if (!text) return req.reply.reject(text.error());
  req.reply.resolve_text(std::move(*text));
}

}  // namespace

void handle_list_sessions(dv::shell::InvokeRequest&& req) { reply_list(req, dv::profiles::load_sessions()); }

void handle_save_session(dv::shell::InvokeRequest&& req) {
  auto session = dv::commands::read_command_arg<dv::profiles::SessionConfig>(req, "save_session", "session");
  if (!session) return req.reply.reject(session.error());
  reply_list(req, dv::profiles::save_session(std::move(*session)));
}

void handle_delete_session(dv::shell::InvokeRequest&& req) {
  auto id = dv::commands::read_command_arg<std::string>(req, "delete_session", "id");
  if (!id) return req.reply.reject(id.error());
  reply_list(req, dv::profiles::delete_session(*id));
}

}  // namespace dv::commands
