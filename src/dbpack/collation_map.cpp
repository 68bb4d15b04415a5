/*
 * Replaces collation names in definition text and tells which pack members hold such text. The
 * constructor puts the pairs in the order that both lookups walk, and apply copies the text from
 * left to right, swapping a source name only where no name character touches it on either side.
 */
#include "dbpack/collation_map.h"

#include <algorithm>

namespace dv::dbpack {

namespace {

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

}  // namespace

CollationMap::CollationMap(const std::map<std::string, std::string>& mappings) {
  // An empty source would match between two non-name characters without moving apply forward, and
  // its loop would never end.
  for (const auto& [from, to] : mappings)
    if (!from.empty()) pairs_.emplace_back(from, to);
  // Length decides when two sources match at one place: with "a" and "a-b", the text "a-b" takes
  // the second.
  std::stable_sort(pairs_.begin(), pairs_.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::string CollationMap::apply(std::string_view text) const {
  if (pairs_.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (i == 0 || !name_char(text[i - 1])) {
      const auto hit = std::find_if(pairs_.begin(), pairs_.end(), [&](const auto& p) {
        const std::size_t end = i + p.first.size();
        return text.compare(i, p.first.size(), p.first) == 0 && (end == text.size() || !name_char(text[end]));
      });
      if (hit != pairs_.end()) {
        // The target goes straight to the output and is not searched again, so a pair of renames a
        // to b and b to a swaps the names.
        out += hit->second;
        i += hit->first.size();
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string_view CollationMap::map_name(std::string_view name) const {
  for (const auto& [from, to] : pairs_)
    if (from == name) return to;
  return name;
}

bool holds_definitions(std::string_view member) {
  // databases/{slug}/NN_name.sql, directly in the database's folder
  constexpr std::string_view root = "databases/";
  if (member.substr(0, root.size()) != root) return false;
  const std::string_view rest = member.substr(root.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  // Keeps any deeper folder in the name: "databases/shop/x/02_tables.sql" leaves
  // "x/02_tables.sql", which matches none of the names.
  const std::string_view file = rest.substr(slash + 1);
  for (std::string_view d : {"02_tables.sql", "04_views.sql", "05_routines.sql", "06_triggers.sql", "07_events.sql"})
    if (file == d) return true;
  return false;
}

}  // namespace dv::dbpack
