// The connection commands refuse a request that carries no application
// handle, or one without the session manager, instead of crashing.
#include <gtest/gtest.h>

#include "commands/connection/connection_commands.h"
#include "platform/shell/invoke.h"

namespace dv::commands {
namespace {

using Json = dv::shell::Json;

class EmptyApp final : public dv::shell::AppHandle {
 public:
  void emit(std::string_view, const Json&) override {}
  const dv::shell::ManagedState& state() const override { return state_; }

 private:
  dv::shell::ManagedState state_;
};

TEST(ConnectionCommands, NoManagerIsAnErrorReply) {
  using Handler = void (*)(dv::shell::InvokeRequest&&);
  const std::pair<const char*, Handler> handlers[] = {
      {"connect", handle_connect},     {"disconnect", handle_disconnect}, {"is_alive", handle_is_alive},
      {"ping", handle_ping},           {"reconnect", handle_reconnect},   {"run_query", handle_run_query},
      {"execute", handle_execute},
  };
  EmptyApp empty;
  dv::shell::AppHandle* const apps[] = {nullptr, &empty};  // no handle; a handle without the manager
  for (dv::shell::AppHandle* app : apps) {
    for (const auto& [name, handler] : handlers) {
      SCOPED_TRACE(name);
      dv::shell::InvokeRequest req;
      req.name = name;
      req.app = app;
      bool settled = false, ok = true;
      std::string body;
      req.reply = dv::shell::Reply([&](bool o, std::string b) {
        settled = true;
        ok = o;
        body = std::move(b);
      });
      handler(std::move(req));
      ASSERT_TRUE(settled);
      EXPECT_FALSE(ok);
      EXPECT_EQ(Json::parse(body).get<std::string>(), "Veritabanı oturum yöneticisi bulunamadı");
    }
  }
}

}  // namespace
}  // namespace dv::commands
