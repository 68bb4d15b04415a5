/*
 * Finds the per-user base folders from the environment, falling back to the password database, and
 * creates private folder chains. The application folders build on config_home and data_home, which
 * both go through base_dir; that asks home_dir only when the XDG variable is of no use. The
 * lookups do not check that a folder exists, so create_private_dirs is a separate step.
 */
#include "platform/folders/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/app_identifier.h"

namespace dv::folders {

namespace {

namespace fs = std::filesystem;

// An XDG variable counts only when it holds an absolute path.
dv::Expected<fs::path> base_dir(const char* var, const char* fallback) {
  // An unset, empty or relative value falls through: with HOME=/home/u and XDG_CONFIG_HOME=conf
  // the result is /home/u/.config.
  if (const char* v = std::getenv(var); v && *v == '/') return fs::path(v);
  auto home = home_dir();
  if (!home) return dv::unexpected(home.error());
  return *home / fallback;
}

}  // namespace

dv::Expected<fs::path> home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return fs::path(h);
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  // getpwuid_r also returns 0 when the user has no entry, leaving found null. pw_dir points into
  // buf, so it is copied into a path before returning.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir && *found->pw_dir == '/')
    return fs::path(found->pw_dir);
  return dv::unexpected(std::string("kullanıcının ev dizini bulunamadı"));
}

std::string system_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text (possibly not in buf).
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

dv::Expected<fs::path> config_home() { return base_dir("XDG_CONFIG_HOME", ".config"); }

dv::Expected<fs::path> data_home() { return base_dir("XDG_DATA_HOME", ".local/share"); }

dv::Expected<fs::path> app_config_dir() {
  auto base = config_home();
  if (!base) return dv::unexpected(base.error());
  return *base / std::string(dv::kAppIdentifier);
}

dv::Expected<fs::path> app_data_dir() {
  auto base = data_home();
  if (!base) return dv::unexpected(base.error());
  return *base / std::string(dv::kAppIdentifier);
}

dv::Expected<void> create_private_dirs(const fs::path& dir) {
  fs::path current;
  for (const auto& part : dir) {
    current /= part;
    if (current == current.root_path()) continue;
    // Trying mkdir first means a folder made by another process meanwhile just gives EEXIST. An
    // existing folder keeps its mode.
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    int err = errno;
    if (err != EEXIST) return dv::unexpected(system_error_text(err));
    struct stat st;
    // stat follows links, so a symbolic link to a folder is accepted as a parent.
    if (::stat(current.c_str(), &st) != 0) return dv::unexpected(system_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return dv::unexpected(system_error_text(ENOTDIR));
  }
  return {};
}

}  // namespace dv::folders
