// The commands of each server's own client that a script may hold (the
// MySQL family's delimiter and \d, psql's backslash commands and its
// variables, sqlite3's dot commands, isql's SET TERM and the like): what a
// query tab does with each. It does as the client does only what concerns
// the tab's own connection and the cutting of the text; every other one
// stops the script with a text naming it, never skipped and never sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sql_script/script_split.h"

namespace dv::sql_script {

enum class CommandAction {
  done,         // the client's work is done (the splitter took it, or it matches the tab)
  ends_script,  // quit, \q, .exit
  refused,      // the tab does not run it: the script stops here
  failed,       // the client itself would report an error (a bare DELIMITER)
  check,        // done when PROBE answers EXPECTED on the tab's connection, refused otherwise
  connect,      // psql's \connect to DATABASE of the same server: the rest runs there
};

struct CommandOutcome {
  CommandOutcome() = default;
  CommandOutcome(CommandAction a, std::string text = {}, bool no_rest = false)
      : action(a), message(std::move(text)), no_resume(no_rest) {}

  CommandAction action = CommandAction::done;
  std::string message;  // for refused and failed (and check, when it does not match)
  // The rest of the script hangs on what the tab could not do (a refused
  // \if): "Devam et" is not offered.
  bool no_resume = false;
  std::string probe;
  std::string expected;
  std::string database;
};

// The client of each dialect, as its commands' texts name it.
std::string_view client_name(ScriptDialect dialect);

// The terminator a MySQL-family DELIMITER or \d command sets, read as the
// client reads it (a quoted argument loses its quotes); nullopt when it has
// none or one the client refuses (with a backslash).
std::optional<std::string> mysql_delimiter_of(std::string_view command);

// Whether an isql statement is one of isql's own commands (SET TERM, SET
// NAMES, INPUT, SHOW, ...), not SQL for the server.
bool isql_command(std::string_view statement);

// Takes a script's client commands in order; psql's \if branches are kept
// here, so one instance walks one script (its state carries over a resume).
class ClientCommands {
 public:
  explicit ClientCommands(ScriptDialect dialect) : dialect_(dialect) {}
  // INSIDE_STATEMENT: met inside a statement in progress, which the tab
  // refuses whatever the command.
  CommandOutcome take(std::string_view command, bool inside_statement = false);
  // Whether what stands here runs: false inside a psql \if branch not taken.
  bool running() const;
  // Whether COMMAND is psql's \if, \elif, \else or \endif, which count even
  // where nothing else runs.
  bool conditional(std::string_view command) const;
  // The open \if branches, one letter each, to resume with.
  const std::string& state() const { return branches_; }
  void restore(std::string branches) { branches_ = std::move(branches); }

 private:
  CommandOutcome take_mysql(std::string_view command);
  CommandOutcome take_psql(std::string_view command);
  CommandOutcome take_conditional(std::string_view word, std::string_view argument);
  CommandOutcome take_connect(std::string_view command, std::string_view arguments) const;
  CommandOutcome take_sqlite(std::string_view command);
  CommandOutcome take_isql(std::string_view command);
  CommandOutcome take_sqlcmd(std::string_view command);
  CommandOutcome refuse(std::string_view command) const;

  ScriptDialect dialect_;
  // psql's open \if levels, innermost last: 't' running, 'f' not yet taken,
  // 'i' done or under one not running; upper case once past \else.
  std::string branches_;
};

}  // namespace dv::sql_script
