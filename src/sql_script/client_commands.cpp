#include "sql_script/client_commands.h"

#include <array>
#include <cctype>
#include <utility>

#include "core/text/ascii.h"

namespace dv::sql_script {

namespace {

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first word of S and what follows it, blanks around it left out.
std::pair<std::string_view, std::string_view> split_word(std::string_view s) {
  s = trimmed(s);
  std::size_t end = 0;
  while (end < s.size() && !blank(s[end])) ++end;
  return {s.substr(0, end), trimmed(s.substr(end))};
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = text::ascii_upper(c);
  return out;
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (text::ascii_iequals(word, n)) return true;
  }
  return false;
}

// WORD is NAME or its start, at least LEAST characters of it.
bool abbreviates(std::string_view word, std::string_view name, std::size_t least) {
  return word.size() >= least && word.size() <= name.size() && text::ascii_iequals(word, name.substr(0, word.size()));
}

// psql's reading of a boolean: a start of true, false, yes or no, on, off
// (two letters at least), 1 or 0.
std::optional<bool> psql_bool(std::string_view v) {
  if (v.empty()) return std::nullopt;
  if (abbreviates(v, "true", 1)) return true;
  if (abbreviates(v, "false", 1)) return false;
  if (abbreviates(v, "yes", 1)) return true;
  if (abbreviates(v, "no", 1)) return false;
  if (abbreviates(v, "on", 2)) return true;
  if (abbreviates(v, "off", 2)) return false;
  if (v == "1") return true;
  if (v == "0") return false;
  return std::nullopt;
}

// One argument of a psql backslash command, taken from the front of REST:
// up to a blank outside quotes, 'single quotes' read with their escapes
// ('' and \n and the like), "double quotes" kept, or (IDENTIFIER, as
// \connect reads its names) removed with "" standing for one. nullopt for
// what psql would work out and the tab cannot (a variable, a backquote) or
// a quote left open.
std::optional<std::string> psql_argument(std::string_view& rest, bool identifier) {
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  std::string out;
  std::size_t i = 0;
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  while (i < rest.size() && !blank(rest[i])) {
    const char c = rest[i];
    if (c == '`' || (c == ':' && i + 1 < rest.size() && (word_char(rest[i + 1]) || rest[i + 1] == '\'' ||
                                                         rest[i + 1] == '"'))) {
      return std::nullopt;
    }
    if (c == '"') {
      if (!identifier) out += '"';
      std::size_t j = i + 1;
      for (;;) {
        if (j >= rest.size()) return std::nullopt;
        if (rest[j] == '"') {
          if (j + 1 >= rest.size() || rest[j + 1] != '"') break;
          out += identifier ? "\"" : "\"\"";
          j += 2;
          continue;
        }
        out += rest[j++];
      }
      if (!identifier) out += '"';
      i = j + 1;
      continue;
    }
    if (c == '\'') {
      std::size_t j = i + 1;
      for (;;) {
        if (j >= rest.size()) return std::nullopt;
        const char q = rest[j];
        if (q == '\'') {
          if (j + 1 < rest.size() && rest[j + 1] == '\'') {
            out += '\'';
            j += 2;
            continue;
          }
          break;
        }
        if (q != '\\' || j + 1 >= rest.size()) {
          out += q;
          ++j;
          continue;
        }
        const char e = rest[++j];
        static constexpr std::string_view from = "ntbrf", to = "\n\t\b\r\f";
        if (const auto at = from.find(e); at != std::string_view::npos) {
          out += to[at];
          ++j;
        } else if (e == 'x' && j + 1 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[j + 1]))) {
          int v = 0;
          for (int n = 0; n < 2 && j + 1 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[j + 1])); ++n) {
            const char h = rest[++j];
            v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          out += static_cast<char>(v);
          ++j;
        } else if (octal(e)) {
          int v = 0;
          for (int n = 0; n < 3 && j < rest.size() && octal(rest[j]); ++n) v = v * 8 + (rest[j++] - '0');
          out += static_cast<char>(v);
        } else {
          out += e;
          ++j;
        }
      }
      i = j + 1;
      continue;
    }
    out += c;
    ++i;
  }
  rest.remove_prefix(i);
  return out;
}

CommandOutcome failure(std::string message) { return {CommandAction::failed, std::move(message)}; }

