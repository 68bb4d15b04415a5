// The window: a real WebKitGTK view on a private Xvfb display loads a page
// that finds the injected key (not in its URL), calls a command that runs on
// the GTK thread, and closes its window, which ends the loop with 0. Then the
// studio itself in its window: its page, driven by a script served beside it,
// saves a SQLite profile, connects, runs a query, reads the grid and exports
// it to a file chosen in the window's save dialog; the window fits a display
// smaller than it asks for. Closing asks a page with work to lose, and a hung
// page cannot keep its window open.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/run_app.h"
#include "platform/process/spawn.h"
#include "platform/shell/builder.h"
#include "platform/shell/main_loop.h"

// GTK and WebKit keep process-lifetime allocations of their own.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libgtk-3\nleak:libgdk-3\n"
         "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libfontconfig\n"
         "leak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libEGL\nleak:libGL\n"
         "leak:libgbm\nleak:libdbus\nleak:libatk\nleak:libatspi\nleak:libepoxy\n";
}

namespace {

using dv::shell::Json;

// Smaller than the studio's 1920 x 1080 window.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr const char* kScreenSize = "1280x800x24";

class Xvfb {
 public:
  Xvfb() {
    for (int n = 90 + getpid() % 50; n < 250 && !running(); ++n) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        continue;
      }
      display_ = ":" + std::to_string(n);
      auto started = dv::process::spawn(
          dv::process::SpawnOptions({"/usr/bin/Xvfb", display_, "-screen", "0", kScreenSize, "-nolisten", "tcp"}));
      if (!started) continue;
      server_ = std::move(*started);
      // The shards start side by side and may pick the same free number: the
      // display is ours once its lock names our server. The other one's
      // server ends, and it tries the next number.
      bool lost = false;
      for (int i = 0; i < 100 && !lost; ++i) {
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) && lock_owner(n) == server_.pid()) return;
        auto ended = server_.wait_for(std::chrono::milliseconds(100));
        lost = ended && *ended;
      }
      if (lost) server_ = {};
    }
  }
  ~Xvfb() {
    if (running()) {
      kill(server_.pid(), SIGTERM);
      (void)server_.wait();
    }
  }
  bool running() const { return server_.pid() > 0; }
  const std::string& display() const { return display_; }

 private:
  // The pid the X server of display N wrote into its lock file.
  static pid_t lock_owner(int n) {
    std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
    pid_t pid = 0;
    lock >> pid;
    return pid;
  }

  dv::process::Child server_;
  std::string display_;
};

// GTK opens its display once per process and keeps it: every test of the
// program shares one server, which ends with the program.
const Xvfb& program_display() {
  static const Xvfb x;
  return x;
}

class ProbePage final : public dv::shell::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view path) const override {
    std::string_view body;
    if (path == "/index.html") {
      body = "<!doctype html><html lang=\"en\"><head><script type=\"module\" src=\"/probe.js\">"
             "</script></head><body></body></html>";
    } else if (path == "/probe.js") {
      body =
          "const key = window.__DRAVOLIN__ ? window.__DRAVOLIN__.key : '';\n"
          "const post = (path, args) => fetch(path, {method: 'POST', headers: {'X-Invoke-Key': key},"
          " body: JSON.stringify(args)});\n"
          "const r = await post('/invoke/probe', {keyLength: key.length, url: location.href});\n"
          "await post('/invoke/probe_reply', {status: r.status});\n"
          "await post('/shell/window/close', {});\n";
    } else {
      return std::nullopt;
    }
    return std::string(body);
  }
};

// Runs APP until its loop ends, or ends it with 99 after LIMIT.
dv::Expected<int> run_watched(dv::shell::App& app, std::chrono::seconds limit) {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done_cv.wait_for(lock, limit, [&] { return done; })) app.quit(99);
  });
  auto status = app.run({});
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_cv.notify_all();
  watchdog.join();
  return status;
}

#define DV_NEEDS_XVFB()                                       \
  if (!std::filesystem::exists("/usr/bin/Xvfb")) {            \
    if (std::getenv("CI")) FAIL() << "Xvfb is missing";       \
    GTEST_SKIP() << "Xvfb is missing";                        \
  }                                                           \
  ASSERT_TRUE(program_display().running());                   \
  setenv("DISPLAY", program_display().display().c_str(), 1);  \
  unsetenv("WAYLAND_DISPLAY")

