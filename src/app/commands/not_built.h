// The answer of commands whose subsystem is not in the program yet.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/invoke.h"

namespace dv::app {

// Inline so that placeholder generators outside the dispatcher can give the
// same text without linking to it.
inline std::string not_built_message(std::string_view command) {
  return "Bu komut henüz kullanılamıyor: " + std::string(command);
}

// Handler of every such command: replies not_built_message(request.name).
void not_built(dv::shell::InvokeRequest&& request);

}  // namespace dv::app