// isql's SET options (the client's own), by the shortest form it takes.
constexpr std::array<std::pair<std::string_view, std::size_t>, 21> kIsqlSet = {{
    {"AUTODDL", 4},       {"BAIL", 4},          {"BLOBDISPLAY", 4},      {"COUNT", 5},    {"ECHO", 4},
    {"EXPLAIN", 7},       {"HEADING", 7},       {"LIST", 4},             {"MAXROWS", 7},  {"NAMES", 5},
    {"PLAN", 4},          {"PLANONLY", 8},      {"ROWCOUNT", 8},         {"SQLDA_DISPLAY", 5},
    {"STATS", 4},         {"TERM", 4},          {"WARNINGS", 4},         {"WNG", 3},      {"WIDTH", 5},
    {"KEEP_TRAN_PARAMS", 9}, {"PER_TABLE_STATS", 7},
}};

}  // namespace

std::string_view client_name(ScriptDialect dialect) {
  switch (dialect) {
    case ScriptDialect::mysql: return "mariadb";
    case ScriptDialect::postgres: return "psql";
    case ScriptDialect::sqlite: return "sqlite3";
    case ScriptDialect::firebird: return "isql";
    case ScriptDialect::mssql: return "sqlcmd";
  }
  return "";
}

std::optional<std::string> mysql_delimiter_of(std::string_view command) {
  // The client's get_arg: past the command's name, one argument up to a
  // space (or its closing quote); a short command keeps the old backslash
  // rules, a long one SQL's.
  std::size_t i = 0;
  while (i < command.size() && blank(command[i])) ++i;
  const bool short_form = i < command.size() && command[i] == '\\';
  if (short_form) {
    i += 2;
  } else {
    while (i < command.size() && !blank(command[i])) ++i;
  }
  while (i < command.size() && blank(command[i])) ++i;
  char quote = 0;
  if (i < command.size() && (command[i] == '\'' || command[i] == '"' || command[i] == '`')) quote = command[i++];
  std::string out;
  bool closed = quote == 0;
  for (; i < command.size(); ++i) {
    const char c = command[i];
    const bool more = i + 1 < command.size();
    if (short_form ? (c == '\\' && more) : ((c == '\\' && more && quote != '`') || (quote && c == quote && more && command[i + 1] == quote))) {
      out += command[++i];
    } else if (c == (quote ? quote : ' ') || (!quote && blank(c))) {
      closed = true;
      break;
    } else {
      out += c;
    }
  }
  if (!closed || out.empty() || out.find('\\') != std::string::npos) return std::nullopt;
  return out;
}

bool isql_command(std::string_view statement) {
  const auto [word, rest] = split_word(statement);
  if (one_of(word, {"SHOW", "HELP", "?", "SHELL", "EDIT", "EXIT", "QUIT", "BLOBDUMP", "BLOBVIEW", "ADD", "COPY",
                    "CONNECT", "OUTPUT", "OUT"}) ||
      abbreviates(word, "INPUT", 2)) {
    return true;
  }
  // isql makes the new database itself and moves there: the tab's connection
  // has no such statement to send.
  if (text::ascii_iequals(word, "CREATE")) {
    const std::string_view what = split_word(rest).first;
    return text::ascii_iequals(what, "DATABASE") || text::ascii_iequals(what, "SCHEMA");
  }
  if (!text::ascii_iequals(word, "SET")) return false;
  const auto [option, value] = split_word(rest);
  if (text::ascii_iequals(option, "SQL")) return text::ascii_iequals(split_word(value).first, "DIALECT");
  // SET TERM with nothing after it is no terminator: it goes to the server.
  if (text::ascii_iequals(option, "TERM")) return !value.empty();
  // SET TIME ZONE and SET STATISTICS INDEX are the server's.
  if (text::ascii_iequals(option, "TIME")) return !text::ascii_iequals(split_word(value).first, "ZONE");
  if (abbreviates(option, "STATISTICS", 4)) return !text::ascii_iequals(split_word(value).first, "INDEX");
  for (const auto& [name, least] : kIsqlSet) {
    if (abbreviates(option, name, least)) return true;
  }
  return false;
}

bool ClientCommands::running() const {
  for (char b : branches_) {
    if (b != 't' && b != 'T') return false;
  }
  return true;
}

