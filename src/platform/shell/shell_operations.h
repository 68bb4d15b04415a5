// The shell's own operations that the page reaches at /shell/<group>/<op>,
// after the access table granted them. They run on the main loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "platform/shell/app_context.h"
#include "platform/shell/builder.h"
#include "platform/shell/invoke.h"

namespace dv::shell {

// What the operations need of the window, when there is one.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual std::string title() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_visible() const = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  virtual double scale_factor() const = 0;
  virtual std::pair<int, int> inner_size() const = 0;
  // Native dialogs. A message box with ok_cancel is a confirmation: true when
  // the user chose OK. The file dialogs give nothing when the user cancelled.
  virtual bool message(const std::string& title, const std::string& text, const std::string& kind,
                       bool ok_cancel) = 0;
  virtual std::optional<std::vector<std::string>> open_file(const std::string& title, bool multiple,
                                                            bool directory) = 0;
  virtual std::optional<std::string> save_file(const std::string& title,
                                               const std::string& default_path) = 0;
};

struct ShellOperationsSetup {
  const AppContext* context = nullptr;
  std::optional<OpenerOptions> opener;
  std::optional<DialogOptions> dialog;
  // Null without a window.
  WindowHost* window = nullptr;
  std::function<void(std::string_view, const Json&)> emit;
  std::function<void(int)> quit;
};

inline constexpr std::string_view kNotSupported = "Bu işlem bu platformda desteklenmiyor";
inline constexpr std::string_view kNoWindowDialog =
    "Yerel pencere yok: iletişim kutusu açılamıyor, yolu sayfada girin";

struct ShellFailure {
  // A refusal of the access rules (403) rather than a failed operation (422).
  bool forbidden = false;
  std::string message;
};

// Runs one granted operation; a refusal or a failure otherwise. An operation
// of a component that was not added is a failure too.
Expected<Json, ShellFailure> call_shell_operation(const ShellOperationsSetup& setup, std::string_view group,
                                    std::string_view operation, const Json& args);

}  // namespace dv::shell
