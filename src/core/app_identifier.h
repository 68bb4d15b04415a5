// The application identifier: names the per-user config and data folders.
#pragma once

#include <string_view>

namespace dv {

inline constexpr std::string_view kAppIdentifier = "com.dravolin.studio";

}  // namespace dv
