// SqlPackage, the external tool of the bacpac export: finding it, asking
// its version, and keeping a short redacted tail of what it prints.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"

namespace dv::backup {

struct SqlPackageProgram {
  std::string path;
  std::string version;
};

// The first regular file NAME in a folder of PATH, links followed.
std::optional<std::string> find_in_path(const std::string& name);

// The configured program (trimmed; blank: "SqlPackage", then "sqlpackage"
// on PATH) and what "/Version" printed.
dv::Expected<SqlPackageProgram> probe_sqlpackage(const std::optional<std::string>& configured);

// The last lines of one output stream: at most 20, at most 8192 bytes.
class OutputTail {
 public:
  void add(std::string line);
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
};

// Every occurrence of PASSWORD in LINE as "[REDACTED]" (none when it is empty).
std::string redact(std::string line, const std::string& password);

// Reads FD to its end as UTF-8 lines (a CR before LF dropped), redacted,
// into the tail; closes FD. A read error or a line that is not UTF-8 fails.
dv::Expected<std::vector<std::string>> pump_sqlpackage_output(const std::string& password, int fd);

}  // namespace dv::backup
