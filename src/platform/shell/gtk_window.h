// The WebKitGTK window that shows the page, and the GTK main loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/expected.h"
#include "platform/shell/app_context.h"
#include "platform/shell/builder.h"
#include "platform/shell/shell_operations.h"

namespace dv::shell {

struct GtkWindowSetup {
  const MainWindowOptions& options;
  std::string url;
  std::string key;
  std::uint16_t port = 0;
  std::optional<WindowIcon> icon;
  bool opener = false;
  const UrlScope* opener_scope = nullptr;
  Launcher launch;
  std::function<void()> on_closed;
};

// On the GTK main thread, after make_gtk_main_loop succeeded.
Expected<std::unique_ptr<WindowHost>> create_gtk_window(GtkWindowSetup setup);

}  // namespace dv::shell
