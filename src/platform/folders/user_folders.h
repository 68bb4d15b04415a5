// The per-user folders of the application: config ($XDG_CONFIG_HOME, default
// ~/.config) and data ($XDG_DATA_HOME, default ~/.local/share), each with the
// application identifier as one sub-folder. Resolved anew on every call.
#pragma once

#include <filesystem>
#include <string>

#include "core/expected.h"

namespace dv::folders {

// The user's home folder: $HOME when it is absolute, else the password
// database's; a short Turkish text when neither gives one.
dv::Expected<std::filesystem::path> home_dir();

// The user's base folders ($XDG_CONFIG_HOME, $XDG_DATA_HOME or their
// defaults under the home folder) and the application's sub-folder in each.
// Fail with a short Turkish text when the home folder cannot be found.
dv::Expected<std::filesystem::path> config_home();
dv::Expected<std::filesystem::path> data_home();
dv::Expected<std::filesystem::path> app_config_dir();
dv::Expected<std::filesystem::path> app_data_dir();

// Creates DIR and its missing parents, each created one with mode 0700; a
// folder that exists already is fine. Fails with the system's error text.
dv::Expected<void> create_private_dirs(const std::filesystem::path& dir);

// The system's text for an errno value.
std::string system_error_text(int err);

}  // namespace dv::folders