bool ClientCommands::conditional(std::string_view command) const {
  if (dialect_ != ScriptDialect::postgres) return false;
  const std::string_view word = split_word(command).first;
  return one_of(word, {"\\if", "\\elif", "\\else", "\\endif"});
}

CommandOutcome ClientCommands::refuse(std::string_view command) const {
  const auto [word, rest] = split_word(command);
  std::string name(word);
  if (dialect_ == ScriptDialect::firebird) {
    // isql reads its commands in any case; the refusal names them one way,
    // with the option or object they take: SET NAMES, SET SQL DIALECT,
    // CREATE DATABASE.
    name = upper(word);
    const auto [option, value] = split_word(rest);
    if (text::ascii_iequals(word, "SET") || text::ascii_iequals(word, "CREATE")) name += " " + upper(option);
    if (text::ascii_iequals(word, "SET") && text::ascii_iequals(option, "SQL")) name += " " + upper(split_word(value).first);
  }
  std::string what = "`" + name + "` " + std::string(client_name(dialect_));
  if (dialect_ == ScriptDialect::postgres && word.starts_with(':')) {
    return {CommandAction::refused, what + " istemcisinin bir değişkenidir; sorgu sekmesi bunu çalıştırmaz."};
  }
  return {CommandAction::refused, what + " istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz."};
}

CommandOutcome ClientCommands::take(std::string_view command, bool inside_statement) {
  if (inside_statement) {
    CommandOutcome o = refuse(command);
    o.no_resume = conditional(command);
    return o;
  }
  switch (dialect_) {
    case ScriptDialect::mysql: return take_mysql(command);
    case ScriptDialect::postgres: return take_psql(command);
    case ScriptDialect::sqlite: return take_sqlite(command);
    case ScriptDialect::firebird: return take_isql(command);
    case ScriptDialect::mssql: return take_sqlcmd(command);
  }
  return refuse(command);
}

CommandOutcome ClientCommands::take_mysql(std::string_view command) {
  const std::string_view word = split_word(command).first;
  const std::string_view name = word.starts_with('\\') ? word.substr(0, 2) : word;
  if (one_of(name, {"delimiter", "\\d"})) {
    if (mysql_delimiter_of(command)) return {};
    const std::string_view argument = split_word(command.substr(command.find(name) + name.size())).first;
    if (argument.find('\\') != std::string_view::npos) return failure("DELIMITER ters eğik çizgi içeremez.");
    return failure("DELIMITER bir ayraç ister: DELIMITER // gibi.");
  }
  if (one_of(name, {"quit", "exit", "\\q"})) return {CommandAction::ends_script};
  // With no statement in progress these change nothing; sandbox bars only
  // commands the tab never runs.
  if (one_of(name, {"go", "ego", "clear", "sandbox"})) return {};
  static constexpr std::string_view known = "?cdeGghnPpqRrsTtuWw#.!C-";
  if (name.size() == 2 && name[0] == '\\' && known.find(name[1]) == std::string_view::npos) {
    return failure("`" + std::string(name) + "` mariadb istemcisinin bilmediği bir komuttur.");
  }
  return refuse(std::string(name));
}

CommandOutcome ClientCommands::take_psql(std::string_view command) {
  const auto [word, argument] = split_word(command);
  if (one_of(word, {"\\q", "\\quit"})) return {CommandAction::ends_script};
  if (conditional(word)) return take_conditional(word, argument);
  if (one_of(word, {"\\c", "\\connect"})) return take_connect(command, argument);
  if (text::ascii_iequals(word, "\\set")) {
    // The tab always stops at the first failure, as psql does with it on.
    const auto [variable, value] = split_word(argument);
    if (variable == "ON_ERROR_STOP" && psql_bool(value).value_or(false)) return {};
  }
  // pg_dump's guard against a server's text holding psql commands: the tab
  // runs none of them in any case.
  if (one_of(word, {"\\restrict", "\\unrestrict"}) && !argument.empty()) return {};
  return refuse(command);
}

