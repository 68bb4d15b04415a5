// Who the application is, and its one window, as compiled in.
#pragma once

#include "platform/shell/app_context.h"

namespace dv::app {

inline constexpr std::string_view kProductName = "Dravolin";
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kWindowTitle = "Dravolin — Professional Database Management Studio";
// Front-end folder relative to the configuration, and the development server.
inline constexpr std::string_view kFrontendDist = "../dist";
inline constexpr std::string_view kDevUrl = "http://127.0.0.1:5173";

dv::shell::AppIdentity app_identity();
dv::shell::MainWindowOptions main_window_options();

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; nothing when malformed.
std::optional<dv::shell::SemVer> parse_semver(std::string_view text);

}  // namespace dv::app
