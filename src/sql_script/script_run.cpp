#include "sql_script/script_run.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string_view>

#include "core/json/dump.h"
#include "core/text/ascii.h"
#include "core/text/sql_blanks.h"
#include "core/text/utf8.h"
#include "db/cell_text.h"
#include "db/records_json.h"
#include "db/result_text_writer.h"
#include "sql_script/client_commands.h"

namespace dv::sql_script {

namespace {

using Clock = std::chrono::steady_clock;
using dv::profiles::EngineKind;

constexpr std::size_t kHeadChars = 40;
constexpr auto kProgressEvery = std::chrono::milliseconds(200);
constexpr std::size_t kFirstBytes = 256u << 10;

std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The statement's first words on one line, its leading comments left out
// (a statement that is a comment, as MySQL's executable ones, keeps it).
std::string head_of(std::string_view sql) {
  std::size_t at = dv::text::skip_sql_blanks(sql, 0);
  if (at >= sql.size()) at = 0;
  std::string out;
  std::size_t chars = 0;
  bool blank = false;
  for (std::size_t i = at; i < sql.size(); ++i) {
    const char ch = sql[i];
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
      blank = !out.empty();
      continue;
    }
    const bool lead = !dv::text::is_utf8_continuation(ch);
    if (lead && chars + (blank ? 1 : 0) >= kHeadChars) break;
    if (blank) {
      out += ' ';
      ++chars;
      blank = false;
    }
    out += ch;
    if (lead) ++chars;
  }
  return dv::text::to_valid_utf8(out);
}

struct Outcome {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string head;
  std::uint64_t ms = 0;
  std::optional<std::string> result;  // its text
  std::string error;
};

std::string json_text(std::string_view s) { return dv::json::dump_lenient(dv::json::Json(std::string(s))); }

// "Devam et"'s state: the terminator in force, a line feed, psql's open
// \if branches.
std::string resume_text(std::string_view terminator, std::string_view branches) {
  return std::string(terminator) + '\n' + std::string(branches);
}

std::optional<std::pair<std::string, std::string>> parse_resume(std::string_view text) {
  const std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(text.substr(0, nl)), std::string(text.substr(nl + 1))};
}

// A psql command that sends (or drops) the statement before it.
bool ends_statement(ScriptDialect dialect, std::string_view command) {
  if (dialect != ScriptDialect::postgres) return false;
  return command.starts_with("\\g") || command.starts_with("\\r") || command.starts_with("\\crosstabview") ||
         command.starts_with("\\watch");
}

// A client command done only when the tab's connection already is as it
// asks (isql's SET NAMES, SET SQL DIALECT).
CommandOutcome checked(dv::db::LeasedConnection& c, CommandOutcome o) {
  auto r = c.run_query(o.probe);
  if (r && r->rows.size() == 1 && r->rows[0].size() == 1) {
    std::string value = dv::db::cell_to_text(r->rows[0][0]).value_or("");
    for (char& ch : value) ch = dv::text::ascii_upper(ch);
    if (value == o.expected) return {};
  }
  o.action = CommandAction::refused;
  return o;
}

}  // namespace

