/*
 * Assembles the running program from what a Builder collected and drives it from start to
 * shutdown. Builder::build picks the port and the kind of main loop, moves the collected parts
 * into an AppImpl and has it open the server. Requests arrive through the server's hooks; shell
 * operations, and commands not exempted by on_loop_, are posted to the main loop, and the
 * Responder carries the answer back. run starts the server, shows a window or prints the address,
 * stays in the loop until it ends, and then tears things down in order.
 */
#include "platform/shell/builder.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include "platform/shell/call_guard.h"
#include "platform/shell/gtk_window.h"
#include "platform/shell/invoke_key.h"
#include "platform/shell/main_loop.h"
#include "platform/shell/shell_operations.h"
#include "platform/shell/shell_server.h"

namespace dv::shell {

std::string announce_line(const std::string& page_address) {
  return "Dravolin: " + page_address;
}

namespace {

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

Expected<std::uint16_t> port_from_environment() {
  const char* v = std::getenv("DRAVOLIN_PORT");
  if (!v || !*v) return std::uint16_t{0};
  std::string_view s(v);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Parsing must reach the end of the text, so "80x" fails; "70000" parses but is above 65535. An
  // unset or empty variable has already returned 0.
  if (ec != std::errc() || end != s.data() + s.size() || value > 65535) {
    return dv::unexpected(fmt::format("DRAVOLIN_PORT is not a port number: {}", s));
  }
  return static_cast<std::uint16_t>(value);
}

class AppImpl;

// Refers back to the AppImpl that contains it; emit is defined after that class because it needs
// the complete type.
class HandleImpl final : public AppHandle {
 public:
  HandleImpl(AppImpl& app, const ManagedState& state) : app_(app), state_(state) {}
  void emit(std::string_view event, const Json& payload) override;
  const ManagedState& state() const override { return state_; }

 private:
  AppImpl& app_;
  const ManagedState& state_;
};

}  // namespace

struct Builder::Impl {
  // Drawn when the Builder is made, so invoke_key() can be read before build, which moves the key
  // into the app.
  std::string key = draw_invoke_key();
  std::optional<OpenerOptions> opener;
  std::optional<DialogOptions> dialog;
  std::vector<std::string> components;
  ManagedState state;
  // The default handler takes nothing: every command is refused.
  InvokeHandler handler = [](InvokeRequest&&) { return false; };
  std::function<bool(std::string_view)> on_loop;
  ShellSettings settings;
};

namespace {

class AppImpl final : public App {
 public:
  AppImpl(Builder::Impl&& b, AppContext context, bool headless)
      : key_(std::move(b.key)),
        state_(std::move(b.state)),
        handler_(std::move(b.handler)),
        on_loop_(std::move(b.on_loop)),
        settings_(b.settings),
        context_(std::move(context)),
        headless_(headless),
        handle_(*this, state_) {
    // ops_ and handle_ point back into this object, so an AppImpl must stay at one address; build
    // keeps it behind a unique_ptr.
    ops_.context = &context_;
    ops_.opener = std::move(b.opener);
    ops_.dialog = std::move(b.dialog);
    ops_.emit = [this](std::string_view e, const Json& p) { broadcast(e, p); };
    // The page's close call is answered before the loop ends.
    ops_.quit = [this](int status) {
      auto timer = std::make_shared<boost::asio::steady_timer>(server_->io(),
                                                               std::chrono::milliseconds(100));
      // The handler holds the timer, which would otherwise be destroyed when this function
      // returns, cancelling the wait.
      timer->async_wait([this, timer, status](const boost::system::error_code&) { quit(status); });
    };
  }

  ~AppImpl() override {
    if (server_) server_->stop();
    signals_.reset();
  }

