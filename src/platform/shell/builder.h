// The application builder and the running application of the shell.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "platform/process/spawn.h"
#include "platform/shell/app_context.h"
#include "platform/shell/invoke.h"

namespace dv::shell {

// Starts a program detached from us, by argument vector (never a shell line).
using Launcher = std::function<Expected<void>(const std::vector<std::string>& argv)>;

// Opens URLs within the opener's scope and reveals files with the system's
// handlers.
struct OpenerOptions {
  Launcher launch = dv::process::spawn_detached;
};

// Native message, open-file and save-file dialogs (in the window only).
struct DialogOptions {};

struct ShellSettings {
  // Unset: without DISPLAY and WAYLAND_DISPLAY the shell runs without a window.
  std::optional<bool> headless;
  // Unset: DRAVOLIN_PORT, else a free port.
  std::optional<std::uint16_t> port;
  // Where the no-display mode prints the page's address (default stdout).
  std::ostream* announce = nullptr;
  unsigned io_threads = 2;
  // What all request bodies in flight may hold, in bytes (0: a quarter of
  // the machine's memory, from 1 to 4 GiB).
  std::size_t body_room = 0;
  // Ends the loop on SIGINT and SIGTERM.
  bool handle_signals = true;
};

enum class RunEvent { ready, exit_requested, exit };

class App;

class Builder {
 public:
  // Draws the per-process invoke key.
  Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  Builder& opener(OpenerOptions options = {});
  Builder& dialog(DialogOptions options = {});
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state().manage(std::move(value));
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  // Which calls the invoke handler takes on the main loop (unset: all). The
  // others it takes on the transport's thread as they arrive, so that they
  // never wait behind the loop: their handlers only hand them to tasks.
  Builder& loop_calls(std::function<bool(std::string_view name)> on_loop);
  Builder& settings(ShellSettings settings);
  const std::string& invoke_key() const;
  // Names of the components added so far, in order.
  std::vector<std::string> components() const;

  // Creates the main loop on this thread and binds the transport.
  Expected<std::unique_ptr<App>> build(AppContext context) &&;

  struct Impl;

 private:
  ManagedState& state();
  std::unique_ptr<Impl> impl_;
};

class App {
 public:
  virtual ~App() = default;
  virtual std::uint16_t port() const = 0;
  virtual const std::string& invoke_key() const = 0;
  // http://127.0.0.1:PORT/#key=KEY (KEY percent-encoded).
  virtual std::string page_address() const = 0;
  virtual AppHandle& handle() = 0;
  // Blocks this thread in the main loop until it ends; the loop's status, or
  // the error of the set-up when the loop became ready (window creation).
  virtual Expected<int> run(std::function<void(RunEvent)> on_event) = 0;
  // Ends the loop with status; safe from any thread.
  virtual void quit(int status) = 0;
};

// What the no-display mode prints.
std::string announce_line(const std::string& page_address);

}  // namespace dv::shell
