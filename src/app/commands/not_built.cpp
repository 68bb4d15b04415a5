#include "app/commands/not_built.h"

#include <fmt/format.h>

namespace dv::app {

std::string not_built_message(std::string_view command) {
  return fmt::format("Bu komut henüz kullanılamıyor: {}", command);
}

void not_built(dv::shell::InvokeRequest&& request) {
  request.reply.reject(not_built_message(request.name));
}

}  // namespace dv::app