  Expected<void> init(std::unique_ptr<MainLoop> loop, std::uint16_t port) {
    loop_ = std::move(loop);
    ServerHooks hooks;
    hooks.key = key_;
    hooks.assets = context_.assets;
    hooks.on_invoke = [this](std::string name, Arguments args, std::shared_ptr<Responder> r) {
      // A name for which on_loop_ returns false is dispatched right here on the calling thread;
      // with no predicate set, commands go to the loop.
      if (on_loop_ && !on_loop_(name)) return dispatch(std::move(name), std::move(args), std::move(r));
      loop_->post([this, name = std::move(name), args = std::move(args), r = std::move(r)]() mutable {
        dispatch(std::move(name), std::move(args), std::move(r));
      });
    };
    hooks.is_granted = [this](std::string_view group, std::string_view op) {
      // Every request that passed the origin and key checks comes from the
      // program's own page in its one window.
      return context_.access.grants_operation(group, op, "main", true);
    };
    hooks.on_shell = [this](std::string group, std::string op, Json args,
                            std::shared_ptr<Responder> r) {
      // Posting keeps the operations on the loop, so they run between run's setting and clearing
      // of ops_.window.
      loop_->post([this, group = std::move(group), op = std::move(op), args = std::move(args),
                   r = std::move(r)] {
        guard_call(
            op,
            [&] {
              auto result = call_shell_operation(ops_, group, op, args);
              // A forbidden operation answers 403 and another failure 422; text that guard_call
              // passes on also goes out as 422.
              if (result) {
                r->send(200, dump_lenient(*result));
              } else {
                r->send(result.error().forbidden ? 403 : 422, dump_lenient(Json(result.error().message)));
              }
            },
            [&](const std::string& text) { r->send(422, dump_lenient(Json(text))); });
      });
    };
    auto server = ShellServer::listen(port, std::move(hooks), settings_.io_threads, settings_.body_room);
    if (!server) return dv::unexpected(std::move(server).error());
    server_ = std::move(*server);
    return {};
  }

  std::uint16_t port() const override { return server_->port(); }
  const std::string& invoke_key() const override { return key_; }
  std::string page_address() const override {
    // Browsers do not send the part after '#' to the server, so the key stays out of the request
    // line.
    return fmt::format("http://127.0.0.1:{}/#key={}", server_->port(), percent_encode(key_));
  }
  AppHandle& handle() override { return handle_; }

  Expected<int> run(std::function<void(RunEvent)> on_event) override {
    server_->start();
    if (settings_.handle_signals) {
      signals_ = std::make_unique<boost::asio::signal_set>(server_->io(), SIGINT, SIGTERM);
      signals_->async_wait([this](const boost::system::error_code& ec, int) {
        // Destroying signals_ cancels the wait with an error, which must not count as a request to
        // quit.
        if (!ec) quit(0);
      });
    }
    if (headless_) {
      std::ostream& out = settings_.announce ? *settings_.announce : std::cout;
      // endl flushes, so a program reading our output through a pipe sees the address at once.
      out << announce_line(page_address()) << std::endl;
    } else {
      // With no window entry, or one whose create is off, the server and the loop still run, just
      // without a window.
      const MainWindowOptions* main = context_.windows.empty() ? nullptr : &context_.windows.front();
      if (main && main->create) {
        auto window = create_gtk_window(
            GtkWindowSetup{*main, fmt::format("http://127.0.0.1:{}/{}", port(), main->page), key_,
                           port(), context_.default_icon, ops_.opener.has_value(),
                           context_.access.scope_of("opener"),
                           ops_.opener ? ops_.opener->launch : Launcher{},
                           [this] { quit(0); }});
        if (!window) {
          // The server is already running by now, so a failed window has to stop it.
          server_->stop();
          return dv::unexpected(std::move(window).error());
        }
        window_ = std::move(*window);
        ops_.window = window_.get();
      }
    }
    if (on_event) on_event(RunEvent::ready);
    int status = loop_->run();
    if (on_event) on_event(RunEvent::exit);
    signals_.reset();
    server_->stop();
    // Cleared before the window is destroyed, so that ops_ does not hold a dangling pointer.
    ops_.window = nullptr;
    window_.reset();
    return status;
  }

