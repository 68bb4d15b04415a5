// The collation renames a restore applies to a pack's definitions (never to
// table data): whole names only, so that one name inside a longer one is
// left alone, the longest source name tried first.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::dbpack {

class CollationMap {
 public:
  explicit CollationMap(const std::map<std::string, std::string>& mappings);

  bool empty() const { return pairs_.empty(); }
  // TEXT with every whole source name replaced by its target, in one pass.
  std::string apply(std::string_view text) const;
  // The target of NAME, or NAME.
  std::string_view map_name(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;  // longest source first
};

// Whether a step's member holds definitions (tables, views, routines,
// triggers, events) rather than data or session settings.
bool holds_definitions(std::string_view member);

}  // namespace dv::dbpack