// Work posted from a task runs after what was posted before it, and a task
// that throws (anything) is reported while the loop goes on.
TEST(GtkMainLoop, PostedWorkKeepsItsOrderAndSurvivesThrowingTasks) {
  DV_NEEDS_XVFB();
  auto loop = dv::shell::make_gtk_main_loop();
  ASSERT_TRUE(loop);
  std::vector<int> order;
  loop->post([&] {
    order.push_back(1);
    loop->post([&] { order.push_back(3); });
    order.push_back(2);
  });
  loop->post([] { throw 42; });
  loop->post([] { throw std::runtime_error("boom"); });
  loop->post([&] { order.push_back(4); });
  std::thread other([&] { loop->post([&] { loop->quit(5); }); });
  other.join();
  testing::internal::CaptureStderr();
  EXPECT_EQ(loop->run(), 5);
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
  EXPECT_NE(err.find("boom"), std::string::npos) << err;
}

GtkWidget* page_window();

TEST(ShellWindow, PageFindsTheInjectedKeyAndClosesItsWindow) {
  DV_NEEDS_XVFB();

  dv::shell::AppContext ctx;
  ctx.identity.product_name = "Dravolin";
  dv::shell::MainWindowOptions w;
  w.title = "Dravolin test";
  w.width = 800;
  w.height = 600;
  w.min_width = 400;
  w.min_height = 300;
  w.center = true;
  w.theme = dv::shell::WindowTheme::dark;
  ctx.windows.push_back(w);
  ctx.access.grants.push_back({"window", "close", true, {"main"}});
  ctx.assets = std::make_shared<ProbePage>();

  std::mutex mutex;
  Json probe, probe_reply;
  std::thread::id handler_thread;
  // A user's window can never be driven from outside: only
  // DRAVOLIN_AUTOMATION=1 (the page's benchmark) opens it to a WebDriver.
  unsetenv("DRAVOLIN_AUTOMATION");
  bool drivable = true;

  dv::shell::Builder builder;
  dv::shell::ShellSettings s;
  s.headless = false;
  s.port = 0;
  s.handle_signals = false;
  builder.settings(s).invoke_handler([&](dv::shell::InvokeRequest&& req) {
    std::lock_guard lock(mutex);
    handler_thread = std::this_thread::get_id();
    if (req.name == "probe") {
      probe = req.args;
      GtkWidget* top = page_window();
      auto* view = top ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(top))) : nullptr;
      drivable = !view || webkit_web_view_is_controlled_by_automation(view) ||
                 webkit_web_context_is_automation_allowed(webkit_web_view_get_context(view));
    }
    if (req.name == "probe_reply") probe_reply = req.args;
    req.reply.resolve(Json(nullptr));
    return true;
  });
  auto app = std::move(builder).build(std::move(ctx));
  ASSERT_TRUE(app) << app.error();

  auto status = run_watched(**app, std::chrono::seconds(90));

  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << "99: the page never closed its window";
  EXPECT_EQ(handler_thread, std::this_thread::get_id()) << "commands run on the GTK thread";
  EXPECT_EQ(probe["keyLength"], 20);
  std::string url = probe["url"].get<std::string>();
  EXPECT_EQ(url.find("key"), std::string::npos) << url;
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  EXPECT_EQ(probe_reply["status"], 200);
  EXPECT_FALSE(drivable) << "the window's view is open to automation";
}

// A page that, once clicked, either has work to lose (its beforeunload asks)
// or hangs for good.
class ClosingPage final : public dv::shell::AssetProvider {
 public:
  explicit ClosingPage(bool hang) : hang_(hang) {}
  std::optional<std::string> get(std::string_view path) const override {
    if (path == "/index.html") {
      return "<!doctype html><html lang=\"en\"><head><script type=\"module\" src=\"/closing.js\">"
             "</script></head><body></body></html>";
    }
    if (path != "/closing.js") return std::nullopt;
    std::string script =
        "const key = window.__DRAVOLIN__ ? window.__DRAVOLIN__.key : '';\n"
        "const post = (path, args) => fetch(path, {method: 'POST', headers: {'X-Invoke-Key': key},"
        " body: JSON.stringify(args)});\n"
        "let armed = false;\n"
        "addEventListener('beforeunload', (e) => { if (armed) e.preventDefault(); });\n";
    script += hang_ ? "addEventListener('mousedown', async () => { await post('/invoke/armed', {}); for (;;) {} });\n"
                    : "addEventListener('mousedown', () => { armed = true; void post('/invoke/armed', {}); });\n";
    script += "await post('/invoke/ready', {});\n";
    return script;
  }

 private:
  bool hang_;
};

void after_ms(guint ms, std::function<void()> f) {
  using Task = std::function<void()>;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer d) -> gboolean {
        (*static_cast<Task*>(d))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(f)), [](gpointer d) { delete static_cast<Task*>(d); });
}

