/*
 * Finds the columns of other tables that an SQL condition compares, without a full parser. The
 * tokenizer reduces the text to words and punctuation, a second pass over those tokens maps
 * aliases and table names found after FROM or JOIN, and a third looks up the word before each dot
 * in that map. A pair is kept when a comparison stands directly beside it. Later passes see only
 * tokens, so text inside string literals and comments can never look like a table or a column to
 * them.
 */
#include "schema_core/trigger_recipes/condition_refs.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/text/ascii.h"
#include "core/text/unicode.h"

namespace dv::schema_core::trigger_recipes {

namespace {

using Tokens = std::vector<ConditionToken>;

// These words can directly follow a table name without being its alias. Without the list, FROM
// orders WHERE would record "where" as an alias of orders.
constexpr std::array<std::string_view, 30> kStopWords = {
    "where", "on",  "join",   "left", "right", "inner", "outer",     "cross", "natural", "full",
    "straight_join", "group", "order", "having", "limit", "union", "using", "set", "for", "lock",
    "procedure", "into", "values", "as", "and", "or", "then", "else", "end", "when"};

constexpr std::array<std::string_view, 7> kComparisonWords = {"in", "is", "not", "like", "rlike", "regexp", "between"};

bool is_word(const Tokens& t, std::size_t i) { return i < t.size() && t[i].word; }
bool is_punct(const Tokens& t, std::size_t i, char c) {
  return i < t.size() && !t[i].word && t[i].text.size() == 1 && t[i].text[0] == c;
}
bool is_word_of(const ConditionToken& t, std::string_view w) { return t.word && dv::text::ascii_iequals(t.text, w); }

bool is_stop_word(const ConditionToken& t) {
  return std::any_of(kStopWords.begin(), kStopWords.end(), [&](auto w) { return is_word_of(t, w); });
}

// Operators arrive one character per token, so <= is "<" and then "=". Looking at one neighbour is
// still enough: to the right of a reference stands the operator's first character, to the left its
// last.
bool is_comparison_token(const ConditionToken& t) {
  if (!t.word) return t.text == "!" || t.text == "<" || t.text == "=" || t.text == ">";
  return std::any_of(kComparisonWords.begin(), kComparisonWords.end(), [&](auto w) { return is_word_of(t, w); });
}

bool starts_word(std::int32_t c) { return c == '_' || c == '$' || dv::text::is_alphabetic(c); }
bool continues_word(std::int32_t c) { return starts_word(c) || dv::text::is_numeric(c); }

// The position after the literal that opens at AT.
std::size_t skip_literal(std::string_view s, std::size_t at) {
  const char quote = s[at];
  std::size_t i = at + 1;
  while (i < s.size()) {
    // A backslash takes the next character with it, so an escaped quote does not close the
    // literal. If the backslash ends the text, i runs past the end and the final return still
    // gives s.size().
    if (s[i] == '\\') {
      i += 2;
    } else if (s[i] == quote) {
      // A doubled quote is a quote inside the literal: 'it''s' is passed over as one literal, not
      // two.
      if (i + 1 < s.size() && s[i + 1] == quote) {
        i += 2;
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return s.size();
}

// The items after one FROM or JOIN at K, or none when a dot leads nowhere.
std::optional<std::vector<std::pair<std::string, std::string>>> table_items(const Tokens& t, std::size_t k) {
  std::vector<std::pair<std::string, std::string>> items;  // alias key, name
  std::size_t i = k + 1;
  // A subquery gives an empty list, not a failure. Its inner FROM is met later, when
  // condition_aliases reaches that token.
  if (i >= t.size() || is_punct(t, i, '(')) return items;
  for (;;) {
    if (!is_word(t, i)) return items;
    std::string name = t[i].text;
    ++i;
    // Only the last part of a dotted name is kept, so shop.orders is recorded as orders. A dot
    // with no word after it discards the items already read for this FROM as well.
    while (is_punct(t, i, '.')) {
      if (!is_word(t, i + 1)) return std::nullopt;
      name = t[i + 1].text;
      i += 2;
    }
    std::optional<std::string> alias;
    if (i < t.size() && is_word_of(t[i], "as")) {
      if (is_word(t, i + 1)) {
        alias = t[i + 1].text;
        i += 2;
      }
    } else if (is_word(t, i) && !is_stop_word(t[i])) {
      alias = t[i].text;
      ++i;
    }
    // FROM orders o gives the keys o and orders, both for orders. Without an alias the same pair
    // is added twice, and the map in condition_aliases folds it into one.
    items.emplace_back(dv::text::ascii_lower(alias ? *alias : name), name);
    items.emplace_back(dv::text::ascii_lower(name), name);
    if (!is_punct(t, i, ',')) return items;
    ++i;
  }
}

}  // namespace

std::vector<ConditionToken> tokenize_condition(std::string_view s) {
  Tokens out;
  std::size_t i = 0;
  auto punct = [&](std::size_t from, std::size_t to) { out.push_back({false, std::string(s.substr(from, to - from))}); };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      i = skip_literal(s, i);
    } else if (c == '#' || (c == '-' && i + 1 < s.size() && s[i + 1] == '-')) {
      const auto lf = s.find('\n', i);
      if (lf == std::string_view::npos) break;
      i = lf + 1;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const auto end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == '`') {
      // A doubled backquote becomes one in the name. An unclosed name runs to the end of the text,
      // and an empty one gives no token.
      std::string content;
      ++i;
      while (i < s.size()) {
        if (s[i] == '`') {
          if (i + 1 < s.size() && s[i + 1] == '`') {
            content += '`';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        content += s[i++];
      }
      if (!content.empty()) out.push_back({true, std::move(content)});
    } else if (c >= '0' && c <= '9') {
      // Dots stay inside the number, so 1.5 is one word and cannot pass for an alias, a dot and a
      // column.
      const std::size_t from = i;
      while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
      out.push_back({true, std::string(s.substr(from, i - from))});
    } else {
      const std::size_t from = i;
      const std::int32_t cp = dv::text::next_code_point(s, i);
      if (dv::text::is_white_space(cp)) continue;
      if (!starts_word(cp)) {
        punct(from, i);
        continue;
      }
      // The next character is decoded through a copy of the position. i moves only once the
      // character belongs to the word, so the one that ends it is left for the next round.
      for (std::size_t next = i; next < s.size(); i = next) {
        if (!continues_word(dv::text::next_code_point(s, next))) break;
      }
      out.push_back({true, std::string(s.substr(from, i - from))});
    }
  }
  return out;
}

std::map<std::string, std::string> condition_aliases(const std::vector<ConditionToken>& t) {
  std::map<std::string, std::string> aliases;
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (!is_word_of(t[k], "from") && !is_word_of(t[k], "join")) continue;
    auto items = table_items(t, k);
    if (!items) continue;
    // When a key occurs twice in the condition, the later item replaces the earlier one.
    for (auto& [key, name] : *items) aliases[std::move(key)] = std::move(name);
  }
  return aliases;
}

std::vector<ColumnReference> compared_references(const std::vector<ConditionToken>& t, std::string_view own_table) {
  const auto aliases = condition_aliases(t);
  std::vector<ColumnReference> out;
  for (std::size_t i = 0; i + 2 < t.size(); ++i) {
    if (!t[i].word || !is_punct(t, i + 1, '.') || !t[i + 2].word) continue;
    const auto found = aliases.find(dv::text::ascii_lower(t[i].text));
    // A prefix that no FROM or JOIN introduced, such as NEW in NEW.total, has no entry and is
    // passed over.
    if (found == aliases.end() || dv::text::ascii_iequals(found->second, own_table)) continue;
    const bool compared =
        (i + 3 < t.size() && is_comparison_token(t[i + 3])) || (i > 0 && is_comparison_token(t[i - 1]));
    if (!compared) continue;
    ColumnReference ref{found->second, t[i + 2].text};
    if (std::find(out.begin(), out.end(), ref) == out.end()) out.push_back(std::move(ref));
  }
  return out;
}

}  // namespace dv::schema_core::trigger_recipes
