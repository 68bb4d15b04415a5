/*
 * Reads a file of KEY=value lines once per process, on the first lookup, and answers later lookups
 * from the map it filled.
 */
#include "test_servers.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace dv::test {
namespace {

const std::map<std::string, std::string>& values() {
  static std::map<std::string, std::string> map;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string path;
    // A path named outright wins, then the source folder, then the working directory. A file that
    // cannot be opened leaves the map empty, so every key counts as missing.
    if (const char* p = std::getenv("DV_TEST_SERVERS_ENV")) {
      path = p;
    } else if (const char* src = std::getenv("DV_SOURCE_DIR")) {
      path = std::string(src) + "/build/test-servers.env";
    } else {
      path = "build/test-servers.env";
    }
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      // Splits at the first '=', so A=b=c gives "b=c"; a later line for the same key wins.
      map[line.substr(0, eq)] = line.substr(eq + 1);
    }
  });
  return map;
}

}  // namespace

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

std::optional<std::string> server_env(const std::string& key) {
  auto& m = values();
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// A line "KEY=" gives an empty value that is not missing, so callers must test the flag, not the
// text.
std::string require_server_value(const std::string& key, bool* missing) {
  auto v = server_env(key);
  *missing = !v.has_value();
  return v.value_or("");
}

}  // namespace dv::test