// The toplevel holding the web view, and the first question shown.
GtkWidget* toplevel_where(bool (*wanted)(GtkWidget*)) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l && !found; l = l->next) {
    auto* w = static_cast<GtkWidget*>(l->data);
    if (gtk_widget_get_visible(w) && wanted(w)) found = w;
  }
  g_list_free(all);
  return found;
}
GtkWidget* page_window() {
  return toplevel_where([](GtkWidget* w) {
    return GTK_IS_BIN(w) && gtk_bin_get_child(GTK_BIN(w)) && WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w)));
  });
}
GtkWidget* open_question() {
  return toplevel_where([](GtkWidget* w) { return static_cast<bool>(GTK_IS_MESSAGE_DIALOG(w)); });
}

// A real click on the page (through XTest), which counts as the person's
// gesture: a page never touched may leave without asking.
void click_page() {
  GtkWidget* top = page_window();
  if (!top) {
    ADD_FAILURE() << "no page window to click";
    return;
  }
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(top));
  GdkWindow* g = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(g));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(g));
    e->button.time = GDK_CURRENT_TIME;
    e->button.x = 40;
    e->button.y = 40;
    e->button.button = 1;
    gdk_event_set_device(e, gdk_seat_get_pointer(seat));
    gtk_widget_event(view, e);
    gdk_event_free(e);
  }
}

struct ClosingRun {
  int status = -1;
  std::vector<std::string> questions;
  bool open_after_no = false;
  double close_seconds = 0;
};

// Clicks the page, closes its window and answers each question with the next
// of ANSWERS (one "no" closes again after checking the window stayed).
ClosingRun close_page_window(bool hang, std::vector<GtkResponseType> answers) {
  ClosingRun run;
  dv::shell::AppContext ctx;
  ctx.identity.product_name = "Dravolin";
  dv::shell::MainWindowOptions w;
  w.title = "Dravolin kapanış";
  w.width = 600;
  w.height = 400;
  ctx.windows.push_back(w);
  ctx.assets = std::make_shared<ClosingPage>(hang);

  std::chrono::steady_clock::time_point closed_at;
  guint questions_timer = 0;
  std::size_t answered = 0;
  auto close = [&] {
    if (GtkWidget* top = page_window()) gtk_window_close(GTK_WINDOW(top));
  };
  auto answer = [&] {
    GtkWidget* q = open_question();
    if (!q) return;
    gchar* text = nullptr;
    g_object_get(q, "text", &text, nullptr);
    run.questions.emplace_back(text ? text : "");
    g_free(text);
    const GtkResponseType reply = answered < answers.size() ? answers[answered] : GTK_RESPONSE_OK;
    ++answered;
    gtk_dialog_response(GTK_DIALOG(q), reply);
    if (reply != GTK_RESPONSE_OK) {
      after_ms(800, [&] {
        run.open_after_no = page_window() != nullptr;
        close();
      });
    }
  };
  using Answer = decltype(answer);

  dv::shell::Builder builder;
  dv::shell::ShellSettings s;
  s.headless = false;
  s.port = 0;
  s.handle_signals = false;
  builder.settings(s).invoke_handler([&](dv::shell::InvokeRequest&& req) {
    if (req.name == "ready") after_ms(300, click_page);
    if (req.name == "armed") {
      after_ms(300, [&] {
        closed_at = std::chrono::steady_clock::now();
        close();
      });
      questions_timer = g_timeout_add(
          100,
          [](gpointer a) -> gboolean {
            (*static_cast<Answer*>(a))();
            return G_SOURCE_CONTINUE;
          },
          &answer);
    }
    req.reply.resolve(Json(nullptr));
    return true;
  });
  auto app = std::move(builder).build(std::move(ctx));
  if (!app) {
    ADD_FAILURE() << app.error();
    return run;
  }
  auto status = run_watched(**app, std::chrono::seconds(30));
  const auto ended = std::chrono::steady_clock::now();
  if (questions_timer != 0) g_source_remove(questions_timer);
  run.status = status ? *status : -1;
  run.close_seconds = std::chrono::duration<double>(ended - closed_at).count();
  return run;
}

// Closing the window asks the page first: with work to lose the person is
// asked, "no" keeps the window, "yes" closes it.
TEST(ShellWindow, ClosingWithWorkToLoseAsksFirst) {
  DV_NEEDS_XVFB();
  auto run = close_page_window(false, {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK});
  EXPECT_EQ(run.status, 0) << "99: the window never closed";
  ASSERT_EQ(run.questions.size(), 2u);
  EXPECT_EQ(run.questions[0], "Uygulanmamış değişiklikler var. Pencere kapatılıp değişiklikler atılsın mı?");
  EXPECT_TRUE(run.open_after_no);
}

