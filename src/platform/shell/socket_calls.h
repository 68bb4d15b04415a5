// Invokes over the event socket: {"invoke": "<command>", "id": N, "args": {...}}
// or {"shell": "<group>/<operation>", "id": N, "args": {...}} in,
// {"reply": N, "status": S, "body": <json>} out (with "kind": K before the
// body for a refusal of a kind), as a text message, or as a
// binary one of the same bytes when the call carries "binary": true. The socket was admitted with
// the key, Origin and Host checks of POST, and its calls go the same way.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/out_frame.h"
#include "platform/shell/shell_server.h"

namespace dv::shell {

// Hands one text frame to the hooks; its reply (or its refusal, for a frame
// that is not a call) goes back on channel.
void run_socket_call(const ServerHooks& hooks, std::string frame, std::shared_ptr<EventChannel> channel,
                     std::shared_ptr<ReplyGate> gate);

// Refuses a binary frame that is not UTF-8, under the call's id when the
// id itself is readable, so that the caller's pending call settles.
void refuse_non_utf8_call(std::string_view frame, const std::shared_ptr<EventChannel>& channel);

// The reply frame for call id.
std::shared_ptr<const OutFrame> reply_frame(const Json& id, unsigned status, std::string body, bool binary = false,
                                            std::string_view kind = {});

}  // namespace dv::shell
