#include "platform/shell/socket_calls.h"

#include <atomic>

#include "platform/shell/call_routing.h"

namespace dv::shell {
namespace {

class FrameResponder final : public Responder {
 public:
  FrameResponder(std::shared_ptr<EventChannel> channel, Json id) : channel_(std::move(channel)), id_(std::move(id)) {}
  ~FrameResponder() override {
    if (!sent_.exchange(true)) channel_->send(reply_frame(id_, 500, error_body("Komut yanıt vermeden bitti")));
  }
  void send(unsigned status, std::string json_body) override {
    if (sent_.exchange(true)) return;
    channel_->send(reply_frame(id_, status, std::move(json_body)));
  }

 private:
  std::shared_ptr<EventChannel> channel_;
  Json id_;
  std::atomic<bool> sent_{false};
};

bool is_call_id(const Json& id) { return id.is_number_integer() || id.is_number_unsigned() || id.is_string(); }

}  // namespace

std::shared_ptr<const OutFrame> reply_frame(const Json& id, unsigned status, std::string body) {
  auto frame = std::make_shared<OutFrame>();
  frame->head = "{\"reply\":" + dump_lenient(id) + ",\"status\":" + std::to_string(status) + ",\"body\":";
  frame->body = std::move(body);
  frame->tail = "}";
  return frame;
}

void run_socket_call(const ServerHooks& hooks, std::string_view frame, std::shared_ptr<EventChannel> channel) {
  Json call = Json::parse(frame, nullptr, false);
  Json id = nullptr;
  if (call.is_object()) {
    auto it = call.find("id");
    if (it != call.end() && is_call_id(*it)) id = *it;
  }
  auto refuse = [&](std::string_view message) { channel->send(reply_frame(id, 400, error_body(message))); };
  if (!call.is_object() || id.is_null()) {
    refuse("Çağrı bir JSON nesnesi olmalı ve bir kimlik (id) taşımalı");
    return;
  }
  auto invoke = call.find("invoke");
  auto shell = call.find("shell");
  if ((invoke == call.end()) == (shell == call.end())) {
    refuse("Çağrı ya bir komut (invoke) ya da bir kabuk işlemi (shell) adı taşımalı");
    return;
  }
  auto name = invoke != call.end() ? invoke : shell;
  if (!name->is_string()) {
    refuse("Çağrının adı bir metin olmalı");
    return;
  }
  Json args = Json::object();
  if (auto a = call.find("args"); a != call.end()) {
    if (!a->is_object()) {
      refuse(kArgumentsNotAnObject);
      return;
    }
    args = std::move(*a);
  }
  auto responder = std::make_shared<FrameResponder>(std::move(channel), std::move(id));
  if (invoke != call.end()) {
    hooks.on_invoke(name->get<std::string>(), std::move(args), std::move(responder));
  } else {
    route_shell(hooks, name->get<std::string>(), std::move(args), std::move(responder));
  }
}

}  // namespace dv::shell
