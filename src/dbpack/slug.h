// Folder and file names of a pack made from database and table names.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace dv::dbpack {

// Each character kept when it is a Unicode letter or number or "-", every
// other one (and each byte that is no UTF-8) replaced by one "_".
std::string database_slug(std::string_view name);
// The same, "-" replaced too (get_database_details' form).
std::string details_slug(std::string_view name);

// Slugs of one folder level: distinct names whose slugs meet get "_2",
// "_3", ... after the first; the same name asked again gets its slug again
// (so that its members collide, as a repeated request should).
class SlugNames {
 public:
  std::string slug_for(const std::string& name);

 private:
  std::unordered_map<std::string, std::string> by_name_;
  std::unordered_set<std::string> taken_;
};

}  // namespace dv::dbpack
