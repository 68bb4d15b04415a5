// Requests and the parts of an output the recipe tests compare.
#pragma once

#include <string>
#include <vector>

#include "schema_core/trigger_recipes/recipe.h"

namespace dv::schema_core::trigger_recipes::test {

inline RecipeRequest request(RecipeKind kind, std::string table = "orders") {
  RecipeRequest r;
  r.kind = kind;
  r.table = std::move(table);
  return r;
}

inline std::vector<RecipeColumn> columns(std::initializer_list<const char*> names) {
  std::vector<RecipeColumn> out;
  for (const char* n : names) out.push_back({n, "VARCHAR(50)", true});
  return out;
}

// The CREATE TRIGGER text of a trigger statement: what follows its header line.
inline std::string create_text(const RecipeStatement& s) { return s.sql.substr(s.sql.find('\n') + 1); }

inline std::vector<std::string> kinds(const RecipeOutput& o) {
  std::vector<std::string> out;
  for (const auto& s : o.statements) out.push_back(s.kind);
  return out;
}

}  // namespace dv::schema_core::trigger_recipes::test