std::string run_script(dv::db::LeasedConnection& c, ScriptDialect dialect, const ScriptRunRequest& request,
                       const std::atomic<bool>& stop, const std::function<void(const ScriptProgress&)>& progress,
                       const std::function<void(const ScriptFirstRows&)>& first_rows) {
  const std::string_view text = request.text;
  std::deque<Outcome> kept;
  std::size_t ran = 0;
  bool truncated = false;
  bool stopped = false;
  std::optional<Outcome> failed;
  std::optional<std::size_t> next;
  std::optional<std::string> resume;
  std::optional<std::string> connect;
  auto last_progress = Clock::now();
  std::optional<Clock::time_point> last_told;
  const std::size_t first_count =
      request.max_rows > 0 ? std::min<std::size_t>(kFirstRows, request.max_rows) : kFirstRows;

  // One statement; false ends the run.
  auto run_one = [&](const ScriptStatement& st) {
    Outcome o;
    o.from = st.from;
    o.to = st.to;
    o.head = head_of(st.sql);
    const auto start = Clock::now();
    bool cut = false;
    std::string result;
    dv::db::StreamedRows rows(result);
    if (first_rows) {
      // Told at most as often as progress: a script of many large results
      // would otherwise send each one's first rows.
      rows.watch_first(first_count, kFirstBytes, [&](std::string_view so_far, std::uint64_t n) {
        const auto now = Clock::now();
        if (last_told && now - *last_told < kProgressEvery) return false;
        last_told = now;
        std::string closed(so_far);
        dv::db::write_query_result_tail(closed, n, ms_since(start));
        first_rows(ScriptFirstRows{st.from, st.to, o.head, closed});
        return true;
      });
    }
    auto r = dv::db::run_query_text(c, st.sql, text.substr(st.data_from, st.data_to - st.data_from), request.max_rows,
                                    cut, rows);
    o.ms = ms_since(start);
    const bool ok = r.has_value();
    if (ok) {
      rows.finish_as(*r, o.ms);
      o.result = std::move(result);
      truncated = truncated || cut;
      ++ran;
    } else {
      o.error = r.error().message();
    }
    if (kept.size() == kKeptResults) kept.pop_front();
    kept.push_back(std::move(o));
    return ok;
  };
  std::optional<ScriptFailure> told_failure;
  auto report = [&](bool now_failed, std::size_t at) {
    const auto t = Clock::now();
    if (!progress || t - last_progress < kProgressEvery) return;
    last_progress = t;
    if (now_failed && failed) told_failure = ScriptFailure{failed->from, failed->to, failed->error};
    progress(ScriptProgress{ran, now_failed && failed ? &*told_failure : nullptr, at});
  };

  // A client command the tab does not run (or whose client would fail):
  // the script's failure, at the command.
  auto refuse = [&](const ScriptStatement& st, std::string why) {
    Outcome refused;
    refused.from = st.from;
    refused.to = st.to;
    refused.head = head_of(st.sql);
    refused.error = std::move(why);
    if (kept.size() == kKeptResults) kept.pop_front();
    kept.push_back(std::move(refused));
    failed = kept.back();
  };

  if (request.mode == RunMode::statement) {
    auto st = statement_at(text, std::min(request.cursor, text.size()), dialect, c.backslash_escapes());
    if (st && st->client_command && !stop) {
      // Under the cursor alone, only its refusal has anything to show.
      ClientCommands commands(dialect);
      CommandOutcome o = commands.take(st->sql, st->inside_statement);
      if (o.action == CommandAction::check) o = checked(c, std::move(o));
      if (o.action == CommandAction::refused || o.action == CommandAction::failed) refuse(*st, std::move(o.message));
    } else if (st && !stop) {
      if (!run_one(*st)) {
        if (stop) stopped = true;
        else failed = kept.back();
      }
    }
  } else {
    ScriptSplitter split(text, dialect, c.backslash_escapes());
    ClientCommands commands(dialect);
    const std::size_t offset = std::min(request.offset, text.size());
    const auto resumed = parse_resume(request.resume);
    if (resumed) {
      split.resume_at(offset, resumed->first);
      commands.restore(resumed->second);
    }
    // The rest after the piece just taken, if any is left of it, and the
    // splitter's state there for "Devam et".
    auto rest_after = [&] {
      const std::size_t after = split.position();
      const std::string state = resume_text(split.terminator(), commands.state());
      if (split.next()) {
        next = after;
        resume = state;
      }
      return after;
    };
    for (;;) {
      auto st = split.next();
      if (!st) break;
      if (!resumed && st->from < offset) {
        // Ran before "Devam et"; its DELIMITER and \if still count.
        if (st->client_command && commands.conditional(st->sql)) (void)commands.take(st->sql);
        continue;
      }
      // psql reads a branch it does not take without running any of it.
      if (!commands.running() && !(st->client_command && !st->inside_statement && commands.conditional(st->sql)))
        continue;
      if (stop) {
        stopped = true;
        next = st->from;
        if (!st->client_command) resume = resume_text(split.terminator(), commands.state());
        break;
      }
      if (st->client_command) {
        CommandOutcome o = commands.take(st->sql, st->inside_statement);
        if (o.action == CommandAction::check) o = checked(c, std::move(o));
        if (o.action == CommandAction::ends_script) break;
        if (o.action == CommandAction::connect) {
          if (o.database == c.current_database()) continue;
          // The caller moves the tab there and goes on with the rest.
          connect = std::move(o.database);
          rest_after();
          break;
        }
        if (o.action == CommandAction::done) {
          report(false, split.position());
          continue;
        }
        refuse(*st, std::move(o.message));
        if (o.no_resume) break;
        // "Devam et" goes on after the statement the command stood in,
        // unless the command ended it (psql's \gset and kin).
        if (st->inside_statement && !ends_statement(dialect, st->sql)) split.skip_statement();
        report(true, rest_after());
        break;
      }
      const bool ok = run_one(*st);
      split.set_backslash_escapes(c.backslash_escapes());
      if (!ok || stop) {
        const std::size_t after = rest_after();
        if (stop) stopped = next.has_value() || !ok;
        else failed = kept.back();
        if (!ok) report(true, after);
        break;
      }
      report(false, split.position());
    }
  }

  // The reply around the results, then each kept result. The last one's
  // text (a large result's, mostly) becomes the reply itself, what comes
  // before it moved in front: the text is held once, not copied again.
  std::string head = "{\"ran\":" + std::to_string(ran) + ",\"failed\":";
  if (failed) {
    head += "{\"from\":" + std::to_string(failed->from) + ",\"to\":" + std::to_string(failed->to) +
            ",\"error\":" + json_text(failed->error) + "}";
  } else {
    head += "null";
  }
  head += ",\"stopped\":";
  head += stopped ? "true" : "false";
  head += ",\"offset\":" + (next ? std::to_string(*next) : std::string("null"));
  head += ",\"resume\":" + (next && resume ? json_text(*resume) : std::string("null"));
  head += ",\"connect\":" + (next && connect ? json_text(*connect) : std::string("null"));
  const auto tx = c.in_transaction();
  head += ",\"in_transaction\":";
  head += tx ? (*tx ? "true" : "false") : "null";
  const auto db = c.current_database();
  head += ",\"database\":" + (db ? json_text(*db) : std::string("null"));
  head += ",\"truncated\":";
  head += truncated ? "true" : "false";
  head += ",\"results\":[";
  auto open_result = [](std::string& out, const Outcome& o) {
    out += "{\"from\":" + std::to_string(o.from) + ",\"to\":" + std::to_string(o.to) +
           ",\"head\":" + json_text(o.head) + ",\"ms\":" + std::to_string(o.ms) + ",\"result\":";
  };
  auto close_result = [](std::string& out, const Outcome& o) { out += ",\"error\":" + json_text(o.error) + "}"; };
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Outcome& o = kept[i];
    if (i) head += ',';
    open_result(head, o);
    if (i + 1 == kept.size() && o.result) break;
    head += o.result ? *o.result : std::string_view("null");
    close_result(head, o);
  }
  std::string out;
  if (!kept.empty() && kept.back().result) {
    out = std::move(*kept.back().result);
    out.insert(0, head);
    close_result(out, kept.back());
  } else {
    out = std::move(head);
  }
  out += "]}";
  return out;
}

}  // namespace dv::sql_script