CommandOutcome ClientCommands::take_conditional(std::string_view word, std::string_view argument) {
  const std::string name(word);
  auto evaluate = [&](char& into) -> std::optional<CommandOutcome> {
    std::string_view value = split_word(argument).first;
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    const auto b = value.find_first_of(":`'\"") == std::string_view::npos ? psql_bool(value) : std::nullopt;
    if (!b) {
      return CommandOutcome{CommandAction::refused,
                            "`" + name + " " + std::string(split_word(argument).first) +
                                "` psql istemcisinin bir komutudur; sorgu sekmesi yalnızca true ya da false gibi bir "
                                "değeri değerlendirir, bunu çalıştırmaz.",
                            true};
    }
    into = *b ? 't' : 'f';
    return std::nullopt;
  };
  if (name == "\\if") {
    char b = 'i';
    if (running()) {
      if (auto refused = evaluate(b)) return *refused;
    }
    branches_ += b;
    return {};
  }
  if (branches_.empty()) return {CommandAction::failed, "`" + name + "` için açık bir `\\if` yok.", true};
  char& top = branches_.back();
  if (name == "\\endif") {
    branches_.pop_back();
    return {};
  }
  if (top == 'T' || top == 'F' || top == 'I') {
    return {CommandAction::failed, "`" + name + "` bir `\\else` ardından gelemez.", true};
  }
  if (name == "\\else") {
    top = top == 'f' ? 'T' : 'I';
    return {};
  }
  // \elif
  if (top == 't') {
    top = 'i';
  } else if (top == 'f') {
    char b = 'f';
    if (auto refused = evaluate(b)) return *refused;
    top = b;
  }
  return {};
}

CommandOutcome ClientCommands::take_connect(std::string_view command, std::string_view arguments) const {
  // Another database as the same user on the same server: "\c db", "-"
  // standing for what stays. A user, a host, a port or a conninfo of its
  // own would be another connection than the tab's.
  std::optional<std::string> name = psql_argument(arguments, true);
  if (!name) return refuse(command);
  while (!trimmed(arguments).empty()) {
    if (psql_argument(arguments, true) != "-") return refuse(command);
  }
  if (*name == "-") return {};
  if (name->empty() || name->starts_with('-') || name->find('=') != std::string::npos ||
      name->starts_with("postgres://") || name->starts_with("postgresql://")) {
    return refuse(command);
  }
  CommandOutcome o{CommandAction::connect};
  o.database = std::move(*name);
  return o;
}

CommandOutcome ClientCommands::take_sqlite(std::string_view command) {
  const auto [word, argument] = split_word(command);
  const std::string_view name = word.substr(1);
  if (abbreviates(name, "quit", 1) || abbreviates(name, "exit", 2)) return {CommandAction::ends_script};
  // The tab always stops at the first failure.
  if (text::ascii_iequals(name, "bail") && text::ascii_iequals(argument, "on")) return {};
  return refuse(command);
}

CommandOutcome ClientCommands::take_isql(std::string_view command) {
  const auto [word, rest] = split_word(command);
  if (one_of(word, {"EXIT", "QUIT"}) && rest.empty()) return {CommandAction::ends_script};
  if (!text::ascii_iequals(word, "SET")) return refuse(command);
  const auto [option, value] = split_word(rest);
  if (text::ascii_iequals(option, "TERM")) return {};
  if (text::ascii_iequals(option, "SQL")) {
    // Integer division tells dialect 3 from 1.
    const std::string_view n = split_word(value).second;
    if (n == "3" || n == "1") {
      CommandOutcome o{CommandAction::check, refuse(command).message};
      o.probe = "SELECT CASE WHEN 1/2 = 0 THEN 3 ELSE 1 END FROM RDB$DATABASE";
      o.expected = std::string(n);
      return o;
    }
  }
  if (text::ascii_iequals(option, "NAMES") && !value.empty()) {
    CommandOutcome o{CommandAction::check, refuse(command).message};
    o.probe =
        "SELECT TRIM(c.RDB$CHARACTER_SET_NAME) FROM MON$ATTACHMENTS a JOIN RDB$CHARACTER_SETS c ON "
        "c.RDB$CHARACTER_SET_ID = a.MON$CHARACTER_SET_ID WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION";
    o.expected = upper(value);
    return o;
  }
  return refuse(command);
}

CommandOutcome ClientCommands::take_sqlcmd(std::string_view command) {
  const std::string_view word = split_word(command).first;
  if (one_of(word, {":quit", ":exit", "quit", "exit"}) && split_word(command).second.empty()) {
    return {CommandAction::ends_script};
  }
  return refuse(command);
}

}  // namespace dv::sql_script
