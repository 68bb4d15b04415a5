/*
 * Derives constraint and index names from the model. A name set in the design skips styling and
 * patterns; otherwise a name is put together from the table, its columns and, for foreign keys,
 * the parent table. Both routes end in the dialect's shortening, applied last so that the limit
 * covers the whole name. The results are unquoted, and quoting is left to the caller.
 */
#include "schema_core/ddl/naming.h"

#include <utility>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/join.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace dv::schema_core {

namespace {

// Runs one pass per placeholder. A pass searches only the old text and resumes behind each match,
// so a value that contains its own placeholder is not expanded again. A placeholder must not be
// empty, or the search would never advance.
std::string fill(std::string pattern, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  for (const auto& [placeholder, value] : values) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = pattern.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
      out.append(pattern, from, at - from);
      out += value;
    }
    out.append(pattern, from);
    pattern = std::move(out);
  }
  return pattern;
}

std::string joined(const std::vector<std::string>& names) { return text::join_texts(names, "_"); }

std::string fitted(const std::string& name, const DialectRules& rules) {
  return rules.shorten_ident(name, rules.max_ident_len());
}

}  // namespace

// Snake style puts an underscore before each uppercase letter unless it comes first or follows
// one: OrderItem gives order_item, and OrderID gives order_i_d. The other style drops spaces and
// underscores and raises the letter after them, keeping the rest as written: order_items gives
// OrderItems.
std::string apply_naming_style(std::string_view name, std::string_view style) {
  std::string out;
  out.reserve(name.size() + 8);
  const bool snake = text::ascii_iequals(style, "snake");
  bool upper_next = true;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t start = at;
    // Moves `at` past the character, which is why the loop header has no increment; the slice
    // below then holds all bytes of a multi-byte character.
    const std::int32_t c = text::next_code_point(name, at);
    const std::string_view bytes = name.substr(start, at - start);
    if (snake) {
      if (text::is_uppercase(c)) {
        if (start > 0 && !out.ends_with('_')) out += '_';
        out += text::to_lower_full(c);
      } else {
        out += bytes;
      }
    } else if (c == ' ' || c == '_') {
      upper_next = true;
    } else if (upper_next) {
      const std::string upper = text::to_upper_full(c);
      // A character without an uppercase mapping is kept as it stands instead of vanishing.
      out += upper.empty() ? std::string(bytes) : upper;
      upper_next = false;
    } else {
      out += bytes;
    }
  }
  return out;
}

std::string fk_constraint_name(std::string_view child_table, const ForeignKey& fk, const NamingOptions& naming,
                               const DialectRules& rules) {
  if (fk.name) return fitted(*fk.name, rules);
  // Table names are styled, column names are not: with the pattern FK_{child}_{parent}_{col},
  // order_items, orders and order_id give FK_OrderItems_Orders_order_id in Pascal style.
  return fitted(fill(naming.fk_pattern, {{"{child}", apply_naming_style(child_table, naming.style)},
                                         {"{parent}", apply_naming_style(fk.ref_table, naming.style)},
                                         {"{col}", joined(fk.columns)}}),
                rules);
}

std::string pk_constraint_name(const Table& table, const NamingOptions& naming, const DialectRules& rules) {
  if (table.primary_key && table.primary_key->name) return fitted(*table.primary_key->name, rules);
  return fitted(fill(naming.pk_pattern, {{"{table}", apply_naming_style(table.name, naming.style)}}), rules);
}

std::string index_constraint_name(std::string_view table_name, const Index& index, const NamingOptions& naming,
                                  const DialectRules& rules) {
  if (index.name) return fitted(*index.name, rules);
  return fitted(fill(index.unique ? naming.uq_pattern : naming.ix_pattern,
                     {{"{table}", apply_naming_style(table_name, naming.style)}, {"{cols}", joined(index.columns)}}),
                rules);
}

std::string check_constraint_name(std::string_view table_name, const CheckConstraint& check,
                                  const DialectRules& rules) {
  if (check.name) return fitted(*check.name, rules);
  std::string name = "CK_";
  name += table_name;
  name += '_';
  // No pattern or style applies here; the start of the check's id tells several unnamed checks of
  // one table apart.
  name += text::utf8_prefix(check.id, 8);
  return fitted(name, rules);
}

std::string default_constraint_name(std::string_view table_name, std::string_view column_name,
                                    const NamingOptions& naming, const DialectRules& rules) {
  return fitted(fill(naming.df_pattern, {{"{table}", apply_naming_style(table_name, naming.style)},
                                         {"{col}", apply_naming_style(column_name, naming.style)}}),
                rules);
}

}  // namespace dv::schema_core
