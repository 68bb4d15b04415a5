/*
 * Rewrites a few function calls and the identifier quotes of an SQL text for another engine, by
 * text search and without parsing. split() separates code from literals and comments, steps_for()
 * picks the replacements for the pair of engines, and convert_routine() applies them to the code
 * pieces alone before joining all pieces in order. A pair of engines without steps still gets its
 * quotes changed, since those depend on the target only.
 */
#include <string_view>

#include "core/text/unicode.h"
#include "migrate/migration_report.h"

namespace dv::migrate {

namespace {

// "first" and "second" are the upper-case and lower-case spellings of one form. The search is
// exact, so a mixed spelling such as GetDate() stays. An empty note means the step is applied
// without being reported.
struct Step {
  std::string_view first, second, replacement, note;
};

// The text cut into code and what is not code: '...' literals (with ''
// inside) and -- or /* */ comments stay as they are.
struct Piece {
  std::string text;
  bool code;
};

// The pieces joined in order give the input back exactly. "run" marks where the code not yet
// stored begins, "i" is the place being looked at: "a 'b' c" becomes code "a ", literal "'b'" and
// code " c".
std::vector<Piece> split(const std::string& sql) {
  std::vector<Piece> out;
  std::size_t run = 0, i = 0;
  auto flush = [&](std::size_t to) {
    if (to > run) out.push_back({sql.substr(run, to - run), true});
  };
  while (i < sql.size()) {
    std::size_t end = std::string::npos;
    if (sql[i] == '\'') {
      end = i + 1;
      for (;;) {
        end = sql.find('\'', end);
        if (end == std::string::npos) {
          // A literal that is never closed takes the rest of the text, which then stays unchanged.
          end = sql.size();
          break;
        }
        // A doubled quote belongs to the literal: in 'it''s' the search steps over both and goes
        // on to the last quote.
        if (end + 1 < sql.size() && sql[end + 1] == '\'') {
          end += 2;
          continue;
        }
        ++end;
        break;
      }
    } else if (sql.compare(i, 2, "--") == 0) {
      end = sql.find('\n', i);
      // The line break is not part of the comment; it opens the next code piece.
      end = end == std::string::npos ? sql.size() : end;
    } else if (sql.compare(i, 2, "/*") == 0) {
      end = sql.find("*/", i + 2);
      end = end == std::string::npos ? sql.size() : end + 2;
    }
    if (end == std::string::npos) {
      ++i;
      continue;
    }
    flush(i);
    out.push_back({sql.substr(i, end - i), false});
    run = i = end;
  }
  flush(sql.size());
  return out;
}

void replace_all(std::string& text, std::string_view form, std::string_view replacement) {
  std::string out;
  std::size_t run = 0;
  // The search goes on behind each match in the old text and never looks at what was put in. So
  // replacing "now()" with "now()" ends too.
  for (auto at = text.find(form); at != std::string::npos; at = text.find(form, run)) {
    out.append(text, run, at - run);
    out += replacement;
    run = at + form.size();
  }
  out.append(text, run);
  text = std::move(out);
}

std::vector<Step> steps_for(std::string_view from, std::string_view to) {
  if (from == "mssql" && to == "mysql")
    return {{"GETDATE()", "getdate()", "NOW()", "GETDATE() -> NOW() dönüşümü uygulandı."},
            {"ISNULL(", "isnull(", "IFNULL(", "ISNULL() -> IFNULL() dönüşümü uygulandı."}};
  if (from == "mssql" && to == "postgres")
    return {{"GETDATE()", "getdate()", "now()", "GETDATE() -> now() dönüşümü uygulandı."},
            {"ISNULL(", "isnull(", "COALESCE(", "ISNULL() -> COALESCE() dönüşümü uygulandı."},
            {"SYSDATETIME()", "sysdatetime()", "clock_timestamp()",
             "SYSDATETIME() -> clock_timestamp() dönüşümü uygulandı."}};
  if (from == "mysql" && to == "postgres")
    return {{"NOW()", "now()", "now()", ""},
            {"IFNULL(", "ifnull(", "COALESCE(", "IFNULL() -> COALESCE() dönüşümü uygulandı."}};
  return {};
}

}  // namespace

RoutineConversion convert_routine(const std::string& source_sql, const std::string& source_engine,
                                  const std::string& target_engine) {
  const std::string from = dv::text::to_lower_text(source_engine);
  const std::string to = dv::text::to_lower_text(target_engine);
  auto pieces = split(source_sql);
  RoutineConversion out;
  for (const Step& step : steps_for(from, to)) {
    bool found = false;
    // Looking first tells whether the step applies at all, so its note appears once, and only when
    // a form was there.
    for (const auto& p : pieces)
      found = found || (p.code && (p.text.find(step.first) != std::string::npos ||
                                   p.text.find(step.second) != std::string::npos));
    if (!found) continue;
    for (auto& p : pieces)
      if (p.code) replace_all(p.text, step.first, step.replacement);
    for (auto& p : pieces)
      if (p.code) replace_all(p.text, step.second, step.replacement);
    if (!step.note.empty()) out.notes.emplace_back(step.note);
  }
  std::string target;
  for (auto& p : pieces) {
    if (p.code) {
      for (char& c : p.text) {
        // One character is swapped for one: [name] becomes `name` for mysql and "name" for
        // postgres. For mssql the brackets stay, being its own quotes.
        if (to == "mysql" && (c == '[' || c == ']')) c = '`';
        if (to == "mssql" && c == '`') c = '"';
        if (to == "postgres" && (c == '`' || c == '[' || c == ']')) c = '"';
      }
    }
    target += p.text;
  }
  out.object_name = "view_object";
  out.object_type = "VIEW";
  out.source_sql = source_sql;
  out.target_sql = std::move(target);
  out.tier = ConversionTier::TierAAutomatic;
  return out;
}

}  // namespace dv::migrate
