/*
 * Does the parts of an apply that need no connection, working on statements, names and error
 * texts. Before the run it turns the plan's statements and the conflicting names into the numbered
 * working list; afterwards it shapes failures, reverses the applied statements into undo
 * statements and compares created tables with the live schema. Names are compared unquoted and in
 * ASCII lower case. Apart from sending progress events it keeps no state, and its results are
 * returned by value.
 */
#include "schema_apply/apply_steps.h"

#include <unordered_set>

#include "core/json/writer.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "schema_core/ddl/ddl_failure.h"
#include "schema_core/ddl/name_text.h"
#include "schema_core/ddl/statements.h"

namespace dv::schema_apply {
namespace {

namespace sc = dv::schema_core;

// Counted in characters, not bytes.
constexpr std::size_t kBatchSqlChars = 2000;

// Gives "orders" for "sales.orders" and the whole text when there is no dot. The result points
// into the argument, which must outlive it.
std::string_view after_last_dot(std::string_view s) {
  const auto dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

// The dot keeps whole parts apart: "orders.ix_a" is under "orders", while "orders_old" and
// "orders" itself are not.
bool starts_with_part(std::string_view key, std::string_view head) {
  return key.size() > head.size() && key.starts_with(head) && key[head.size()] == '.';
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// DROP TABLE of the table the rejoined object names: its schema and name
// quoted by the dialect, never the plan's text spliced in.
std::string drop_for(const sc::DialectRules& rules, const std::string& rejoined) {
  // Split at the last dot: "app.orders" gives schema "app" and name "orders". Without a dot the
  // schema keeps its default.
  sc::Table t;
  const auto dot = rejoined.rfind('.');
  if (dot == std::string::npos) {
    t.name = rejoined;
  } else {
    t.schema = rejoined.substr(0, dot);
    t.name = rejoined.substr(dot + 1);
  }
  return sc::drop_table_statement(rules, t);
}

}  // namespace

void emit_apply_progress(EventSink& events, const ApplyProgress& progress) {
  events.emit(kApplyProgressEvent, json::write(progress));
}

Expected<std::vector<sc::DdlStatement>> resolve_plan_conflicts(const std::vector<sc::DdlStatement>& statements,
                                                               const std::vector<std::string>& conflicts,
                                                               sc::ConflictResolution resolution,
                                                               const sc::DialectRules& rules) {
  std::vector<std::string> names;
  names.reserve(conflicts.size());
  for (const auto& c : conflicts) names.push_back(text::ascii_lower(c));
  // Short names of the tables whose creation was skipped. Later statements are tested against it,
  // so a create_table has to come before the statements that depend on it.
  std::vector<std::string> skipped;
  std::vector<sc::DdlStatement> out;
  out.reserve(statements.size());
  for (const auto& s : statements) {
    const std::string rejoined = sc::rejoin_dotted_name(s.object);
    const std::string key = text::ascii_lower(rejoined);
    const std::string_view short_name = after_last_dot(key);
    bool matches = false;
    for (const auto& c : names) {
      // For the object "public.orders", both "public.orders" and "orders" match. For a bare
      // "orders", "public.orders" matches by its ending, but "reorders" does not, since a dot must
      // stand before it. For "orders.ix_a", "orders" matches as the leading part.
      if (c == key || c == short_name || (c.size() > short_name.size() && c.ends_with(short_name) &&
                                          c[c.size() - short_name.size() - 1] == '.') ||
          starts_with_part(key, c)) {
        matches = true;
        break;
      }
    }
    switch (resolution) {
      case sc::ConflictResolution::skip: {
        if (matches) {
          if (s.kind == "create_table") skipped.emplace_back(short_name);
          continue;
        }
        bool under_skipped = false;
        // Catches what the conflict name alone misses: with the conflict "public.orders", the
        // object "orders.ix_a" does not match, but "orders" was noted when its table was skipped.
        for (const auto& t : skipped) under_skipped = under_skipped || starts_with_part(key, t);
        if (under_skipped) continue;
        out.push_back(s);
        break;
      }
      case sc::ConflictResolution::cancel:
        // The first match ends the call, so no partial list gets out.
        if (matches) return unexpected("Çakışma çözülmedi: " + rejoined);
        out.push_back(s);
        break;
      case sc::ConflictResolution::droprecreate:
        // The drop goes directly before its create. It has no undo statement, so compensation
        // cannot bring the old table back. Other matching kinds are kept as they are.
        if (matches && s.kind == "create_table")
          out.push_back({.seq = 0, .kind = "drop_table", .object = rejoined, .sql = drop_for(rules, rejoined), .undo_sql = std::nullopt});
        out.push_back(s);
        break;
    }
  }
  // Numbered afresh from 1, since statements may have been left out and an inserted drop still has
  // 0.
  std::uint32_t seq = 0;
  for (auto& s : out) s.seq = ++seq;
  return out;
}

std::optional<std::string> extract_driver_code(std::string_view error_text) {
  const std::string lower = text::ascii_lower(error_text);
  // ASCII lowering keeps the length, so a position found in the lowered copy holds for the
  // original text. The 9 is the length of "sqlstate ".
  if (const auto at = lower.find("sqlstate "); at != std::string::npos) {
    std::size_t end = at + 9;
    while (end < error_text.size() && ascii_alnum(error_text[end])) ++end;
    if (end > at + 9) return std::string(error_text.substr(at + 9, end - at - 9));
  }
  for (std::size_t i = 0; i < error_text.size();) {
    if (!ascii_digit(error_text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < error_text.size() && ascii_digit(error_text[end])) ++end;
    if (end - i == 4 || end - i == 5) return std::string(error_text.substr(i, end - i));
    i = end;
  }
  return std::nullopt;
}

sc::ApplyFailure build_apply_failure(std::string_view dialect, const sc::DdlStatement& statement,
                                     const std::optional<std::string>& driver_code, const std::string& error_text) {
  // A missing code is classified as an empty one, while the record keeps it absent. The rollback
  // flag and undo errors are starting values that the engine fills in later.
  const sc::DdlFailureClass c = sc::classify_ddl_failure(dialect, driver_code.value_or(""), error_text);
  return {.failed_seq = statement.seq,
          .object = statement.object,
          .sql = statement.sql,
          .driver_code = driver_code,
          .raw_message = error_text,
          .diagnostic_code = c.code,
          .friendly_message = c.message,
          .rolled_back = false,
          .undo_errors = {}};
}

// Reversed because a later statement may depend on an earlier one. Those without undo text drop
// out: of 1, 2 and 3, where 2 has none, 3 and 1 remain.
std::vector<sc::DdlStatement> build_undo_statements(const std::vector<sc::DdlStatement>& applied) {
  std::vector<sc::DdlStatement> out;
  for (auto it = applied.rbegin(); it != applied.rend(); ++it)
    if (it->undo_sql) out.push_back({.seq = it->seq, .kind = "undo_" + it->kind, .object = it->object, .sql = *it->undo_sql, .undo_sql = std::nullopt});
  return out;
}

std::vector<std::string> check_created_tables(const sc::DdlPlan& plan, const Expected<sc::Schema>& live) {
  // A schema that cannot be read becomes a line of the result, not an error: the plan has already
  // been applied.
  if (!live) return {"Round-trip doğrulaması yapılamadı: " + live.error()};
  std::unordered_set<std::string> names;
  for (const auto& t : live->tables) names.insert(text::ascii_lower(t.name));
  std::vector<std::string> out;
  // Walks the plan, not the working list, so a table whose creation was skipped over a conflict is
  // looked for too.
  for (const auto& s : plan.statements) {
    if (s.kind != "create_table") continue;
    // The plan quotes its objects; the catalogue does not.
    const std::string name = text::ascii_lower(after_last_dot(sc::rejoin_dotted_name(s.object)));
    if (!names.contains(name)) out.push_back("Doğrulama: oluşturulan tablo katalogda görünmüyor: " + s.object);
  }
  return out;
}

std::string batch_sql_text(const std::vector<sc::DdlStatement>& statements) {
  std::string joined;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (i) joined += ";\n";
    joined += statements[i].sql;
  }
  std::size_t chars = 0;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    // Continuation bytes are not counted, so the cut falls on the first byte of a character and
    // splits none. A text of exactly 2000 characters is returned whole; the 2001st triggers the
    // cut.
    if (text::is_utf8_continuation(joined[i])) continue;
    if (chars++ == kBatchSqlChars) return joined.substr(0, i);
  }
  return joined;
}

}  // namespace dv::schema_apply
