// The answer of commands whose subsystem is not in the program yet.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/invoke.h"

namespace dv::app {

// "Bu komut henüz kullanılamıyor: {command}"
std::string not_built_message(std::string_view command);

// Handler of every such command: replies not_built_message(request.name).
void not_built(dv::shell::InvokeRequest&& request);

}  // namespace dv::app
