// The grant lines of SHOW GRANTS read as privileges on objects: what a user
// holds on the whole server and on the whole of one database, which the
// client dump needs to tell a database it may not see from one that is not
// there, and whether it may hold the brief global lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dv::backup {

class GrantLines {
 public:
  // Each text is one line as the server shows it; lines it cannot read
  // (roles, proxies) grant nothing here.
  explicit GrantLines(const std::vector<std::string>& lines);

  // PRIVILEGE (upper case) on *.*, or ALL PRIVILEGES there.
  bool global(std::string_view privilege) const;
  // Those of NEEDED that no line gives on *.* or on a pattern matching
  // DATABASE (its `_` and `%`, unless escaped), in NEEDED's order.
  std::vector<std::string> missing_on(const std::string& database, const std::vector<std::string>& needed) const;

 private:
  struct Line {
    std::vector<std::string> privileges;  // upper case; "ALL PRIVILEGES" for all
    bool global = false;                  // ON *.*
    std::string database;                 // ON `db`.*: the pattern, unquoted
  };
  static bool gives(const Line& line, std::string_view privilege);
  std::vector<Line> lines_;
};

}  // namespace dv::backup
