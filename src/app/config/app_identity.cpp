/*
 * Gives the compiled-in identity and the window's options as plain values, built anew on each
 * call. app_identity() runs kVersion through parse_semver(), so the result holds the version both
 * as text and in parts, and a constant that does not parse ends in an exception.
 */
#include "app/config/app_identity.h"

#include <charconv>
#include <stdexcept>

#include "core/app_identifier.h"

namespace dv::app {
namespace {

bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::optional<dv::shell::SemVer> parse_semver(std::string_view text) {
  dv::shell::SemVer v;
  // The build part is cut first because it may hold a dash itself: "1.2.3-rc.1+b-7" gives build
  // "b-7", then pre-release "rc.1", then "1.2.3". In the other order, the dash in "1.2.3+b-7"
  // would split the build text.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (v.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (v.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, d1), v.major) ||
      !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(text.substr(d2 + 1), v.patch)) {
    return std::nullopt;
  }
  return v;
}

dv::shell::AppIdentity app_identity() {
  dv::shell::AppIdentity id;
  id.product_name = std::string(kProductName);
  id.version = std::string(kVersion);
  auto semver = parse_semver(kVersion);
  // A fixed text that always parses; failing here fails the configuration build.
  if (!semver) throw std::logic_error("compiled-in version does not parse");
  id.semver = *semver;
  id.identifier = std::string(kAppIdentifier);
  id.package = {std::string(kProductName), std::string(kVersion), "dravolin", "dravolin",
                "Veritabanı yönetim stüdyosu"};
  return id;
}

dv::shell::MainWindowOptions main_window_options() {
  dv::shell::MainWindowOptions w;
  w.label = "main";
  w.page = "index.html";
  w.title = std::string(kWindowTitle);
  w.create = true;
  w.width = 1920;
  w.height = 1080;
  w.min_width = 1024;
  w.min_height = 680;
  w.center = true;
  w.theme = dv::shell::WindowTheme::dark;
  w.drag_drop = true;
  w.zoom_hotkeys = false;
  w.browser_extensions = false;
  w.use_https_scheme = false;
  w.javascript = true;
  return w;
}

}  // namespace dv::app
