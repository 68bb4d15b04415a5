/*
 * Finds the folders of installed server packages and reads script files. Two folders come from
 * asking the installed programs and one is a fixed path; each is settled once per process and
 * kept, even when empty. package_script() turns an empty path or a missing file into nothing, so a
 * caller needs one check.
 */
#include "support/package_scripts.h"

#include <zlib.h>

#include <sstream>

#include "support/files.h"
#include "support/process.h"

namespace dv::test {
namespace {

// The trailing slash has to go too: parent_path() of "/usr/share/mysql/charsets/" is the charsets
// folder itself, while without the slash it is "/usr/share/mysql".
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '/')) s.pop_back();
  return s;
}

std::optional<std::string> gunzipped(const std::filesystem::path& file) {
  gzFile in = gzopen(file.c_str(), "rb");
  if (in == nullptr) return std::nullopt;
  std::string out;
  char buf[65536];
  int n = 0;
  while ((n = gzread(in, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  // gzread gives 0 at the end and -1 on an error, so a read that fails midway yields nothing
  // instead of the part collected.
  const bool whole = n == 0;
  gzclose(in);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace

const std::filesystem::path& postgres_share_dir() {
  static const std::filesystem::path dir = [] {
    const auto r = run_process({"pg_config", "--sharedir"}, "");
    return r.exit_code == 0 ? std::filesystem::path(trimmed(r.out)) : std::filesystem::path();
  }();
  return dir;
}

const std::filesystem::path& mariadb_share_dir() {
  static const std::filesystem::path dir = [] {
    // The server's own settings list: "character-sets-dir   /usr/share/mysql/charsets/".
    const auto r = run_process({"mariadbd", "--no-defaults", "--verbose", "--help"}, "");
    std::istringstream lines(r.out);
    const std::string key = "character-sets-dir";
    for (std::string line; std::getline(lines, line);) {
      // A space must follow the key, so a longer setting name that starts with it is passed over.
      if (line.compare(0, key.size(), key) != 0 || line.size() == key.size() || line[key.size()] != ' ') continue;
      const auto at = line.find_first_not_of(' ', key.size());
      if (at == std::string::npos) break;
      return std::filesystem::path(trimmed(line.substr(at))).parent_path();
    }
    return std::filesystem::path();
  }();
  return dir;
}

const std::filesystem::path& firebird_examples_dir() {
  static const std::filesystem::path dir = "/usr/share/doc/firebird3.0-common-doc/examples";
  return dir;
}

std::optional<std::string> package_script(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  if (file.extension() == ".gz") return gunzipped(file);
  return read_file(file);
}

}  // namespace dv::test