// A page busy for good does not keep its window open: it closes within
// seconds, asking nothing.
TEST(ShellWindow, AHungPageStillLetsItsWindowClose) {
  DV_NEEDS_XVFB();
  auto run = close_page_window(true, {});
  EXPECT_EQ(run.status, 0) << "99: the window never closed";
  EXPECT_TRUE(run.questions.empty());
  EXPECT_LT(run.close_seconds, 10.0);
}

// The studio's own assets, its index.html also loading /drive.js: the steps
// a person takes on the screen, done on the page's elements in the window.
class DrivenStudioPage final : public dv::shell::AssetProvider {
 public:
  DrivenStudioPage(std::shared_ptr<const dv::shell::AssetProvider> studio, std::string script)
      : studio_(std::move(studio)), script_(std::move(script)) {}

  std::optional<std::string> get(std::string_view path) const override {
    if (path == "/drive.js") return script_;
    auto page = studio_->get(path);
    if (!page || path != "/index.html") return page;
    auto head = page->find("</head>");
    if (head != std::string::npos) page->insert(head, "<script type=\"module\" src=\"/drive.js\"></script>");
    return page;
  }

 private:
  std::shared_ptr<const dv::shell::AssetProvider> studio_;
  std::string script_;
};

// Reports through a command of the test's own, then closes the window.
std::string drive_script(const std::string& sqlite_file) {
  return "const file = " + Json(sqlite_file).dump() + ";\n" + R"js(
const key = window.__DRAVOLIN__ ? window.__DRAVOLIN__.key : "";
const post = (path, args) => fetch(path, { method: "POST", headers: { "Content-Type": "application/json", "X-Invoke-Key": key }, body: JSON.stringify(args) });
const $ = (s) => document.querySelector(s);
const until = async (what, f) => {
  const t0 = performance.now();
  for (;;) {
    const v = f();
    if (v) return v;
    if (performance.now() - t0 > 60000) throw new Error(`not seen in a minute: ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
};
const fill = (el, value) => {
  el.value = value;
  el.dispatchEvent(new Event("input", { bubbles: true }));
  el.dispatchEvent(new Event("change", { bubbles: true }));
};
const panel = ".session.active .tab-panel.active";
let report;
try {
  (await until("the new profile button", () => $("#profile-new"))).click();
  fill(await until("the profile form", () => $("#profile-name")), "pencere");
  fill($("#profile-engine"), "sqlite");
  fill(await until("the file field", () => $("#profile-database")), file);
  $("#profile-save").click();
  const item = await until("the saved profile", () =>
    [...document.querySelectorAll("#profile-list li")].find((li) => li.textContent.includes("pencere")));
  item.querySelector("button.connect").click();
  await until("the connected session", () => $('.session.active .connection-state[data-connected="true"]'));
  // The editor lives in a shadow root; it reads what changed in its lines as typed text.
  const content = await until("the editor", () => $(`${panel} .sql-editor`)?.shadowRoot?.querySelector(".cm-content"));
  content.focus();
  content.querySelector(".cm-line").textContent = "SELECT 'pencere' AS ad, 6 * 7 AS sonuç";
  await until("the typed text", () => content.textContent.includes("sonuç"));
  await new Promise((r) => setTimeout(r, 200));
  $(`${panel} .run-query`).click();
  await until("the query's end", () => $(`${panel} .query-error`)?.textContent || $(`${panel} .grid .row[data-row="0"] .cell`));
  const inner = await (await post("/shell/window/inner_size", {})).json();
  report = {
    window: { inner, x: window.screenX, y: window.screenY, width: window.outerWidth, height: window.outerHeight,
              screenWidth: screen.width, screenHeight: screen.height },
    error: $(`${panel} .query-error`).textContent,
    status: $(`${panel} .query-status`).textContent,
    head: [...document.querySelectorAll(`${panel} .grid .head-cell .name`)].map((e) => e.textContent),
    cells: [...document.querySelectorAll(`${panel} .grid .row[data-row="0"] .cell`)].map((e) => e.textContent),
  };
  // The result exported to a file chosen in the window's own save dialog.
  $(`${panel} .export-open`).click();
  await until("the export dialog", () => $("#export-dialog"));
  [...document.querySelectorAll("#export-dialog button")].find((b) => b.textContent === "Seç…").click();
  await until("the chosen file", () => $("#export-path").value);
  report.exportPath = $("#export-path").value;
  $("#export-save").click();
  await until("the export's end", () => $("#export-status").textContent || $("#export-error").textContent);
  report.exportStatus = $("#export-status").textContent;
  report.exportError = $("#export-error").textContent;
} catch (e) {
  report = { failed: String(e) };
}
await post("/invoke/window_test_report", report);
await post("/shell/window/close", {});
)js";
}

TEST(StudioWindow, RunsAQueryOnASqliteFileFromItsPage) {
  DV_NEEDS_XVFB();
  auto home = std::filesystem::temp_directory_path() / ("dravolin-window-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

  auto parts = dv::app::studio_parts();
  const std::string script = drive_script((home / "pencere.sqlite").string());
  parts.build_context = [build = parts.build_context, script](dv::shell::AppContext& ctx) {
    build(ctx);
    ctx.assets = std::make_shared<DrivenStudioPage>(ctx.assets, script);
  };
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  Json report;
  parts.invoke_handler = [studio = parts.invoke_handler, &mutex, &report](dv::shell::InvokeRequest&& req) {
    if (req.name != "window_test_report") return studio(std::move(req));
    std::lock_guard lock(mutex);
    report = req.args;
    req.reply.resolve(Json(nullptr));
    return true;
  };
  std::ostringstream announce;
  dv::shell::ShellSettings s;
  s.headless = false;
  s.port = 0;
  s.announce = &announce;
  s.handle_signals = false;
  parts.settings = s;
  dv::shell::App* running = nullptr;
  parts.on_ready = [&](dv::shell::App& app) {
    std::lock_guard lock(mutex);
    running = &app;
  };

  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done_cv.wait_for(lock, std::chrono::seconds(150), [&] { return done; }) && running) running->quit(99);
  });
  // The save dialog the export opens is answered as a person would: a name
  // typed in the home folder, "Kaydet".
  const auto chosen = home / "disa.csv";
  auto save_as = [&] {
    GtkWidget* d = toplevel_where([](GtkWidget* w) { return static_cast<bool>(GTK_IS_FILE_CHOOSER_DIALOG(w)); });
    if (!d) return;
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), home.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "disa.csv");
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  };
  using SaveAs = decltype(save_as);
  const guint dialogs = g_timeout_add(
      200,
      [](gpointer f) -> gboolean {
        (*static_cast<SaveAs*>(f))();
        return G_SOURCE_CONTINUE;
      },
      &save_as);
  int status = dv::app::run_app_until_exit(std::move(parts));
  g_source_remove(dialogs);
  std::string exported;
  if (std::ifstream in(chosen); in) exported.assign(std::istreambuf_iterator<char>(in), {});
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_cv.notify_all();
  watchdog.join();
  std::filesystem::remove_all(home);

  EXPECT_EQ(status, 0) << "99: the page never closed its window";
  ASSERT_FALSE(report.contains("failed")) << report.dump();
  EXPECT_EQ(report["error"], "") << report.dump();
  EXPECT_EQ(report["status"].get<std::string>().rfind("1 satır", 0), 0u) << report.dump();
  EXPECT_EQ(report["head"], Json::array({"ad", "sonuç"}));
  EXPECT_EQ(report["cells"], Json::array({"pencere", "42"}));
  EXPECT_EQ(report["exportPath"], chosen.string()) << report.dump();
  EXPECT_EQ(report["exportError"], "") << report.dump();
  EXPECT_EQ(report["exportStatus"], "1 satır yazıldı: " + chosen.string()) << report.dump();
  EXPECT_EQ(exported, "ad,sonuç\npencere,42\n");

  // The studio asks for 1920 x 1080; the display's 1280 x 800 holds the
  // whole window, fitted to it rather than cut off at its right and bottom.
  const Json& w = report["window"];
  EXPECT_EQ(w["screenWidth"], kScreenWidth) << w.dump();
  EXPECT_EQ(w["screenHeight"], kScreenHeight) << w.dump();
  EXPECT_GE(w["x"].get<int>(), 0) << w.dump();
  EXPECT_GE(w["y"].get<int>(), 0) << w.dump();
  EXPECT_LE(w["x"].get<int>() + w["width"].get<int>(), kScreenWidth) << w.dump();
  EXPECT_LE(w["y"].get<int>() + w["height"].get<int>(), kScreenHeight) << w.dump();
  EXPECT_GE(w["inner"]["width"].get<int>(), 1024) << "as wide as the work area allows: " << w.dump();
  EXPECT_GE(w["inner"]["height"].get<int>(), 680) << w.dump();
}

}  // namespace
