/*
 * Produces the connection profile for a backup run. load_selected_profile resolves the file path,
 * reads the profiles, picks one and fills in its passwords, and each step runs only if the one
 * before it succeeded. Errors are made by fail, so they share one exit code. Variables are read
 * through the Environment function, which lets a caller supply them without changing the process.
 */
#include "cli/profile_source.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/text/utf8.h"
#include "platform/protect/secret_protection.h"

namespace dv::cli {

namespace {

namespace fs = std::filesystem;
using dv::profiles::SessionConfig;
using dv::profiles::SessionsFileState;

// Gives every failure in this file exit code 3.
dv::Unexpected<CliError> fail(std::string message) { return dv::unexpected(CliError{3, std::move(message)}); }

// A secret that is still in the protected form after reading.
bool unopened(const std::optional<std::string>& secret) {
  // An absent secret does not count as unopened.
  return secret && dv::protect::is_protected_blob(*secret);
}

}  // namespace

Environment process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    // Copied because a later change to the environment can invalidate the pointer from getenv.
    return std::string(v);
  };
}

dv::Expected<fs::path, CliError> resolve_sessions_file(const CliOptions& options, const Environment& env) {
  // The path is not tested here; a wrong one shows up when load_profiles reads it.
  if (options.sessions_file) return fs::path(*options.sessions_file);
  if (auto v = env("DRAVOLIN_SESSIONS_FILE")) return fs::path(*v);
  auto studio = dv::profiles::sessions_file_path();
  if (!studio)
    return fail("Dravolin profil yolu belirlenemedi; --sessions-file veya DRAVOLIN_SESSIONS_FILE belirtin.");
  return std::move(*studio);
}

dv::Expected<dv::profiles::ProfileList, CliError> load_profiles(const fs::path& path) {
  auto file = dv::profiles::read_sessions_file(path);
  switch (file.state) {
    case SessionsFileState::Read:
      return std::move(file.profiles);
    case SessionsFileState::Invalid:
      return fail("Oturum profilleri geçerli JSON değil: " + file.error);
    // Both states leave the switch and share the message below, which names the path and suggests
    // --sessions-file.
    case SessionsFileState::Missing:
    case SessionsFileState::Unreadable:
      break;
  }
  return fail(fmt::format("Dravolin oturum profilleri okunamadı ({}): {}. --sessions-file ile yolu belirtin.",
                          path.string(), file.error));
}

dv::Expected<SessionConfig, CliError> select_profile(const dv::profiles::ProfileList& profiles,
                                                     const std::string& wanted) {
  const SessionConfig* found = nullptr;
  for (const auto& p : profiles) {
    // Name and id count equally. If "db" is the name of one profile and the id of another, the
    // request is ambiguous, but a single profile matching on both counts once.
    if (p.name != wanted && p.id != wanted) continue;
    // The loop goes on after a match because only a full pass can show that it is unique.
    if (found) return fail(fmt::format("'{}' birden fazla profile eşleşiyor; benzersiz profil kimliğini kullanın.", wanted));
    found = &p;
  }
  if (!found) return fail(fmt::format("'{}' adlı oturum profili bulunamadı.", wanted));
  // Returns a copy, so passwords put into it later do not reach the list.
  return *found;
}

dv::Expected<std::string, CliError> read_password_env(const Environment& env, const std::string& name) {
  auto v = env(name);
  // An unset variable and one that is not valid UTF-8 give the same error. The message names the
  // variable and never shows its value.
  if (!v || !dv::text::is_valid_utf8(*v)) return fail("Gerekli parola ortam değişkeni tanımlı değil: " + name);
  // An empty variable is an error, not an empty password.
  if (v->empty()) return fail("Parola ortam değişkeni boş olamaz: " + name);
  return std::move(*v);
}

dv::Expected<void, CliError> apply_passwords(SessionConfig& profile, const CliOptions& options,
                                             const Environment& env) {
  if (options.password_env) {
    auto v = read_password_env(env, *options.password_env);
    if (!v) return dv::unexpected(std::move(v).error());
    profile.password = std::move(*v);
  }
  if (options.ssh_password_env) {
    // Without an SSH section there is nowhere to store the password, so the option is refused and
    // not silently ignored.
    if (!profile.ssh) return fail("--ssh-password-env kullanıldı ancak profilde SSH ayarı yok.");
    auto v = read_password_env(env, *options.ssh_password_env);
    if (!v) return dv::unexpected(std::move(v).error());
    profile.ssh->password = std::move(*v);
  }
  const auto refuse = [&](std::string_view what) {
    return fail(fmt::format("'{}' profilindeki {} bu kullanıcının anahtarıyla çözülemedi.", profile.name, what));
  };
  // These checks have to follow the assignments above: a password from a variable replaces a
  // stored one that could not be opened, and the profile is then accepted. The key passphrases and
  // the proxy password have no such option, so an unopened one always ends the run.
  if (unopened(profile.password)) return refuse("parola");
  if (profile.ssh && unopened(profile.ssh->password)) return refuse("SSH parolası");
  if (profile.ssh && unopened(profile.ssh->key_passphrase)) return refuse("SSH anahtar parolası");
  if (profile.proxy && unopened(profile.proxy->password)) return refuse("proxy parolası");
  if (profile.ssl && unopened(profile.ssl->client_key_passphrase)) return refuse("SSL anahtar parolası");
  return {};
}

dv::Expected<SessionConfig, CliError> load_selected_profile(const CliOptions& options, const Environment& env) {
  auto path = resolve_sessions_file(options, env);
  if (!path) return dv::unexpected(std::move(path).error());
  auto profiles = load_profiles(*path);
  if (!profiles) return dv::unexpected(std::move(profiles).error());
  auto profile = select_profile(*profiles, options.profile);
  if (!profile) return dv::unexpected(std::move(profile).error());
  // Changes the selected copy in place, and that copy is what is returned.
  if (auto applied = apply_passwords(*profile, options, env); !applied) return dv::unexpected(std::move(applied).error());
  return profile;
}

}  // namespace dv::cli
