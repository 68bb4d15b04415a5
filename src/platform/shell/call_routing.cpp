/*
 * Checks a call and hands it to the hooks. refuse_caller looks at origin and key,
 * read_call_arguments turns the body into Arguments, and route_shell splits the path, asks for the
 * grant and calls on_shell. The first two return a refusal to their caller, while route_shell
 * sends its own through the responder.
 */
#include "platform/shell/call_routing.h"

#include <fmt/format.h>

#include "core/text/utf8.h"
#include "platform/shell/host_check.h"
#include "platform/shell/invoke_key.h"

namespace dv::shell {

const char* const kArgumentsNotAnObject = "İstek gövdesi bir JSON nesnesi olmalı";
const char* const kBodyNotUtf8 = "İstek gövdesi geçerli UTF-8 değil";

std::optional<Refusal> refuse_caller(std::string_view origin, std::string_view key, const ServerHooks& hooks,
                                     std::uint16_t port) {
  // A request without an origin passes this test but still has to show the key; a foreign origin
  // gets 403 before the key is compared.
  if (!origin.empty() && !is_own_origin(origin, port)) {
    return Refusal{403, "Bu kaynaktan gelen isteklere izin verilmiyor"};
  }
  if (!same_key(hooks.key, key)) return Refusal{401, "Geçersiz ya da eksik çağrı anahtarı"};
  return std::nullopt;
}

dv::Expected<Arguments, const char*> read_call_arguments(std::string text) {
  if (text.empty()) return Arguments();
  // The string moves to the heap before the view is taken, so the view stays valid while owner is
  // passed on, even for a short string stored inside its object.
  auto owner = std::make_shared<const std::string>(std::move(text));
  const std::string_view view(*owner);
  return read_call_arguments(std::move(owner), view, false);
}

dv::Expected<Arguments, const char*> read_call_arguments(std::shared_ptr<const void> owner, std::string_view text,
                                                         bool checked) {
  if (text.empty()) return Arguments();
  auto args = checked ? Arguments::from_checked_text(owner, text) : Arguments::from_text(owner, text);
  // Well-formed text is UTF-8 throughout: a large body is walked for its
  // UTF-8 again only to tell why it was refused.
  if (!args) return dv::unexpected(dv::text::is_valid_utf8(text) ? kArgumentsNotAnObject : kBodyNotUtf8);
  return std::move(*args);
}

std::string error_body(std::string_view message) {
  // The message may quote a raw byte of the request.
  return dump_lenient(Json(std::string(message)));
}

void route_shell(const ServerHooks& hooks, std::string_view group_and_operation, const Arguments& args,
                 std::shared_ptr<Responder> responder) {
  auto slash = group_and_operation.find('/');
  // Exactly one slash passes: "a/b" gives group a and operation b, while "a" and "a/b/c" get 404.
  if (slash == std::string_view::npos || group_and_operation.find('/', slash + 1) != std::string_view::npos) {
    responder->send(404, error_body("Kabuk işlemi bulunamadı"));
    return;
  }
  std::string group(group_and_operation.substr(0, slash));
  std::string operation(group_and_operation.substr(slash + 1));
  if (!hooks.is_granted(group, operation)) {
    responder->send(403, error_body(fmt::format("Kabuk işlemine izin verilmiyor: {}.{}", group, operation)));
    return;
  }
  // The value is asked for only after the grant, so a refused operation costs no parse here.
  hooks.on_shell(std::move(group), std::move(operation), args.value(), std::move(responder));
}

}  // namespace dv::shell
