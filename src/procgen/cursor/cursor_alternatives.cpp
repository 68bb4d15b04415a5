/*
 * Matches the text of a cursor loop against a few fixed shapes and writes the same work as SQL
 * without a cursor. set_based_alternative tries the loop body first and the automatic key UPDATE
 * second; both paths end in join_rewrite, which puts the cursor query in as the derived table
 * `src` joined to the target `t`. chunked_alternative works apart from them and wraps a DELETE
 * body in a procedure of its own. A mismatch at any step gives nullopt, so the caller gets no
 * rewrite instead of a partial one.
 */
#include "procgen/cursor/cursor_alternatives.h"

#include <vector>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/join.h"
#include "db/quoting/quoting.h"
#include "procgen/cursor/cursor_text.h"

namespace dv::procgen::cursor {

namespace {

std::string_view strip_ticks(std::string_view s) {
  while (!s.empty() && s.front() == '`') s.remove_prefix(1);
  while (!s.empty() && s.back() == '`') s.remove_suffix(1);
  return s;
}

// The body as one statement, or none when it is empty or holds several.
std::optional<std::string> normalized_body(std::string_view body) {
  std::string b = strip_statement_end(body);
  // A ";" still inside after the trailing ones are gone means a second statement or a literal
  // holding one; both are refused without telling them apart.
  if (b.empty() || b.find(';') != std::string::npos) return std::nullopt;
  return b;
}

std::optional<std::vector<std::string>> rewrite_set_assignments(std::string_view set_part) {
  // The loop below splits at each comma, which would cut a call such as IF(a, 1, 2) into pieces,
  // so a part with parentheses is refused first.
  if (set_part.find_first_of("()") != std::string_view::npos) return std::nullopt;
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = set_part.find(',', start);
    const std::string_view piece = set_part.substr(start, comma == std::string_view::npos ? comma : comma - start);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string column = normalize_column_name(piece.substr(0, eq));
    if (column.empty() || !all_word_chars(column)) return std::nullopt;
    std::string value(dv::text::trim(piece.substr(eq + 1)));
    // A value that is just a cursor variable becomes the query's column of that name: "total =
    // v_total" gives `t`.`total` = `src`.`total`.
    if (const auto ref = parse_cursor_variable_reference(value)) {
      value = "`src`." + db::quote_identifier_by_family(db::ServerFlavour::Mysql, *ref);
    } else if (contains_ignore_ascii_case(value, "v_")) {
      // A variable inside a larger expression, as in "v_a + 1", has no meaning outside the
      // procedure, so the whole rewrite is dropped.
      return std::nullopt;
    }
    out.push_back("`t`." + db::quote_identifier_by_family(db::ServerFlavour::Mysql, column) + " = " + value);
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// COMMENT needs its own line because "--" runs to the line end. TAIL brings the closing ";" and,
// for an UPDATE, the SET clause, which follows the join.
std::string join_rewrite(std::string_view comment, std::string_view head, std::string_view query, std::string_view on,
                         std::string_view tail) {
  return std::string(comment) + "\n" + std::string(head) + "\nJOIN (\n" + indent_lines(query, "  ") + "\n) AS `src` ON " +
         std::string(on) + std::string(tail);
}

}  // namespace

std::optional<std::string> parse_cursor_variable_reference(std::string_view text) {
  const std::string_view s = dv::text::trim(strip_ticks(dv::text::trim(text)));
  // The size test comes first so that s[0] and s[1] exist; it also refuses a bare "v_".
  if (s.size() <= 2 || (s[0] != 'v' && s[0] != 'V') || s[1] != '_') return std::nullopt;
  // Stripping again after the prefix accepts "v_`id`" as well as "`v_id`"; both give "id".
  const std::string_view rest = dv::text::trim(strip_ticks(dv::text::trim(s.substr(2))));
  if (rest.empty() || !all_word_chars(rest)) return std::nullopt;
  return std::string(rest);
}

std::optional<std::pair<std::string, std::string>> parse_key_equality(std::string_view condition) {
  const std::string lower = dv::text::ascii_lower(condition);
  // "<=>" holds a single "=" and would pass the count below, so it is refused here by name.
  if (lower.find(" and ") != std::string::npos || lower.find(" or ") != std::string::npos ||
      condition.find("<=>") != std::string_view::npos)
    return std::nullopt;
  const std::size_t eq = condition.find('=');
  if (eq == std::string_view::npos || condition.find('=', eq + 1) != std::string_view::npos) return std::nullopt;
  std::string key = normalize_column_name(condition.substr(0, eq));
  // Operators such as ">=" or "!=" leave their first character in the key, as in "id >", and fail
  // this test.
  if (key.empty() || !all_word_chars(key)) return std::nullopt;
  auto variable = parse_cursor_variable_reference(condition.substr(eq + 1));
  if (!variable) return std::nullopt;
  return std::make_pair(std::move(key), std::move(*variable));
}

std::optional<std::string> set_based_alternative_from_body(std::string_view query, std::string_view body_sql) {
  const auto body = normalized_body(body_sql);
  if (!body) return std::nullopt;
  const std::string lower = dv::text::ascii_lower(*body);
  const bool is_update = lower.starts_with("update ");
  if (!is_update && !lower.starts_with("delete from ")) return std::nullopt;
  // Offsets found in the lowered text hold for the original too, since ASCII lowering keeps the
  // length.
  const auto w = find_ignore_ascii_case(*body, " where ");
  if (!w) return std::nullopt;
  std::string_view b = *body;
  std::string_view table_part, set_part;
  if (is_update) {
    const auto s = find_ignore_ascii_case(*body, " set ");
    // 7 is the length of "update " and 5 that of " set ". The bounds keep the unsigned lengths
    // below from wrapping when the words share a space, as in "update t set where". For "UPDATE
    // orders SET total = v_total WHERE id = v_id", s is 13 and w is 33, giving "orders" and "total
    // = v_total".
    if (!s || *s >= *w || *s < 7 || *w < *s + 5) return std::nullopt;
    table_part = dv::text::trim(b.substr(7, *s - 7));
    set_part = dv::text::trim(b.substr(*s + 5, *w - *s - 5));
  } else {
    // 12 is the length of "delete from "; "delete from where" puts w at 11 and is refused before
    // the subtraction.
    if (*w < 12) return std::nullopt;
    table_part = dv::text::trim(b.substr(12, *w - 12));
  }
  const auto key = parse_key_equality(dv::text::trim(b.substr(*w + 7)));
  const auto table = quote_object_reference(table_part);
  if (!key || !table) return std::nullopt;
  // The left side is the target's column, the right side the query's column named like the
  // variable: "id = v_order_id" joins `t`.`id` to `src`.`order_id`.
  const std::string on = "`t`." + db::quote_identifier_by_family(db::ServerFlavour::Mysql, key->first) + " = `src`." +
                         db::quote_identifier_by_family(db::ServerFlavour::Mysql, key->second);
  if (!is_update) {
    return join_rewrite("-- Set tabanlı eşdeğer: satır satır DELETE yerine tek JOIN",
                        "DELETE `t` FROM " + *table + " AS `t`", query, on, ";");
  }
  const auto assignments = rewrite_set_assignments(set_part);
  if (!assignments) return std::nullopt;
  return join_rewrite("-- Set tabanlı eşdeğer: satır satır UPDATE yerine tek JOIN", "UPDATE " + *table + " AS `t`",
                      query, on, "\nSET " + dv::text::join_texts(*assignments, ", ") + ";");
}

std::optional<std::string> set_based_alternative(const CursorProcedureSpec& spec, std::string_view query) {
  if (auto from_body = set_based_alternative_from_body(query, spec.body_sql)) return from_body;
  if (!spec.auto_update_pk || !spec.update_table || !spec.update_pk_column) return std::nullopt;
  const auto table = quote_object_reference(dv::text::trim(*spec.update_table));
  const std::string key = normalize_column_name(*spec.update_pk_column);
  if (!table || key.empty()) return std::nullopt;
  std::vector<std::string> assignments;
  // Variables stand for query columns of the same name. The key is skipped because it is the join
  // column, and a list holding nothing else gives no rewrite.
  for (const auto& v : spec.variables) {
    if (dv::text::ascii_iequals(v.name, key)) continue;
    assignments.push_back("`t`." + db::quote_identifier_by_family(db::ServerFlavour::Mysql, v.name) + " = `src`." +
                          db::quote_identifier_by_family(db::ServerFlavour::Mysql, v.name));
  }
  if (assignments.empty()) return std::nullopt;
  const std::string k = db::quote_identifier_by_family(db::ServerFlavour::Mysql, key);
  return join_rewrite("-- Set tabanlı eşdeğer: tüm satırlar tek UPDATE ... JOIN ile güncellenir",
                      "UPDATE " + *table + " AS `t`", query, "`t`." + k + " = `src`." + k,
                      "\nSET " + dv::text::join_texts(assignments, ", ") + ";");
}

// Only a DELETE shrinks the set it is repeated over: an UPDATE whose SET
// leaves rows matching, or changes nothing, stops after one chunk or never,
// and an INSERT ... SELECT copies the same rows again.
std::optional<std::string> chunked_alternative(const CursorProcedureSpec& spec) {
  if (!spec.chunk_size || *spec.chunk_size == 0) return std::nullopt;
  // Larger requests are cut down, so 250000 deletes 100000 rows at a time.
  const std::uint32_t chunk = std::min<std::uint32_t>(*spec.chunk_size, 100000);
  const auto body = normalized_body(spec.body_sql);
  // The new procedure declares no cursor variables, and a body with its own LIMIT could not take
  // the one appended below.
  if (!body || contains_ignore_ascii_case(*body, "v_") || contains_ignore_ascii_case(*body, " limit "))
    return std::nullopt;
  if (!dv::text::ascii_lower(*body).starts_with("delete from ")) return std::nullopt;
  // v_affected starts at 1 so that the loop is entered. ROW_COUNT() must be read before COMMIT,
  // which would replace it. With 2500 matching rows and a chunk of 1000 the passes remove 1000,
  // 1000, 500 and 0 rows, and the last ends the loop. Each chunk commits by itself, so an error
  // rolls back the current one only.
  return "CREATE PROCEDURE " +
         db::quote_identifier_by_family(db::ServerFlavour::Mysql, cursor_procedure_name(spec.name, "_chunk")) +
         "()\n"
         "SQL SECURITY INVOKER\n"
         "BEGIN\n"
         "  DECLARE v_chunk INT DEFAULT " +
         std::to_string(chunk) +
         ";\n"
         "  DECLARE v_affected INT DEFAULT 1;\n"
         "  DECLARE v_sqlstate CHAR(5);\n"
         "  DECLARE v_errno INT;\n"
         "  DECLARE v_message TEXT;\n"
         "  DECLARE EXIT HANDLER FOR SQLEXCEPTION\n"
         "  BEGIN\n"
         "    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = "
         "MESSAGE_TEXT;\n"
         "    ROLLBACK;\n"
         "    RESIGNAL;\n"
         "  END;\n"
         "  WHILE v_affected > 0 DO\n"
         "    START TRANSACTION;\n"
         "    " +
         *body +
         " LIMIT v_chunk;\n"
         "    SET v_affected = ROW_COUNT();\n"
         "    COMMIT;\n"
         "  END WHILE;\n"
         "END";
}

}  // namespace dv::procgen::cursor
