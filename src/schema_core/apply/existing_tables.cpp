/*
 * Hashes the existing names in lower case and looks up each designed table once, so a table
 * designed twice under a matching name is also returned twice, in its own spelling.
 */
#include "schema_core/apply/existing_tables.h"

#include <unordered_set>

#include "core/text/unicode.h"

namespace dv::schema_core {

std::vector<std::string> existing_table_conflicts(const std::vector<std::string>& existing,
                                                  const std::vector<Table>& tables) {
  std::unordered_set<std::string> lowered;
  lowered.reserve(existing.size());
  for (const auto& name : existing) lowered.insert(text::to_lower_text(name));
  std::vector<std::string> out;
  for (const auto& t : tables)
    if (lowered.contains(text::to_lower_text(t.name))) out.push_back(t.name);
  return out;
}

}  // namespace dv::schema_core
