#include "platform/shell/socket_calls.h"

#include <atomic>

#include "core/text/utf8.h"
#include "platform/shell/call_routing.h"

namespace dv::shell {
namespace {

class FrameResponder final : public Responder {
 public:
  FrameResponder(const std::shared_ptr<EventChannel>& channel, std::shared_ptr<ReplyGate> gate, Json id, bool binary)
      : channel_(channel),
        caller_(channel->caller()),
        in_flight_(channel->call_in_flight()),
        gate_(std::move(gate)),
        id_(std::move(id)),
        binary_(binary) {}
  ~FrameResponder() override {
    if (!sent_.exchange(true)) deliver(500, error_body("Komut yanıt vermeden bitti"));
  }
  void send(unsigned status, std::string json_body, std::string_view kind) override {
    if (sent_.exchange(true)) return;
    deliver(status, std::move(json_body), kind);
  }
  std::shared_ptr<CallerConnection> caller() const override { return caller_; }

 private:
  // A slow command must not keep a closed socket alive: its session (and the
  // websocket stream inside) would then die on a worker thread, possibly after
  // the server's io_context is gone. A reply for a closed socket is dropped.
  // The gate is held until the channel reference is let go again, so the
  // server cannot finish stopping while this thread still owns the session.
  void deliver(unsigned status, std::string json_body, std::string_view kind = {}) {
    {
      std::lock_guard lock(gate_->mutex);
      if (!gate_->open) return;
      if (auto channel = channel_.lock()) channel->send(reply_frame(id_, status, std::move(json_body), binary_, kind));
    }
    in_flight_.reset();
  }

  std::weak_ptr<EventChannel> channel_;
  std::shared_ptr<CallerConnection> caller_;
  std::shared_ptr<void> in_flight_;
  std::shared_ptr<ReplyGate> gate_;
  Json id_;
  bool binary_;
  std::atomic<bool> sent_{false};
};

bool is_call_id(const Json& id) { return id.is_number_integer() || id.is_number_unsigned() || id.is_string(); }

}  // namespace

std::shared_ptr<const OutFrame> reply_frame(const Json& id, unsigned status, std::string body, bool binary,
                                            std::string_view kind) {
  auto frame = std::make_shared<OutFrame>();
  frame->binary = binary;
  frame->head = "{\"reply\":" + dump_lenient(id) + ",\"status\":" + std::to_string(status);
  if (!kind.empty()) frame->head += ",\"kind\":" + dump_lenient(Json(std::string(kind)));
  frame->head += ",\"body\":";
  frame->body = std::move(body);
  frame->tail = "}";
  return frame;
}

void refuse_non_utf8_call(std::string_view frame, const std::shared_ptr<EventChannel>& channel) {
  // Each byte that starts no sequence becomes one '?': the JSON reads as it
  // would, and every member stands where it stood in the frame.
  std::string readable(frame);
  for (std::size_t i = 0; i < readable.size();) {
    const std::size_t n = dv::text::utf8_sequence_length(readable, i);
    if (n == 0) readable[i++] = '?';
    else i += n;
  }
  auto owner = std::make_shared<const std::string>(std::move(readable));
  Json id = nullptr;
  if (const auto call = Arguments::from_text(owner, *owner)) {
    // An id that held such a byte is not the caller's.
    if (auto text = call->member_text("id");
        text && frame.substr(static_cast<std::size_t>(text->data() - owner->data()), text->size()) == *text) {
      if (auto i = Json::parse(*text); is_call_id(i)) id = std::move(i);
    }
  }
  channel->send(reply_frame(id, 400, error_body(kBodyNotUtf8)));
}

void run_socket_call(const ServerHooks& hooks, std::string frame, std::shared_ptr<EventChannel> channel,
                     std::shared_ptr<ReplyGate> gate) {
  // The frame is kept as text: its arguments are read in place.
  auto owner = std::make_shared<const std::string>(std::move(frame));
  const auto call = Arguments::from_text(owner, *owner);
  Json id = nullptr;
  auto member = [&](std::string_view key) -> std::optional<Json> {
    auto text = call->member_text(key);
    if (!text) return std::nullopt;
    return Json::parse(*text);
  };
  if (call) {
    if (auto i = member("id"); i && is_call_id(*i)) id = std::move(*i);
  }
  auto refuse = [&](std::string_view message) { channel->send(reply_frame(id, 400, error_body(message))); };
  if (!call || id.is_null()) {
    refuse("Çağrı bir JSON nesnesi olmalı ve bir kimlik (id) taşımalı");
    return;
  }
  const bool has_invoke = call->member_text("invoke").has_value();
  if (has_invoke == call->member_text("shell").has_value()) {
    refuse("Çağrı ya bir komut (invoke) ya da bir kabuk işlemi (shell) adı taşımalı");
    return;
  }
  const Json name = *member(has_invoke ? "invoke" : "shell");
  if (!name.is_string()) {
    refuse("Çağrının adı bir metin olmalı");
    return;
  }
  Arguments args;
  if (auto a = call->member_text("args")) {
    auto read = Arguments::from_checked_text(owner, *a);
    if (!read) {
      refuse(kArgumentsNotAnObject);
      return;
    }
    args = std::move(*read);
  }
  // "binary": true asks for the reply as a binary message; anything else keeps text.
  const auto binary = member("binary");
  auto responder = std::make_shared<FrameResponder>(channel, std::move(gate), std::move(id),
                                                    binary && binary->is_boolean() && binary->get<bool>());
  if (has_invoke) {
    hooks.on_invoke(name.get<std::string>(), std::move(args), std::move(responder));
  } else {
    route_shell(hooks, name.get<std::string>(), args, std::move(responder));
  }
}

}  // namespace dv::shell
