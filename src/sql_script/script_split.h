// A script cut into statements as each server's own command-line client
// cuts it: the MySQL family's DELIMITER and backslash escapes, PostgreSQL's
// dollar quotes and nested comments, SQLite's trigger bodies, Firebird's
// SET TERM, SQL Server's GO.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/engine_kind.h"

namespace dv::sql_script {

enum class ScriptDialect { mysql, postgres, sqlite, firebird, mssql };

// How the engine's own client cuts a text of several statements.
constexpr ScriptDialect script_dialect_of(dv::profiles::EngineKind kind) {
  using dv::profiles::EngineKind;
  switch (kind) {
    case EngineKind::Mysql: return ScriptDialect::mysql;
    case EngineKind::Postgres: return ScriptDialect::postgres;
    case EngineKind::Sqlite: return ScriptDialect::sqlite;
    case EngineKind::Interbase: return ScriptDialect::firebird;
    case EngineKind::Mssql: return ScriptDialect::mssql;
  }
  return ScriptDialect::mysql;
}

// One piece of the script: [from, to) is where it lies in the text (byte
// offsets, the statement's own text from its first to its last token, the
// terminator and the comments around it left out); sql is what goes to the
// server (a MySQL routine's also holding the comment after its terminator,
// and the client's \u its USE). A client command (the MySQL family's DELIMITER, quit and exit,
// SET TERM, psql's backslash commands, each of a line's own, sqlite3's dot
// commands) is a piece too, with client_command set and sql holding the
// command's own text; the runner never sends it. SQL Server's GO is a
// terminator, as ";" is elsewhere: "GO 3" hands the batch out three times.
struct ScriptStatement {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string sql;
  bool client_command = false;
  // A client command met inside a statement in progress (psql's \echo, the
  // MySQL client's \p): the statement so far is dropped, the command refused.
  bool inside_statement = false;
  // The rows of a PostgreSQL COPY ... FROM STDIN: the lines after the
  // command's own up to the line "\." that ends them (or the text's end),
  // which psql sends as the COPY's input. Empty for every other piece.
  std::size_t data_from = 0;
  std::size_t data_to = 0;
};

// Walks one text from its start, one statement per next(). The text must
// outlive the splitter.
class ScriptSplitter {
 public:
  ScriptSplitter(std::string_view text, ScriptDialect dialect, bool backslash_escapes);
  // The next statement, or nullopt at the end. Pieces holding only blanks
  // and comments are skipped; a MySQL executable comment (/*! ... */,
  // /*M! ... */) is code, so a piece of one alone is a statement. An
  // unterminated string or comment runs to the end of the text.
  std::optional<ScriptStatement> next();
  // The session's string rules changed (a SET sql_mode, SET
  // standard_conforming_strings): the text after the last piece follows
  // them. With backslash escapes, a backslash inside '...' (and, in the
  // MySQL family, "...") escapes the next character.
  void set_backslash_escapes(bool on) { backslash_escapes_ = on; }
  // Where the rest begins: just after the last piece handed out.
  std::size_t position() const { return at_; }
  // Walks on to OFFSET (a position() an earlier walk over the same text
  // gave), taking the client commands on the way, so that the rest splits
  // with the terminator the text had there.
  void skip_to(std::size_t offset);
  // The terminator in force (DELIMITER, SET TERM), and a walk that goes on
  // at OFFSET with it, as an earlier walk left the text there.
  const std::string& terminator() const { return delimiter_; }
  // Passes over the rest of the statement in progress, to its terminator.
  void skip_statement();
  void resume_at(std::size_t offset, std::string terminator);

 private:
  struct Cut;
  Cut scan(std::size_t start) const;
  Cut scan_mysql(std::size_t start, std::size_t limit) const;
  Cut scan_postgres(std::size_t start) const;
  Cut scan_sqlite(std::size_t start) const;
  Cut scan_firebird(std::size_t start) const;
  Cut scan_mssql(std::size_t start) const;
  std::size_t skip_gap(std::size_t at) const;
  std::optional<ScriptStatement> client_command(std::size_t start);
  std::optional<ScriptStatement> mysql_command(std::size_t start);
  void keep_trailing_comment(ScriptStatement& s);
  // COPY's rows: from the line after the one the command ended on.
  void take_copy_rows(ScriptStatement& copy);

  std::string_view text_;
  ScriptDialect dialect_;
  bool backslash_escapes_;
  std::size_t at_ = 0;
  std::string delimiter_;  // MySQL's DELIMITER, Firebird's SET TERM
  // SQL Server's "GO n": the batch handed out again, and how many times more.
  ScriptStatement again_;
  std::size_t again_left_ = 0;
};

// The statement that holds offset AT, split as a whole-text run would (with
// the DELIMITER or SET TERM in force there); when AT lies after a
// statement's end (on its terminator, in the blanks and comments after it)
// that statement. nullopt when no statement begins at or before AT.
std::optional<ScriptStatement> statement_at(std::string_view text, std::size_t at, ScriptDialect dialect,
                                            bool backslash_escapes);

}  // namespace dv::sql_script
