// The columns of other tables that a validation condition compares, read
// with a small SQL tokenizer: comments and string literals are passed over,
// FROM and JOIN items give the aliases.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dv::schema_core::trigger_recipes {

struct ConditionToken {
  bool word = false;  // a name, a backquoted name without its quotes, or a number
  std::string text;   // a punctuation token is one character
  bool operator==(const ConditionToken&) const = default;
};

std::vector<ConditionToken> tokenize_condition(std::string_view condition);

// Lower-cased alias or name to the table name as written.
std::map<std::string, std::string> condition_aliases(const std::vector<ConditionToken>& tokens);

struct ColumnReference {
  std::string table;
  std::string column;
  bool operator==(const ColumnReference&) const = default;
};

// alias.column pairs next to a comparison, on tables other than OWN_TABLE,
// in order, each once.
std::vector<ColumnReference> compared_references(const std::vector<ConditionToken>& tokens,
                                                 std::string_view own_table);

}  // namespace dv::schema_core::trigger_recipes
