/*
 * Shows the page in a WebKitGTK view inside one GTK window and runs the GTK main loop around it.
 * create_gtk_window makes the window object, whose create() injects the key, connects the signals
 * and then starts the load. GTK reports back through static callbacks that get the object as user
 * data, so it must stay at one address and disconnect before it dies. A close normally passes from
 * on_delete to the page, then through its answer or a timeout to close_now, and ends in
 * on_destroy, which clears both widget pointers and calls on_closed.
 */
#include "platform/shell/gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "platform/shell/main_loop.h"
#include "platform/shell/window_fit.h"

namespace dv::shell {
namespace {

// No exception may unwind into GLib's C frames (that ends the process): every
// callback GLib or GTK calls runs its body through here.
template <class F, class R = std::invoke_result_t<F>>
R guarded(const char* where, R if_thrown, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Dravolin: %s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "Dravolin: %s: bilinmeyen hata\n", where);
  }
  return if_thrown;
}

// DRAVOLIN_AUTOMATION=1 lets a WebDriver drive this window's own view (the
// page's benchmark in the real window): WebKitWebDriver --target reaches it
// through the inspector server that WEBKIT_INSPECTOR_SERVER opens. Off
// unless asked for, as a user's window never wants to be driven.
bool automation_asked() {
  // Unset, empty or any other value, "true" included, leaves automation off.
  const char* v = std::getenv("DRAVOLIN_AUTOMATION");
  return v && std::string_view(v) == "1";
}

// A GPU the web view's compositing can use: a DRM render node, or NVIDIA's
// own device. Without one WebKit composites through software GL, where each
// frame of a changed grid took 35-60 ms on Xvfb against 16 ms painted
// directly, and the first rows of a large result showed about 100 ms later.
bool has_gpu() {
  std::error_code ec;
  // The error_code forms do not throw on a missing or unreadable /dev/dri: the loop ends and the
  // NVIDIA device is tried.
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return std::filesystem::exists("/dev/nvidiactl", ec);
}

// Posted tasks become GLib idle sources. The object must outlive a queued quit, which holds a
// plain this.
class GtkMainLoop final : public MainLoop {
 public:
  // Always queued, also from the loop's own thread, so that posted work
  // runs in the order it was posted.
  void post(Task task) override {
    // The task lives on the heap until GLib drops the source, and the last lambda frees it then,
    // whether it ran, threw or was never reached. Default priority keeps it from waiting behind
    // redraws, as an ordinary idle source would.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          // A task that throws is removed as well, so it is not run again on the next turn of the
          // loop.
          return guarded("main loop task", G_SOURCE_REMOVE, [data] {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
          });
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
  }
  int run() override {
    gtk_main();
    return status_;
  }
  void quit(int status) override {
    // Going through the queue lets work posted earlier run first and keeps both fields on the
    // loop's thread. The first status wins: quit(2) followed by quit(0) makes run() return 2.
    post([this, status] {
      if (quitting_) return;
      quitting_ = true;
      status_ = status;
      gtk_main_quit();
    });
  }

 private:
  int status_ = 0;
  bool quitting_ = false;
};

// Lives on the GTK thread. After the widget is destroyed the object stays usable: window_ and
// view_ are null and the queries give their empty answers.
class GtkShellWindow final : public WindowHost {
 public:
  // origin_ is built from setup_.port, so setup_ has to stay declared before it.
  explicit GtkShellWindow(GtkWindowSetup setup)
      : setup_(std::move(setup)), origin_(fmt::format("http://127.0.0.1:{}/", setup_.port)) {}

