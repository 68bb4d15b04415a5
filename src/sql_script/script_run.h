// Runs the text of a query tab on the tab's own connection, statement by
// statement as the server's own client sends them, and answers what the
// page shows: counts, the last statements' results and the first failure.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/json/record.h"
#include "db/traits.h"
#include "profiles/engine_kind.h"
#include "sql_script/script_split.h"

namespace dv::sql_script {

enum class RunMode {
  script,     // every statement of the text, in order
  statement,  // only the statement holding the cursor
  selection,  // the text is a script of its own (the editor's selection)
};

constexpr auto json_enum(dv::json::Tag<RunMode>) {
  return dv::json::enumeration<RunMode>(
      "RunMode",
      {{"script", RunMode::script}, {"statement", RunMode::statement}, {"selection", RunMode::selection}});
}

struct ScriptRunRequest {
  std::string text;
  RunMode mode = RunMode::script;
  std::size_t cursor = 0;    // byte offset, for RunMode::statement
  std::size_t max_rows = 0;  // rows kept of each result; 0: all
  std::size_t offset = 0;    // where a continued run starts
  // The state an earlier reply's "resume" gave with its "offset": the run goes
  // on at offset as the text was cut there (its terminator, psql's \if
  // branches, the string rules then the session's). Empty: cut anew from
  // the start, the statements before offset passed over.
  std::string resume;
};

// The statement that failed: its place in the text and the server's words.
struct ScriptFailure {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string error;
};

struct ScriptProgress {
  std::size_t ran = 0;  // statements that succeeded so far
  const ScriptFailure* failed = nullptr;  // once one failed: the run ends there
  std::size_t at = 0;  // where the run is in the text
};

// The first rows of a statement's result, while the statement still runs.
struct ScriptFirstRows {
  std::size_t from = 0;  // the statement's place in the text
  std::size_t to = 0;
  std::string_view head;
  std::string_view result;  // the result's text of those rows, as in the reply
};

// At most this many statements' results are kept in the reply.
inline constexpr std::size_t kKeptResults = 20;
// A result's first rows are told once this many are in (or 256 KiB of them).
inline constexpr std::size_t kFirstRows = 1000;

// Runs REQUEST on C and answers the reply's JSON text. psql's \connect to
// another database ends the run there: the reply's "connect" names it, and
// the rest goes on from "offset" (with "resume") on the tab moved there. STOP, set from
// another thread, ends the run before the next statement (the connection's
// cancel ends the running one). PROGRESS is called at most every 200 ms, and
// so is FIRST_ROWS (none: not told), for a result past its first rows.
std::string run_script(dv::db::LeasedConnection& c, ScriptDialect dialect, const ScriptRunRequest& request,
                       const std::atomic<bool>& stop, const std::function<void(const ScriptProgress&)>& progress,
                       const std::function<void(const ScriptFirstRows&)>& first_rows = {});

}  // namespace dv::sql_script