  void quit(int status) override { loop_->quit(status); }

  void broadcast(std::string_view event, const Json& payload) {
    server_->broadcast(event, payload);
  }

 private:
  void dispatch(std::string name, Arguments args, std::shared_ptr<Responder> responder) {
    InvokeRequest req;
    // Copied, not moved: name is still needed for guard_call and for the 404 text after req has
    // been moved away.
    req.name = name;
    req.args = std::move(args);
    req.app = &handle_;
    req.caller = responder->caller();
    req.reply = Reply([r = responder](bool ok, std::string body, std::string_view kind) {
      r->send(ok ? 200 : 422, std::move(body), kind);
    });
    // The handler's own calls on the loop are guarded here, once; it guards
    // only the work it hands to a worker.
    bool taken = true;
    // taken starts as true so that a handler guard_call reports as failed gets its 422 without a
    // 404 on top.
    guard_call(
        name, [&] { taken = handler_(std::move(req)); },
        [&](const std::string& text) { responder->send(422, dump_lenient(Json(text))); });
    if (!taken) responder->send(404, dump_lenient(Json(fmt::format("Komut bulunamadı: {}", name))));
  }

  std::string key_;
  ManagedState state_;
  InvokeHandler handler_;
  std::function<bool(std::string_view)> on_loop_;
  ShellSettings settings_;
  AppContext context_;
  bool headless_;
  HandleImpl handle_;
  ShellOperationsSetup ops_;
  // Declared before the loop: queued tasks die before the transport they answer on.
  std::unique_ptr<ShellServer> server_;
  // Built on the server's io context, so it is declared after server_ and destroyed before it.
  std::unique_ptr<boost::asio::signal_set> signals_;
  std::unique_ptr<MainLoop> loop_;
  std::unique_ptr<WindowHost> window_;
};

void HandleImpl::emit(std::string_view event, const Json& payload) {
  app_.broadcast(event, payload);
}

}  // namespace

Builder::Builder() : impl_(std::make_unique<Impl>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::opener(OpenerOptions options) {
  impl_->opener = std::move(options);
  impl_->components.push_back("opener");
  return *this;
}

Builder& Builder::dialog(DialogOptions options) {
  impl_->dialog = options;
  impl_->components.push_back("dialog");
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  impl_->handler = std::move(handler);
  return *this;
}

Builder& Builder::loop_calls(std::function<bool(std::string_view name)> on_loop) {
  impl_->on_loop = std::move(on_loop);
  return *this;
}

Builder& Builder::settings(ShellSettings settings) {
  impl_->settings = settings;
  return *this;
}

const std::string& Builder::invoke_key() const { return impl_->key; }

std::vector<std::string> Builder::components() const { return impl_->components; }

ManagedState& Builder::state() { return impl_->state; }

Expected<std::unique_ptr<App>> Builder::build(AppContext context) && {
  auto& s = impl_->settings;
  // An explicit headless setting wins; otherwise the lack of a display decides.
  bool headless = s.headless.value_or(!has_display());
  std::uint16_t port = 0;
  // A port in the settings wins, and DRAVOLIN_PORT is then not read, so a bad value there cannot
  // fail the build.
  if (s.port) {
    port = *s.port;
  } else {
    auto p = port_from_environment();
    if (!p) return dv::unexpected(std::move(p).error());
    port = *p;
  }
  std::unique_ptr<MainLoop> loop;
  if (headless) {
    loop = std::make_unique<QueueMainLoop>();
  } else {
    loop = make_gtk_main_loop();
    if (!loop) return dv::unexpected(std::string("cannot open the display for the window"));
  }
  // This empties *impl_, which is why build is called on an rvalue: the Builder is spent
  // afterwards. s refers into it as well and is not used past this point.
  auto app = std::make_unique<AppImpl>(std::move(*impl_), std::move(context), headless);
  auto ok = app->init(std::move(loop), port);
  if (!ok) return dv::unexpected(ok.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace dv::shell
