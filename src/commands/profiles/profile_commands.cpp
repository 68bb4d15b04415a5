#include "commands/profiles/profile_commands.h"

#include "app/command_args.h"
#include "app/profiles/session_store.h"

namespace dv::commands {

namespace {

void reply_list(dv::shell::InvokeRequest& req, const dv::Expected<dv::app::ProfileList>& list) {
  if (!list) return req.reply.reject(list.error());
  auto text = dv::app::sessions_to_json(*list);
  if (!text) return req.reply.reject(text.error());
  req.reply.resolve_text(std::move(*text));
}

}  // namespace

void handle_list_sessions(dv::shell::InvokeRequest&& req) { reply_list(req, dv::app::load_sessions()); }

void handle_save_session(dv::shell::InvokeRequest&& req) {
  auto session = dv::app::read_command_arg<dv::app::SessionConfig>(req, "save_session", "session");
  if (!session) return req.reply.reject(session.error());
  reply_list(req, dv::app::save_session(std::move(*session)));
}

void handle_delete_session(dv::shell::InvokeRequest&& req) {
  auto id = dv::app::read_command_arg<std::string>(req, "delete_session", "id");
  if (!id) return req.reply.reject(id.error());
  reply_list(req, dv::app::delete_session(*id));
}

}  // namespace dv::commands
