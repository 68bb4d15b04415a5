// What each recipe hands the generator's frame: support statements, trigger
// bodies by timing and event, and its advice texts. The frame names and
// wraps the triggers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "schema_core/trigger_recipes/recipe.h"

namespace dv::schema_core::trigger_recipes {

enum class Timing : std::uint8_t { Before, After };
enum class Event : std::uint8_t { Insert, Update, Delete };

struct TriggerBody {
  Timing timing;
  Event event;
  std::string body;
};

struct RecipeBody {
  std::vector<RecipeStatement> support;
  std::vector<TriggerBody> triggers;  // in statement order
  std::string trigger_table;          // the table the triggers are created on
  std::vector<std::string> warnings;
};

using BodyResult = dv::Expected<RecipeBody>;

// Each recipe's own checks and texts; the request's table is already safe.
BodyResult timestamps_body(const RecipeRequest& r);
BodyResult archive_deleted_body(const RecipeRequest& r);
BodyResult immutable_record_body(const RecipeRequest& r);
BodyResult cross_validation_body(const RecipeRequest& r);
BodyResult derived_total_body(const RecipeRequest& r);
BodyResult numbering_body(const RecipeRequest& r);
BodyResult outbox_body(const RecipeRequest& r);
BodyResult normalize_body(const RecipeRequest& r);

// The recalculating UPDATE of derived_total for the two key expressions,
// every name already quoted.
struct DerivedTotalNames {
  std::string table, total, amount, child, fk, pk;
};
std::string derived_total_update_sql(const DerivedTotalNames& n, std::string_view first_key,
                                     std::string_view second_key);

// Absent, empty or only white space.
bool is_missing(const OptText& value);
// "{label} zorunludur."
std::string required_text(std::string_view label);

}  // namespace dv::schema_core::trigger_recipes
