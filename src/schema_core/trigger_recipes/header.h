// The recipe header line above each generated trigger, its parser, the two
// hashes it carries, and the identifier checks the generators share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "schema_core/trigger_recipes/recipe.h"

namespace dv::schema_core::trigger_recipes {

// "-- dravolin:", the 12 bytes every header line begins with.
inline constexpr std::string_view kHeaderMarker = "-- dravolin:";

// "-- dravolin:recipe=..;version=..;hash=..;table=..[;schema=..]", no line feed.
std::string format_recipe_header(const RecipeMetadata& metadata);
// The first header line of the text, when it can be read.
std::optional<RecipeMetadata> parse_recipe_header(std::string_view text);
// Whether the line, leading white space removed, begins with the marker.
bool is_header_line(std::string_view line);

// The text's lines at line feeds, a carriage return before a line feed
// dropped.
std::vector<std::string_view> split_recipe_lines(std::string_view text);

// SHA-256 of the columns as name:type:nullable items, sorted, under a tag:
// order, letter case and surrounding white space do not count.
std::string recipe_schema_fingerprint(const std::vector<RecipeColumn>& columns);
// White space around, then semicolons and white space at the end, removed.
std::string normalize_trigger_sql(std::string_view text);
// From byte AT on: white space skipped, the run up to the next white space,
// quotes and brackets at its ends removed; none when only white space follows.
std::optional<std::string> word_after(std::string_view text, std::size_t at);
// The word after the first "create trigger" (any letter case), quotes and
// brackets at its ends removed.
std::optional<std::string> extract_trigger_name(std::string_view text);
// SHA-256 of name, a zero byte and the text, as 64 lowercase hex digits.
std::string trigger_body_hash(std::string_view name, std::string_view text);

// Not empty, only ASCII letters, digits, "_" and "$".
bool is_safe_identifier(std::string_view name);
// [name], or "Güvensiz identifier: {}".
dv::Expected<std::string> bracket_quote_checked(std::string_view name);
// `name`, or "Güvensiz identifier: {}".
dv::Expected<std::string> backtick_quote_checked(std::string_view name);

}  // namespace dv::schema_core::trigger_recipes
