// Trigger recipes: what the studio asks for, what the generator returns, and
// how a recipe's metadata is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "core/expected.h"
#include "core/json/cursor.h"
#include "core/json/record.h"

namespace dv::trigger_recipes {

// The request as the page sent it. Only the generator looks inside; until it
// lands the record keeps the JSON object whole.
struct RecipeRequest {
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
};
// Any object reads; anything else is refused as a record would be.
void json_read(dv::json::Cursor& cursor, RecipeRequest& out);

struct RecipeStatement {
  std::string kind;
  std::string object;
  std::string sql;
};

struct RecipeMetadata {
  std::string recipe;
  std::uint32_t version = 0;
  std::string hash;
  std::string table;
  std::optional<std::string> schema_hash;
};

constexpr auto json_record(dv::json::Tag<RecipeMetadata>) {
  using dv::json::field;
  return dv::json::record<RecipeMetadata>("RecipeMetadata", field("recipe", &RecipeMetadata::recipe),
                                          field("version", &RecipeMetadata::version),
                                          field("hash", &RecipeMetadata::hash),
                                          field("table", &RecipeMetadata::table),
                                          field("schema_hash", &RecipeMetadata::schema_hash));
}

struct RecipeOutput {
  std::string recipe;
  std::vector<std::string> trigger_names;
  std::vector<RecipeStatement> statements;
  std::string script;
  std::string undo_script;
  std::vector<std::string> warnings;
  RecipeMetadata metadata;
};

// Builds the recipe's texts. Touches no session and no file.
dv::Expected<RecipeOutput> generate_trigger_recipe(RecipeRequest&& request);

// The metadata object: recipe, version, hash, table, schema_hash (null when
// absent), in this order.
nlohmann::ordered_json write_recipe_metadata(const RecipeMetadata& metadata);

}  // namespace dv::trigger_recipes
