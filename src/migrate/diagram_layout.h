// The page's diagram layouts: one file per session id and database under
// the config folder's "diagrams", its content the page's text unchanged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/expected.h"

namespace dv::migrate {

// diagrams/<safe session id>/<safe database>.json below the config folder.
dv::Expected<std::filesystem::path> diagram_layout_path(const std::string& session_id, const std::string& database);

// Replaces the layout whole; a failed write leaves the previous one.
dv::Expected<void> save_diagram_layout(const std::string& session_id, const std::string& database,
                                       const std::string& layout_json);

// The saved text, or nullopt when there is none.
dv::Expected<std::optional<std::string>> load_diagram_layout(const std::string& session_id,
                                                             const std::string& database);

}  // namespace dv::migrate
