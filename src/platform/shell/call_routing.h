// What POST requests and socket frames share once their caller is admitted:
// the checks of origin and key, the arguments object, the shell's grants,
// and the hand-over to the hooks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "platform/shell/shell_server.h"

namespace dv::shell {

struct Refusal {
  unsigned status;
  std::string message;
};

// A page of another origin gets nothing, even if it learnt the key.
std::optional<Refusal> refuse_caller(std::string_view origin, std::string_view key, const ServerHooks& hooks,
                                     std::uint16_t port);

// The arguments of a call, kept as their text: an empty text is {}; a text
// that is not UTF-8, and anything but an object, is refused with its text.
dv::Expected<Arguments, const char*> read_call_arguments(std::string text);
// The same for a TEXT that OWNER keeps; CHECKED when it was found one JSON
// value as it arrived.
dv::Expected<Arguments, const char*> read_call_arguments(std::shared_ptr<const void> owner, std::string_view text,
                                                         bool checked);
extern const char* const kArgumentsNotAnObject;
extern const char* const kBodyNotUtf8;

// GROUP_AND_OPERATION is "<group>/<operation>"; refused 404 when it is not
// that, 403 without a grant.
void route_shell(const ServerHooks& hooks, std::string_view group_and_operation, const Arguments& args,
                 std::shared_ptr<Responder> responder);

// An error value as a reply body.
std::string error_body(std::string_view message);

}  // namespace dv::shell
