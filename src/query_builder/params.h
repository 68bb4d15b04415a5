// {{name}} placeholders: finding them, binding them to literals of a dialect,
// and the one scan that both binding and the procedure body rewrite use.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/json/cursor.h"
#include "core/json/record.h"
#include "query_builder/query_model.h"

namespace dv::query_builder {

enum class ParamKind { Text, Number, Null };

constexpr auto json_enum(dv::json::Tag<ParamKind>) {
  return dv::json::enumeration<ParamKind>(
      "ParamKind", {{"text", ParamKind::Text}, {"number", ParamKind::Number}, {"null", ParamKind::Null}});
}

// One value for a placeholder: {"kind": ..., "value": ...} in either order, or
// [kind, value]. Text and number need a JSON string; null takes none or null.
struct ParamValue {
  ParamKind kind = ParamKind::Null;
  std::string value;
};
void json_read(dv::json::Cursor& cursor, ParamValue& out);

using ParamValues = std::map<std::string, ParamValue>;

// An ASCII letter or underscore, then ASCII letters, digits or underscores.
bool is_placeholder_name(std::string_view name);

// The text as a string literal: MySQL and MariaDB double backslashes first,
// every dialect doubles single quotes.
std::string qb_text_literal(QbDialect dialect, std::string_view text);

// The distinct valid names in order of first appearance, up to the first
// malformed placeholder.
std::vector<std::string> extract_placeholders(std::string_view text);

// TEXT with every placeholder replaced by what REPLACE gives for its trimmed
// name; the first malformed placeholder or refusal of REPLACE fails it.
dv::Expected<std::string> rewrite_placeholders(
    std::string_view text, const std::function<dv::Expected<std::string>(const std::string&)>& replace);

// Every placeholder replaced by the literal of its value.
dv::Expected<std::string> bind_literals(std::string_view text, QbDialect dialect, const ParamValues& values);

}  // namespace dv::query_builder
