// Where the program finds its profile: the profile file, the one profile
// named on the command line, and the passwords that variables put into it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "core/expected.h"
#include "profiles/session_config.h"
#include "profiles/session_store.h"

namespace dv::cli {

// The process environment, or a test's: the value of a variable, or none.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment process_environment();

// --sessions-file, else DRAVOLIN_SESSIONS_FILE (even empty), else the
// studio's own file.
dv::Expected<std::filesystem::path, CliError> resolve_sessions_file(const CliOptions& options, const Environment& env);

// Every profile of the file; a file that is missing, unreadable or not a
// profile list is an error here, never an empty list.
dv::Expected<dv::profiles::ProfileList, CliError> load_profiles(const std::filesystem::path& path);

// The one profile whose name, or else id, equals WANTED.
dv::Expected<dv::profiles::SessionConfig, CliError> select_profile(const dv::profiles::ProfileList& profiles,
                                                                   const std::string& wanted);

dv::Expected<std::string, CliError> read_password_env(const Environment& env, const std::string& name);

// Puts the variables' passwords into PROFILE, then refuses a secret still
// in its stored form (this user's key did not open it): it would otherwise
// be sent to the server as the password.
dv::Expected<void, CliError> apply_passwords(dv::profiles::SessionConfig& profile, const CliOptions& options,
                                             const Environment& env);

// All of the above, in order.
dv::Expected<dv::profiles::SessionConfig, CliError> load_selected_profile(const CliOptions& options,
                                                                          const Environment& env);

}  // namespace dv::cli
