/*
 * Answers the page's calls for paths, window state, dialogs, events and opening things on the
 * desktop. call_shell_operation picks a helper by group, and the helper compares the operation
 * name step by step, so the order of its checks decides which error a bad call gets. Arguments are
 * read leniently from JSON: a wrong type counts as absent. Results are JSON values, with null for
 * "done" or "nothing chosen"; errors carry a text and a flag that marks a refusal. Apart from the
 * listener counter, no state is kept here between calls.
 */
#include "platform/shell/shell_operations.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/folders/user_folders.h"

namespace dv::shell {
namespace {

namespace fs = std::filesystem;
using Result = Expected<Json, ShellFailure>;

Result fail(std::string message) { return dv::unexpected(ShellFailure{false, std::move(message)}); }
Result refuse(std::string message) { return dv::unexpected(ShellFailure{true, std::move(message)}); }

// A missing key and a value of another type both give nothing, so callers report the two with the
// same message.
std::optional<std::string> text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only a real JSON boolean counts: the string "true" or the number 1 gives the fallback.
bool bool_arg(const Json& args, const char* key, bool fallback) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

Result missing(std::string_view key) {
  return fail(fmt::format("Eksik ya da geçersiz bağımsız değişken: {}", key));
}

// Takes the variable only when it holds an absolute path; unset, empty and relative values all
// give the fallback, as the XDG rules ask.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  if (v && *v == '/') return v;
  return fallback;
}

std::string home_dir() {
  const char* h = std::getenv("HOME");
  return h && *h ? std::string(h) : std::string("/");
}

// Drops the error of the lookup: the caller reports a folder that can't be found in the same words
// as an unknown name.
std::optional<std::string> folder_text(const dv::Expected<fs::path>& folder) {
  if (!folder) return std::nullopt;
  return folder->string();
}

// Gives nothing both for an unknown name and for a known folder that can't be determined now.
std::optional<std::string> base_directory(std::string_view name, const AppContext& ctx) {
  const std::string home = home_dir();
  const std::string cache = env_or("XDG_CACHE_HOME", home + "/.cache");
  const std::string& id = ctx.identity.identifier;
  if (name == "home") return home;
  // The config and data folders are the ones the core keeps its files in.
  if (name == "config") return folder_text(dv::folders::config_home());
  if (name == "data" || name == "local_data") return folder_text(dv::folders::data_home());
  if (name == "cache") return cache;
  if (name == "temp") {
    // The error_code overload reports a bad temp folder instead of throwing, and /tmp stands in
    // for it.
    std::error_code ec;
    auto t = fs::temp_directory_path(ec);
    return ec ? std::string("/tmp") : t.string();
  }
  if (name == "app_config") return folder_text(dv::folders::app_config_dir());
  if (name == "app_data" || name == "app_local_data") return folder_text(dv::folders::app_data_dir());
  if (name == "app_cache") return cache + "/" + id;
  if (name == "app_log") {
    auto data = dv::folders::app_data_dir();
    if (!data) return std::nullopt;
    return (*data / "logs").string();
  }
  if (name == "runtime") {
    // Unlike the cache folder, this one has no substitute path: an unset or relative value makes
    // the lookup fail.
    const char* r = std::getenv("XDG_RUNTIME_DIR");
    if (r && *r == '/') return std::string(r);
    return std::nullopt;
  }
  if (name == "executable" || name == "resource") {
    std::error_code ec;
    // The link names the running binary, so both names give the folder that holds it:
    // /opt/x/bin/tool gives /opt/x/bin.
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path().string();
  }
  return std::nullopt;
}

// Works on the text of paths: symbolic links aren't followed, and ".." simply removes the part
// before it. The operations with arguments of their own come first; the later ones share "path",
// so an unknown operation without a path is reported as a missing argument, not as unsupported.
Result path_operation(const ShellOperationsSetup& setup, std::string_view op, const Json& args) {
  if (op == "resolve_directory") {
    auto dir = text_arg(args, "directory");
    if (!dir) return missing("directory");
    auto base = base_directory(*dir, *setup.context);
    if (!base) return fail(fmt::format("Bilinmeyen ya da bulunamayan klasör: {}", *dir));
    auto rest = text_arg(args, "path");
    if (rest && !rest->empty()) return Json((fs::path(*base) / *rest).lexically_normal().string());
    return Json(*base);
  }
  if (op == "resolve" || op == "join") {
    auto it = args.find("paths");
    if (it == args.end() || !it->is_array()) return missing("paths");
    fs::path p;
    // "resolve" starts at the working directory and "join" at an empty path; that is their only
    // difference. If the working directory can't be read, p stays empty and the result may be
    // relative.
    if (op == "resolve") {
      std::error_code ec;
      p = fs::current_path(ec);
    }
    for (const auto& part : *it) {
      if (!part.is_string()) return missing("paths");
      // An absolute part starts over: "/a", "b", "/c" gives "/c". Otherwise parts are appended,
      // and "/a", "b", "../c" becomes "/a/c" once normalized.
      p /= part.get<std::string>();
    }
    auto out = p.lexically_normal().string();
    // An empty list joins to an empty path, which is given as "." so that the page gets a usable
    // path.
    return Json(out.empty() ? std::string(".") : out);
  }
  auto path = text_arg(args, "path");
  if (!path) return missing("path");
  fs::path p(*path);
  if (op == "normalize") {
    auto out = p.lexically_normal().string();
    return Json(out.empty() ? std::string(".") : out);
  }
  if (op == "dirname") {
    auto parent = p.lexically_normal().parent_path().string();
    // A bare name such as "a.txt" has an empty parent, given as the current folder.
    return Json(parent.empty() ? std::string(".") : parent);
  }
  // Only the last extension counts, dot included: "a.tar.gz" gives ".gz", and a name like
  // ".profile" gives an empty text.
  if (op == "extname") return Json(p.extension().string());
  if (op == "basename") {
    std::string base = p.filename().string();
    // The suffix goes only if something is left: "notes.txt" without ".txt" is "notes" (9 - 4 = 5
    // characters), but a file named ".txt" keeps its name.
    if (auto ext = text_arg(args, "ext"); ext && !ext->empty() && base.size() > ext->size() &&
                                          base.ends_with(*ext)) {
      base.resize(base.size() - ext->size());
    }
    return Json(base);
  }
  if (op == "is_absolute") return Json(p.is_absolute());
  return fail(std::string(kNotSupported));
}

// The first configured window counts as the main one. The pointer leads into the context's own
// list, so it holds only while that list is unchanged.
const MainWindowOptions* main_window(const AppContext& ctx) {
  return ctx.windows.empty() ? nullptr : &ctx.windows.front();
}

// Goes from what needs no window to what does: "list" and "close" first, then the configured
// options, then the live state of the host. A new operation that touches w belongs below the null
// check.
Result window_operation(const ShellOperationsSetup& setup, std::string_view op) {
  const auto* opts = main_window(*setup.context);
  WindowHost* w = setup.window;
  if (op == "list") return Json::array({"main"});
  if (op == "close") {
    // The page's window is the last one: closing it ends the loop with 0.
    if (w) {
      w->close();
    } else {
      setup.quit(0);
    }
    return Json(nullptr);
  }
  // These answers are the configured values, not the window's present state, and so they are given
  // without a window too.
  if (opts) {
    if (op == "is_resizable") return Json(opts->resizable);
    if (op == "is_maximizable") return Json(opts->maximizable);
    if (op == "is_minimizable") return Json(opts->minimizable);
    if (op == "is_closable") return Json(opts->closable);
    if (op == "is_decorated") return Json(opts->decorations);
    if (op == "is_always_on_top") return Json(opts->always_on_top);
    if (op == "theme") {
      switch (opts->theme) {
        case WindowTheme::dark: return Json("dark");
        case WindowTheme::light: return Json("light");
        case WindowTheme::unset: return Json(nullptr);
      }
    }
  }
  if (!w) return fail(std::string(kNotSupported));
  if (op == "title") return Json(w->title());
  if (op == "is_maximized") return Json(w->is_maximized());
  if (op == "is_fullscreen") return Json(w->is_fullscreen());
  if (op == "is_focused") return Json(w->is_focused());
  if (op == "is_visible") return Json(w->is_visible());
  if (op == "is_enabled") return Json(true);
  if (op == "scale_factor") return Json(w->scale_factor());
  if (op == "inner_size") {
    auto [width, height] = w->inner_size();
    return Json{{"width", width}, {"height", height}};
  }
  if (op == "toggle_maximize") {
    w->toggle_maximize();
    return Json(nullptr);
  }
  return fail(std::string(kNotSupported));
}

// A dialog component that wasn't added and a missing window fail with different texts; the second
// tells the user to enter the path in the page. A cancelled file dialog is no failure: it gives
// null.
Result dialog_operation(const ShellOperationsSetup& setup, std::string_view op, const Json& args) {
  if (!setup.dialog) return fail(std::string(kNotSupported));
  if (!setup.window) return fail(std::string(kNoWindowDialog));
  auto title = text_arg(args, "title").value_or("");
  if (op == "message") {
    auto text = text_arg(args, "message");
    if (!text) return missing("message");
    // The page's confirm() asks with OK and Cancel and waits for the answer.
    const bool ok_cancel = text_arg(args, "buttons").value_or("ok") == "okCancel";
    const bool ok = setup.window->message(title, *text, text_arg(args, "kind").value_or("info"), ok_cancel);
    // Only a confirmation has an answer to report; a plain message gives null whatever the host
    // returned.
    return ok_cancel ? Json(ok) : Json(nullptr);
  }
  if (op == "open") {
    auto picked = setup.window->open_file(title, bool_arg(args, "multiple", false),
                                          bool_arg(args, "directory", false));
    if (!picked) return Json(nullptr);
    // The shape follows the request, not the count: with "multiple" a single picked file still
    // comes as a list of one, without it as a plain string.
    if (bool_arg(args, "multiple", false)) return Json(*picked);
    return picked->empty() ? Json(nullptr) : Json(picked->front());
  }
  if (op == "save") {
    auto picked = setup.window->save_file(title, text_arg(args, "defaultPath").value_or(""));
    return picked ? Json(*picked) : Json(nullptr);
  }
  return fail(std::string(kNotSupported));
}

Result opener_operation(const ShellOperationsSetup& setup, std::string_view op, const Json& args) {
  if (!setup.opener) return fail(std::string(kNotSupported));
  if (op == "open_url") {
    auto url = text_arg(args, "url");
    if (!url) return missing("url");
    const UrlScope* scope = setup.context->access.scope_of("opener");
    // With no scope set for the opener every address is refused. This is a refusal, not a failure,
    // so the page can tell it from a launch that went wrong.
    if (!scope || !url_in_scope(*scope, *url)) {
      return refuse(fmt::format("Bu adres açılamaz: izin verilen kapsamın dışında"));
    }
    auto r = setup.opener->launch({"xdg-open", *url});
    if (!r) return fail(fmt::format("Adres açılamadı: {}", r.error()));
    return Json(nullptr);
  }
  if (op == "reveal_item_in_dir") {
    auto path = text_arg(args, "path");
    if (!path) return missing("path");
    fs::path p(*path);
    std::error_code ec;
    // The error_code overloads keep exists and is_directory from throwing on a path that can't be
    // examined.
    if (!p.is_absolute() || !fs::exists(p, ec)) {
      return fail(fmt::format("Dosya bulunamadı: {}", *path));
    }
    // A folder is opened itself, a file through its parent: "/d/a.txt" opens "/d", without
    // selecting the file.
    auto folder = fs::is_directory(p, ec) ? p : p.parent_path();
    auto r = setup.opener->launch({"xdg-open", folder.lexically_normal().string()});
    if (!r) return fail(fmt::format("Klasör açılamadı: {}", r.error()));
    return Json(nullptr);
  }
  return fail(std::string(kNotSupported));
}

// Atomic, so each "listen" gets a different id, from 1 on, whatever thread it comes from.
std::atomic<std::uint64_t> next_listener_id{1};

}  // namespace