  // Handlers go before the widget does, so destroying it here does not call on_destroy on a dying
  // object, and on_closed is not called when the owner drops the window.
  ~GtkShellWindow() override {
    stop_close_timer();
    if (automation_) g_signal_handlers_disconnect_by_data(webkit_web_context_get_default(), this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    if (window_) {
      g_signal_handlers_disconnect_by_data(window_, this);
      gtk_widget_destroy(window_);
    }
  }

  Expected<void> create() {
    const auto& o = setup_.options;
    // Any other theme leaves GTK's setting as the desktop has it. The setting covers the whole
    // application, its dialogs included.
    if (o.theme == WindowTheme::dark || o.theme == WindowTheme::light) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   o.theme == WindowTheme::dark ? TRUE : FALSE, nullptr);
    }
    // The script must be in the manager before the page loads. Json's dump turns the key into a
    // quoted, escaped literal that can stand in the script's source.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The key goes to our own page only, never through the URL.
    std::string source = fmt::format(
        "Object.defineProperty(window,'__DRAVOLIN__',{{value:Object.freeze({{key:{}}}),"
        "writable:false,configurable:false}});",
        Json(setup_.key).dump());
    // WebKit's URL patterns carry no port; navigation stays on our origin anyway.
    std::string allow = "http://127.0.0.1/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    // Top frame only, so an embedded frame does not get the key; at document start, so the page's
    // first script already finds it.
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    // The manager takes its own reference to the script, and the view later takes one to the
    // manager; ours are dropped after each.
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    automation_ = automation_asked();
    if (automation_) {
      WebKitWebContext* context = webkit_web_context_get_default();
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&GtkShellWindow::on_automation_started), this);
    }
    // A driven session takes only a view made for it.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                              "is-controlled-by-automation", automation_ ? TRUE : FALSE,
                                              nullptr));
    g_object_unref(content);
    if (!view) return dv::unexpected(std::string("cannot create the web view"));
    view_ = WEBKIT_WEB_VIEW(view);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, o.javascript);
    webkit_settings_set_enable_developer_extras(settings, o.devtools.value_or(false));
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (!has_gpu()) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // Connected before the load below, so the first navigation already passes on_decide_policy.
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShellWindow::on_decide_policy), this);
    g_signal_connect(view, "close", G_CALLBACK(&GtkShellWindow::on_page_closed), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(&GtkShellWindow::on_script_dialog), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window_) return dv::unexpected(std::string("cannot create the main window"));
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, o.title.c_str());
    const FittedWindow fit = fit_to_work_area({o.width, o.height}, o.min_width, o.min_height, work_area());
    gtk_window_set_default_size(w, static_cast<int>(fit.size.width), static_cast<int>(fit.size.height));
    // The hint sets both minimums at once, so a missing one becomes 0: a min_width of 800 alone
    // gives 800 by 0, which leaves the height free.
    if (fit.min_width || fit.min_height) {
      GdkGeometry geometry{};
      geometry.min_width = static_cast<int>(fit.min_width.value_or(0));
      geometry.min_height = static_cast<int>(fit.min_height.value_or(0));
      gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (o.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(w, o.resizable);
    gtk_window_set_decorated(w, o.decorations);
    gtk_window_set_deletable(w, o.closable);
    gtk_window_set_keep_above(w, o.always_on_top);
    gtk_window_set_keep_below(w, o.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(w, o.skip_taskbar);
    gtk_window_set_accept_focus(w, o.focusable);
    gtk_window_set_focus_on_map(w, o.focus);
    // The pixels are 8-bit RGBA in rows without padding: a 32 by 32 icon has a row stride of 128
    // and 4096 bytes. g_bytes_new copies them, and the pixbuf keeps its own reference to that
    // copy.
    if (setup_.icon && setup_.icon->width > 0 && setup_.icon->height > 0) {
      GBytes* bytes = g_bytes_new(setup_.icon->rgba.data(), setup_.icon->rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
          bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(setup_.icon->width),
          static_cast<int>(setup_.icon->height), static_cast<int>(setup_.icon->width * 4));
      g_bytes_unref(bytes);
      gtk_window_set_icon(w, pixbuf);
      g_object_unref(pixbuf);
    }
    if (o.maximized) gtk_window_maximize(w);
    if (o.fullscreen) gtk_window_fullscreen(w);
    // The window now owns the view, so destroying the window destroys both.
    gtk_container_add(GTK_CONTAINER(window_), view);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShellWindow::on_destroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShellWindow::on_delete), this);
    webkit_web_view_load_uri(view_, setup_.url.c_str());
    // show_all, as the view inside needs showing too. A window that is not visible still loads its
    // page.
    if (o.visible) gtk_widget_show_all(window_);
    return {};
  }

  std::string title() const override {
    // GTK returns null for a window without a title, which std::string cannot take.
    const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
    return t ? t : "";
  }
  bool is_maximized() const override {
    return window_ && gtk_window_is_maximized(GTK_WINDOW(window_));
  }
  bool is_fullscreen() const override {
    if (!window_) return false;
    // The GdkWindow exists once the widget is realized; before that the answer is false.
    GdkWindow* g = gtk_widget_get_window(window_);
    return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN);
  }
  bool is_focused() const override { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); }
  bool is_visible() const override { return window_ && gtk_widget_get_visible(window_); }
  void toggle_maximize() override {
    if (!window_) return;
    if (is_maximized()) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
  }
  void close() override {
    // Sends the same delete-event as the title bar's button, so the page is asked here too.
    if (window_) gtk_window_close(GTK_WINDOW(window_));
  }
  double scale_factor() const override {
    return window_ ? gtk_widget_get_scale_factor(window_) : 1.0;
  }
  // In GTK's logical pixels: at scale_factor 2, a view 1600 device pixels wide reports 800.
  std::pair<int, int> inner_size() const override {
    if (!view_) return {0, 0};
    GtkWidget* v = GTK_WIDGET(view_);
    return {gtk_widget_get_allocated_width(v), gtk_widget_get_allocated_height(v)};
  }

  bool message(const std::string& title, const std::string& text, const std::string& kind,
               bool ok_cancel) override {
    // An error or warning keeps its icon even with ok_cancel; the question icon is for the
    // remaining kinds. The "%s" below keeps percent signs in the text from being read as a format.
    GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                          : ok_cancel         ? GTK_MESSAGE_QUESTION
                                              : GTK_MESSAGE_INFO;
    GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, type,
                                          ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    // Runs a nested main loop, so posted tasks and timers still fire while the dialog is open.
    // Dismissing it without a button counts as false, like Cancel.
    const bool ok = gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_OK;
    gtk_widget_destroy(d);
    return ok;
  }

  // No value means the person cancelled. An accepted dialog gives a vector, with more than one
  // path only when multiple is set.
  std::optional<std::vector<std::string>> open_file(const std::string& title, bool multiple,
                                                    bool directory) override {
    GtkWidget* d = gtk_file_chooser_dialog_new(
        title.c_str(), GTK_WINDOW(window_),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_İptal",
        GTK_RESPONSE_CANCEL, "_Aç", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), multiple);
    std::optional<std::vector<std::string>> result;
    if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
      result.emplace();
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
      // The caller owns the list and its strings: each name is copied, then freed, and the list's
      // nodes go last.
      for (GSList* f = files; f; f = f->next) {
        result->emplace_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
    }
    gtk_widget_destroy(d);
    return result;
  }

  std::optional<std::string> save_file(const std::string& title,
                                       const std::string& default_path) override {
    GtkWidget* d = gtk_file_chooser_dialog_new(title.c_str(), GTK_WINDOW(window_),
                                               GTK_FILE_CHOOSER_ACTION_SAVE, "_İptal",
                                               GTK_RESPONSE_CANCEL, "_Kaydet", GTK_RESPONSE_ACCEPT,
                                               nullptr);
    // The dialog itself asks before an existing file is chosen, so callers get the path after that
    // question.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
    if (!default_path.empty()) {
      // A value with a slash is taken as a path and sets the folder too; a bare "rows.csv" fills
      // in the name and leaves the folder to the chooser.
      if (default_path.find('/') != std::string::npos) {
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(d), default_path.c_str());
      } else {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), default_path.c_str());
      }
    }
    std::optional<std::string> result;
    if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
      // Null when the choice has no local path; the result then stays empty, as after a cancel.
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
        result = name;
        g_free(name);
      }
    }
    gtk_widget_destroy(d);
    return result;
  }

 private:
  // The work area of the monitor the window opens on (the primary one, else
  // the first); empty when the display has none.
  static WindowExtent work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    // Some displays, Wayland's among them, may name no primary monitor.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {static_cast<double>(area.width), static_cast<double>(area.height)};
  }

  // Closing asks the page first (its beforeunload: edits not applied). A
  // page that does not answer in time, or a second close while it has not,
  // closes the window anyway, so a hung page cannot keep it open.
  static constexpr guint kPageAnswerMs = 3000;

  // TRUE keeps the window open while the page decides; FALSE lets GTK destroy it. An exception
  // gives FALSE, so a failure here cannot block closing.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    return guarded("window close", FALSE, [self = static_cast<GtkShellWindow*>(self_ptr)]() -> gboolean {
      // A running timer means the page still owes an answer: with closes at 0 s and 1 s, the
      // second gets FALSE and the window goes at once.
      if (self->page_agreed_ || !self->view_ || self->close_timer_ != 0) return FALSE;
      self->close_asked_ = true;
      self->close_timer_ = g_timeout_add(kPageAnswerMs, &GtkShellWindow::on_page_silent, self);
      webkit_web_view_try_close(self->view_);
      return TRUE;
    });
  }

  static gboolean on_page_silent(gpointer self_ptr) {
    auto* self = static_cast<GtkShellWindow*>(self_ptr);
    // Cleared first because returning G_SOURCE_REMOVE already removes this source; close_now would
    // otherwise remove it a second time.
    self->close_timer_ = 0;
    std::fprintf(stderr, "Dravolin: sayfa kapatmaya %u ms içinde yanıt vermedi, pencere kapatılıyor\n", kPageAnswerMs);
    self->close_now();
    return G_SOURCE_REMOVE;
  }

  // WebKit emits this once the page lets try_close proceed, and also when a script calls
  // window.close().
  static void on_page_closed(WebKitWebView*, gpointer self_ptr) {
    static_cast<GtkShellWindow*>(self_ptr)->close_now();
  }

  // The page's beforeunload question, in the window's own words; asking
  // means the page answered, so the close waits for the person.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self_ptr) {
    // Alerts, confirms and prompts are left to WebKit's own dialogs.
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    return guarded("leave question", FALSE, [&]() -> gboolean {
      auto* self = static_cast<GtkShellWindow*>(self_ptr);
      // Must come before the question: its nested loop would let the timer fire and close the
      // window while the person is still reading.
      self->stop_close_timer();
      // Tells a close from a reload for the wording. It is reset at once, so that after a refused
      // close a later reload is asked about as a reload.
      const bool closing = self->close_asked_;
      self->close_asked_ = false;
      const bool leave = self->message(
          "Dravolin",
          closing ? "Uygulanmamış değişiklikler var. Pencere kapatılıp değişiklikler atılsın mı?"
                  : "Uygulanmamış değişiklikler var. Sayfa yenilenip değişiklikler atılsın mı?",
          "warning", true);
      // On a refusal the window stays with no timer running, so the next close asks the page
      // afresh.
      webkit_script_dialog_confirm_set_confirmed(dialog, leave ? TRUE : FALSE);
      return TRUE;
    });
  }

  // The driver's browsing context is the window's own view, already on the page.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShellWindow::on_automation_view), self_ptr);
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self_ptr) {
    return static_cast<GtkShellWindow*>(self_ptr)->view_;
  }

  void stop_close_timer() {
    if (close_timer_ != 0) g_source_remove(close_timer_);
    close_timer_ = 0;
  }

  // Destroying runs on_destroy before the call returns, so window_ is null afterwards and a
  // repeated call stops at the check.
  void close_now() {
    stop_close_timer();
    if (!window_) return;
    page_agreed_ = true;
    gtk_widget_destroy(window_);
  }

  static void on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<GtkShellWindow*>(self_ptr);
    self->stop_close_timer();
    // Cleared before on_closed runs, so the callback sees a window that is gone and the destructor
    // does not destroy it again.
    self->window_ = nullptr;
    self->view_ = nullptr;
    // guarded needs a result type that holds a value, hence the unused 0.
    guarded("window closed", 0, [self] {
      if (self->setup_.on_closed) self->setup_.on_closed();
      return 0;
    });
  }

  // The view stays on our own pages; other addresses go to the system's
  // handler when the opener's scope allows them, and nowhere otherwise.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self_ptr) {
    // A failure leaves the view where it is.
    constexpr int kThrew = -1;
    // -1 is neither TRUE nor FALSE, so a throw can be told from a decision.
    int decided = guarded("navigation policy", kThrew, [&]() -> int {
      return static_cast<GtkShellWindow*>(self_ptr)->decide_policy(decision, type);
    });
    if (decided != kThrew) return decided;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // Only these two types carry a navigation action, which the cast below relies on. Others, such
    // as responses, get WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        target.substr(0, origin_.size()) == origin_) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // Needs a click or key press behind it, so a script cannot start outside programs by itself.
    // The null check on opener_scope must precede its use.
    if (setup_.opener && setup_.opener_scope && setup_.launch &&
        webkit_navigation_action_is_user_gesture(action) &&
        url_in_scope(*setup_.opener_scope, target)) {
      (void)setup_.launch({"xdg-open", std::string(target)});
    }
    return TRUE;
  }

  // Holds options by reference and opener_scope by pointer: the options must live through
  // create(), and the scope as long as links can be followed.
  GtkWindowSetup setup_;
  std::string origin_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // 0 means no timer is running, which on_delete reads as no answer being awaited.
  guint close_timer_ = 0;
  // a close is waiting for the page's answer
  bool close_asked_ = false;
  // Set by close_now, after a timeout as well as after the page's consent.
  bool page_agreed_ = false;
  // Read once in create(), so the destructor disconnects from the shared context just when it was
  // connected.
  bool automation_ = false;
};

}  // namespace

std::unique_ptr<MainLoop> make_gtk_main_loop() {
  // gtk_init_check reports a missing display where gtk_init would end the process; the caller gets
  // null.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkMainLoop>();
}

Expected<std::unique_ptr<WindowHost>> create_gtk_window(GtkWindowSetup setup) {
  auto window = std::make_unique<GtkShellWindow>(std::move(setup));
  auto ok = window->create();
  // The half-built window is destroyed on return; its destructor skips what create() did not
  // reach.
  if (!ok) return dv::unexpected(ok.error());
  return std::unique_ptr<WindowHost>(std::move(window));
}

}  // namespace dv::shell
