// The shell operations that the page may call, and the opener's URL scope.
#pragma once

#include "platform/shell/app_context.h"

namespace dv::app {

dv::shell::ShellAccessTable shell_access_table();

}  // namespace dv::app