// setup.context must not be null, as it is read before the group is looked at. emit must be
// callable for the event group, and quit for closing without a window: neither is checked before
// its call.
Expected<Json, ShellFailure> call_shell_operation(const ShellOperationsSetup& setup,
                                                  std::string_view group,
                                                  std::string_view operation, const Json& args) {
  const AppContext& ctx = *setup.context;
  if (group == "app") {
    if (operation == "name") return Json(ctx.identity.product_name);
    if (operation == "version") return Json(ctx.identity.version);
    if (operation == "identifier") return Json(ctx.identity.identifier);
    if (operation == "shell_version") return Json(ctx.identity.version);
    if (operation == "bundle_type") return Json(nullptr);
    if (operation == "supports_multiple_windows") return Json(false);
    return fail(std::string(kNotSupported));
  }
  if (group == "event") {
    if (operation == "emit" || operation == "emit_to") {
      auto event = text_arg(args, "event");
      if (!event || event->empty()) return missing("event");
      auto it = args.find("payload");
      // A missing payload goes out as null. "emit_to" takes the same way as "emit", and a target
      // in its arguments isn't read.
      setup.emit(*event, it == args.end() ? Json(nullptr) : *it);
      return Json(nullptr);
    }
    // Every event reaches every socket; listening only names an id the page
    // can give back.
    if (operation == "listen") return Json(next_listener_id++);
    if (operation == "unlisten") return Json(nullptr);
    return fail(std::string(kNotSupported));
  }
  if (group == "path") return path_operation(setup, operation, args);
  if (group == "window") return window_operation(setup, operation);
  if (group == "webview") {
    if (operation == "list") return Json::array({Json{{"label", "main"}, {"window", "main"}}});
    return fail(std::string(kNotSupported));
  }
  if (group == "dialog") return dialog_operation(setup, operation, args);
  if (group == "opener") return opener_operation(setup, operation, args);
  return fail(std::string(kNotSupported));
}

}  // namespace dv::shell
