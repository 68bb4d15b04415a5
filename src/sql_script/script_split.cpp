#include "sql_script/script_split.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "core/text/ascii.h"
#include "sql_script/client_commands.h"

namespace dv::sql_script {

namespace {

constexpr std::size_t npos = std::string_view::npos;

}  // namespace

// Where a scan stopped: END is just past the statement's last token, RESUME
// just past its terminator; AGAIN is how many times the piece goes out.
// COMMAND is where a client command stopped it (psql's backslash commands
// and variables, the MySQL client's \x), RESUME then being there too.
struct ScriptSplitter::Cut {
  std::size_t end = 0;
  std::size_t resume = 0;  // where the walk goes on (past a command, its end if that is further)
  std::size_t again = 1;
  std::size_t command = npos;
};

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_high(char c) { return static_cast<unsigned char>(c) >= 0x80; }
// A word's characters as the servers read them: letters, digits, "_", "$"
// and every byte of a multibyte character.
bool word_start(char c) { return is_alpha(c) || c == '_' || is_high(c); }
bool word_char(char c) { return word_start(c) || is_digit(c) || c == '$'; }

char at_or_nul(std::string_view t, std::size_t i) { return i < t.size() ? t[i] : '\0'; }

// Whether T holds WORD at I (any case) with no word character right after it.
bool word_at(std::string_view t, std::size_t i, std::string_view word) {
  if (i + word.size() > t.size() || !text::ascii_iequals(t.substr(i, word.size()), word)) return false;
  return i + word.size() == t.size() || !word_char(t[i + word.size()]);
}

// Just past the quote opened at I and closed by CLOSE; a doubled CLOSE stays
// inside, and with ESCAPES a backslash takes the next character along. An
// unclosed quote runs to the end.
std::size_t skip_quoted(std::string_view t, std::size_t i, char close, bool escapes) {
  std::size_t j = i + 1;
  while (j < t.size()) {
    const char c = t[j];
    if (c == '\\' && escapes) {
      j += 2;
    } else if (c == close) {
      if (j + 1 < t.size() && t[j + 1] == close) {
        j += 2;
      } else {
        return j + 1;
      }
    } else {
      ++j;
    }
  }
  return t.size();
}

// The end of the line I is on (its newline, or the text's end).
std::size_t line_end(std::string_view t, std::size_t i) {
  const std::size_t nl = t.find('\n', i);
  return nl == npos ? t.size() : nl;
}

// Just past the comment opened by "/*" at I; NESTED counts inner "/*".
std::size_t skip_block(std::string_view t, std::size_t i, bool nested) {
  if (!nested) {
    const std::size_t close = t.find("*/", i + 2);
    return close == npos ? t.size() : close + 2;
  }
  std::size_t depth = 1;
  std::size_t j = i + 2;
  while (j + 1 < t.size()) {
    if (t[j] == '/' && t[j + 1] == '*') {
      ++depth;
      j += 2;
    } else if (t[j] == '*' && t[j + 1] == '/') {
      j += 2;
      if (--depth == 0) return j;
    } else {
      ++j;
    }
  }
  return t.size();
}

// A MySQL "-- " comment: two dashes and then a blank, a control character or
// the end.
bool mysql_dash_comment(std::string_view t, std::size_t i) {
  return t[i] == '-' && at_or_nul(t, i + 1) == '-' &&
         (i + 2 == t.size() || static_cast<unsigned char>(t[i + 2]) <= ' ');
}

// A MySQL comment whose text the server runs: /*! ... */, /*M! ... */.
std::size_t executable_comment_opening(std::string_view t, std::size_t i) {
  if (t.compare(i, 3, "/*!") == 0) return 3;
  if (t.compare(i, 4, "/*M!") == 0) return 4;
  return 0;
}

// Whether only spaces and tabs stand between the line's start and I.
bool at_line_start(std::string_view t, std::size_t i) {
  while (i > 0 && is_space_or_tab(t[i - 1])) --i;
  return i == 0 || t[i - 1] == '\n';
}

// A PostgreSQL dollar quote's tag opening at I ("$$", "$name$"), empty when
// none opens there.
std::string_view dollar_tag(std::string_view t, std::size_t i) {
  std::size_t j = i + 1;
  if (j < t.size() && word_start(t[j])) {
    while (j < t.size() && (word_start(t[j]) || is_digit(t[j]))) ++j;
  }
  if (j < t.size() && t[j] == '$') return t.substr(i, j + 1 - i);
  return {};
}

// Where the psql backslash command at I ends: at the next backslash outside
// its quoted arguments, which starts another command on the same line
// ("\echo ... \quit"), or at the line's end LINE_END.
std::size_t psql_command_end(std::string_view t, std::size_t i, std::size_t line_end) {
  std::size_t j = i + 1;
  while (j < line_end) {
    const char c = t[j];
    if (c == '\\') return j;
    if (c == '\'' || c == '"' || c == '`') {
      j = std::min(skip_quoted(t, j, c, c == '\''), line_end);
    } else {
      ++j;
    }
  }
  return line_end;
}

// sqlite3_complete's automaton: its states and its tokens.
enum SqliteToken { tk_semi, tk_ws, tk_other, tk_explain, tk_create, tk_temp, tk_trigger, tk_end };
constexpr unsigned char sqlite_trans[8][8] = {
    /*              SEMI WS OTHER EXPLAIN CREATE TEMP TRIGGER END */
    /* 0 invalid */ {1, 0, 2, 3, 4, 2, 2, 2},
    /* 1 start   */ {1, 1, 2, 3, 4, 2, 2, 2},
    /* 2 normal  */ {1, 2, 2, 2, 2, 2, 2, 2},
    /* 3 explain */ {1, 3, 3, 2, 4, 2, 2, 2},
    /* 4 create  */ {1, 4, 2, 2, 2, 4, 5, 2},
    /* 5 trigger */ {6, 5, 5, 5, 5, 5, 5, 5},
    /* 6 semi    */ {6, 6, 5, 5, 5, 5, 5, 7},
    /* 7 end     */ {1, 7, 5, 5, 5, 5, 5, 5},
};

// Just past the line at I when it holds only "go" or "/" (any case, blanks
// around it).
std::optional<std::size_t> sqlite_terminator_line(std::string_view t, std::size_t i) {
  while (i < t.size() && is_space_or_tab(t[i])) ++i;
  if (t.compare(i, 1, "/") == 0) {
    ++i;
  } else if (i + 1 < t.size() && text::ascii_iequals(t.substr(i, 2), "go")) {
    i += 2;
  } else {
    return std::nullopt;
  }
  while (i < t.size() && (is_space_or_tab(t[i]) || t[i] == '\r')) ++i;
  if (i < t.size() && t[i] != '\n') return std::nullopt;
  return i < t.size() ? i + 1 : i;
}

SqliteToken sqlite_word(std::string_view w) {
  if (text::ascii_iequals(w, "create")) return tk_create;
  if (text::ascii_iequals(w, "trigger")) return tk_trigger;
  if (text::ascii_iequals(w, "temp") || text::ascii_iequals(w, "temporary")) return tk_temp;
  if (text::ascii_iequals(w, "end")) return tk_end;
  if (text::ascii_iequals(w, "explain")) return tk_explain;
  return tk_other;
}

// SQL Server's "GO" line at I (a line's start): the line's end past its
// newline and the count, or nullopt when the line is something else.
std::optional<std::pair<std::size_t, std::size_t>> go_line(std::string_view t, std::size_t i) {
  while (i < t.size() && is_space_or_tab(t[i])) ++i;
  if (!word_at(t, i, "go")) return std::nullopt;
  i += 2;
  while (i < t.size() && is_space_or_tab(t[i])) ++i;
  std::size_t count = 0;
  bool counted = false;
  while (i < t.size() && is_digit(t[i])) {
    const std::size_t digit = static_cast<std::size_t>(t[i] - '0');
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max() / 10 - 1;
    count = count > most ? std::numeric_limits<std::size_t>::max() : count * 10 + digit;
    counted = true;
    ++i;
  }
  while (i < t.size() && (is_space_or_tab(t[i]) || t[i] == '\r')) ++i;
  if (t.compare(i, 2, "--") == 0) i = line_end(t, i);
  if (i < t.size() && t[i] != '\n') return std::nullopt;
  return std::pair{i < t.size() ? i + 1 : i, counted && count > 0 ? count : std::size_t{1}};
}

// sqlcmd's own commands, each a line of its own: ":name ...", "!!", EXIT
// and QUIT.
bool sqlcmd_line(std::string_view t, std::size_t i) {
  return (t.compare(i, 1, ":") == 0 && word_start(at_or_nul(t, i + 1))) || t.compare(i, 2, "!!") == 0 ||
         word_at(t, i, "exit") || word_at(t, i, "quit");
}

// Whether a PostgreSQL statement is a COPY that reads its rows from the
// client: COPY ... FROM STDIN.
bool copies_from_stdin(std::string_view sql) {
  if (!word_at(sql, 0, "copy")) return false;
  for (std::size_t i = 4; i + 4 <= sql.size(); ++i) {
    if (word_char(sql[i - 1]) || !word_at(sql, i, "from")) continue;
    std::size_t j = i + 4;
    while (j < sql.size() && is_blank(sql[j])) ++j;
    if (word_at(sql, j, "stdin")) return true;
  }
  return false;
}

}  // namespace

ScriptSplitter::ScriptSplitter(std::string_view text, ScriptDialect dialect, bool backslash_escapes)
    : text_(text), dialect_(dialect), backslash_escapes_(backslash_escapes), delimiter_(";") {}

std::size_t ScriptSplitter::skip_gap(std::size_t at) const {
  const std::string_view t = text_;
  const bool mysql = dialect_ == ScriptDialect::mysql;
  const bool nested = dialect_ == ScriptDialect::postgres || dialect_ == ScriptDialect::mssql;
  while (at < t.size()) {
    const char c = t[at];
    if (is_blank(c)) {
      ++at;
    } else if (c == '#' && mysql) {
      at = line_end(t, at);
    } else if (t.compare(at, 2, "--") == 0) {
      // Between statements the MySQL client drops a "--" line with no blank
      // after the dashes too ("--- a note").
      at = line_end(t, at);
    } else if (t.compare(at, 2, "/*") == 0 && !(mysql && executable_comment_opening(t, at) != 0)) {
      at = skip_block(t, at, nested);
    } else {
      break;
    }
  }
  return at;
}

namespace {

// The MySQL client's named commands, taken where a line starts with no
// statement in progress; WITH_ARGUMENT: one that takes the rest of its line.
struct NamedCommand {
  std::string_view name;
  bool with_argument;
};
constexpr NamedCommand kMysqlNamed[] = {
    {"?", true},       {"charset", true}, {"clear", false},  {"connect", true},  {"delimiter", true},
    {"edit", false},   {"ego", false},    {"exit", false},   {"go", false},      {"help", true},
    {"nopager", false}, {"notee", false}, {"nowarning", false}, {"pager", true}, {"print", false},
    {"prompt", true},  {"quit", false},   {"rehash", false}, {"sandbox", false}, {"source", true},
    {"status", false}, {"system", true},  {"tee", true},     {"warnings", false},
};
// Its one-letter commands that take no argument.
constexpr std::string_view kMysqlBare = "cGgnpqstWwe#";

bool line_has_more(std::string_view t, std::size_t from, std::size_t end) {
  for (std::size_t i = from; i < end; ++i) {
    if (!is_blank(t[i])) return true;
  }
  return false;
}

}  // namespace

std::optional<ScriptStatement> ScriptSplitter::client_command(std::size_t start) {
  const std::string_view t = text_;
  std::size_t end = line_end(t, start);
  if (dialect_ == ScriptDialect::mysql) return mysql_command(start);
  if (dialect_ == ScriptDialect::postgres) {
    if (t[start] == ':') {
      // A variable: its name, quoted or not.
      std::size_t j = start + 1;
      const char quote = t[j] == '\'' || t[j] == '"' ? t[j++] : '\0';
      while (j < t.size() && word_char(t[j])) ++j;
      if (quote && j < t.size() && t[j] == quote) ++j;
      at_ = end = j;
    } else if (t[start] == '\\') {
      at_ = end = psql_command_end(t, start, end);
    } else {
      return std::nullopt;
    }
  } else if (dialect_ == ScriptDialect::sqlite) {
    if (t[start] != '.' || !(start == 0 || t[start - 1] == '\n')) return std::nullopt;
    at_ = end;
  } else if (dialect_ == ScriptDialect::mssql) {
    if (t.compare(start, 2, "$(") == 0) {
      const std::size_t close = t.find(')', start);
      end = close == npos || close > end ? end : close + 1;
    } else if (!at_line_start(t, start) || !sqlcmd_line(t, start)) {
      return std::nullopt;
    }
    at_ = end;
  } else {
    return std::nullopt;
  }
  while (end > start && is_blank(t[end - 1])) --end;
  return ScriptStatement{start, end, std::string(t.substr(start, end - start)), true};
}

std::optional<ScriptStatement> ScriptSplitter::mysql_command(std::size_t start) {
  const std::string_view t = text_;
  const std::size_t line = line_end(t, start);
  std::size_t end = line;
  bool delimiter_command = false;
  if (t[start] == '\\' && start + 1 < t.size()) {
    const char letter = t[start + 1];
    if (letter == 'g' || letter == 'G' || letter == 'c' || letter == 'N' || letter == '-') return std::nullopt;
    delimiter_command = letter == 'd';
    if (kMysqlBare.find(letter) != npos) {
      end = start + 2;
    } else if (!delimiter_command) {
      // Its argument runs to the terminator or the line's end.
      const std::size_t on_line = t.substr(start, line - start).find(delimiter_);
      if (on_line != npos) end = start + on_line;
    }
  } else {
    if (!at_line_start(t, start)) return std::nullopt;
    std::size_t j = start;
    while (j < line && !is_blank(t[j]) && t.compare(j, delimiter_.size(), delimiter_) != 0) ++j;
    const std::string_view word = t.substr(start, j - start);
    const NamedCommand* named = nullptr;
    for (const NamedCommand& c : kMysqlNamed) {
      if (text::ascii_iequals(word, c.name)) named = &c;
    }
    if (!named) return std::nullopt;
    delimiter_command = named->name == "delimiter";
    if (!delimiter_command) {
      // A terminator on the line ends the command there; a command that
      // takes nothing, given something, is a statement.
      const std::size_t on_line = t.substr(start, line - start).find(delimiter_);
      if (on_line != npos) end = start + on_line;
      if (!named->with_argument && line_has_more(t, j, end)) return std::nullopt;
    }
  }
  std::size_t resume = end;
  if (end < line && t.compare(end, delimiter_.size(), delimiter_) == 0) resume = end + delimiter_.size();
  while (end > start && is_blank(t[end - 1])) --end;
  ScriptStatement s{start, end, std::string(t.substr(start, end - start)), true};
  if (delimiter_command) {
    if (auto terminator = mysql_delimiter_of(s.sql)) {
      delimiter_ = std::move(*terminator);
      // The client drops \d's line up to the new terminator's first place
      // (the argument's own, unquoted).
      if (t[start] == '\\') {
        const std::size_t after = t.find(delimiter_, start + 2);
        if (after != npos && after < line) {
          resume = after + delimiter_.size();
          s.to = std::min(s.to, resume);
          s.sql = std::string(t.substr(start, s.to - start));
        }
      }
    }
  }
  at_ = resume;
  if (t.compare(start, 2, "\\u") == 0) {
    // \u is the client's USE.
    s.client_command = false;
    const std::size_t name = s.sql.find_first_not_of(" \t", 2);
    s.sql = "USE " + (name == std::string::npos ? std::string() : s.sql.substr(name));
  }
  return s;
}

std::optional<ScriptStatement> ScriptSplitter::next() {
  if (again_left_ > 0) {
    --again_left_;
    return again_;
  }
  while (true) {
    const std::size_t start = skip_gap(at_);
    if (start >= text_.size()) {
      at_ = text_.size();
      return std::nullopt;
    }
    if (auto command = client_command(start)) return command;
    const Cut cut = scan(start);
    at_ = cut.resume;
    if (cut.command != npos) {
      auto command = client_command(cut.command);
      if (!command) {
        at_ = cut.command + 1;  // not a command after all
        continue;
      }
      at_ = std::max(at_, cut.resume);
      if (cut.end <= start) return command;
      if (dialect_ == ScriptDialect::postgres && (command->sql == "\\g" || command->sql == "\\gx")) {
        // psql's \g sends the statement as ";" would.
        return ScriptStatement{start, cut.end, std::string(text_.substr(start, cut.end - start)), false};
      }
      command->inside_statement = true;
      return command;
    }
    if (cut.end <= start) continue;  // a bare terminator
    ScriptStatement s{start, cut.end, std::string(text_.substr(start, cut.end - start)), false};
    if (dialect_ == ScriptDialect::firebird && word_at(text_, start, "set")) {
      // SET TERM: what follows TERM, up to the old terminator, is the new one.
      std::size_t i = start + 3;
      while (i < cut.end && is_blank(text_[i])) ++i;
      if (i > start + 3 && word_at(text_, i, "term")) {
        i += 4;
        while (i < cut.end && is_blank(text_[i])) ++i;
        if (i < cut.end) delimiter_ = std::string(text_.substr(i, cut.end - i));
      }
    }
    if (dialect_ == ScriptDialect::firebird && isql_command(s.sql)) s.client_command = true;
    if (dialect_ == ScriptDialect::mysql) keep_trailing_comment(s);
    if (dialect_ == ScriptDialect::postgres && copies_from_stdin(s.sql)) take_copy_rows(s);
    if (cut.again > 1) {
      again_ = s;
      again_left_ = cut.again - 1;
    }
    return s;
  }
}

ScriptSplitter::Cut ScriptSplitter::scan(std::size_t start) const {
  switch (dialect_) {
    case ScriptDialect::mysql:
      // The client's USE at a line's start ends with its line, terminator or not.
      return scan_mysql(start, at_line_start(text_, start) && word_at(text_, start, "use") ? line_end(text_, start)
                                                                                             : text_.size());
    case ScriptDialect::postgres: return scan_postgres(start);
    case ScriptDialect::sqlite: return scan_sqlite(start);
    case ScriptDialect::firebird: return scan_firebird(start);
    case ScriptDialect::mssql: return scan_mssql(start);
  }
  return {};
}

void ScriptSplitter::skip_statement() {
  for (;;) {
    const Cut cut = scan(at_);
    at_ = cut.resume;
    if (cut.command == npos) return;
    if (!client_command(cut.command)) at_ = cut.command + 1;
    else at_ = std::max(at_, cut.resume);
  }
}

void ScriptSplitter::keep_trailing_comment(ScriptStatement& s) {
  // The client, keeping comments, sends a "#" or "-- " comment on the
  // terminator's line with the statement: a routine's body stores it.
  const std::string_view t = text_;
  const std::size_t d = delimiter_.size();
  if (!word_at(t, s.from, "create") || at_ < d || t.compare(at_ - d, d, delimiter_) != 0) return;
  std::size_t i = at_;
  while (i < t.size() && is_space_or_tab(t[i])) ++i;
  if (i >= t.size() || !(t[i] == '#' || mysql_dash_comment(t, i))) return;
  const std::size_t after = at_;
  std::size_t end = line_end(t, i);
  at_ = end;
  while (end > i && is_blank(t[end - 1])) --end;
  s.sql = std::string(t.substr(s.from, after - d - s.from)) + std::string(t.substr(after, end - after));
}

void ScriptSplitter::take_copy_rows(ScriptStatement& copy) {
  const std::string_view t = text_;
  std::size_t line = line_end(t, at_);
  if (line < t.size()) ++line;
  copy.data_from = line;
  copy.data_to = at_ = t.size();
  while (line < t.size()) {
    const std::size_t end = line_end(t, line);
    std::string_view l = t.substr(line, end - line);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l == "\\.") {
      copy.data_to = line;
      at_ = end < t.size() ? end + 1 : end;
      return;
    }
    line = end < t.size() ? end + 1 : end;
  }
}

void ScriptSplitter::resume_at(std::size_t offset, std::string terminator) {
  at_ = std::min(offset, text_.size());
  if (!terminator.empty()) delimiter_ = std::move(terminator);
  again_left_ = 0;
}

void ScriptSplitter::skip_to(std::size_t offset) {
  while (at_ < offset && next()) {
  }
  again_left_ = 0;
}

// The five scanners share one shape. Each starts at START, just past the
// blanks and comments skip_gap passed over, and moves I token by token:
// a quote, a comment or a dollar-quoted body is passed over whole, so I never
// rests inside one. LAST is just past the last token that is code (not a
// blank, not a comment), so a piece's END leaves out what trails it. A scan
// ends at a terminator that is code (RESUME just past it), at a client
// command (COMMAND and RESUME both where it begins), or at the text's end,
// where an unclosed quote or comment has run to. At every end: START <=
// END <= RESUME, and [START, END) begins and ends on code.

// The MySQL client's reading. Quotes: '...' and "..." take a backslash as
// an escape while the session's sql_mode allows it (set_backslash_escapes
// follows each statement), `...` never. Comments: "#" and "-- " to the
// line's end and /* */ unnested, none of them moving LAST. An executable
// comment is code: its opening counts as a token and the scan goes on
// inside it, so a terminator there ends the statement, as the client cuts
// it. A backslash outside quotes is one of the client's one-letter
// commands: \g and \G terminate, \c drops the statement (END back at
// START: an empty piece), \N and \- are text, any other letter is handed
// to the command reader. LIMIT is the line's end for USE at a line's start.
ScriptSplitter::Cut ScriptSplitter::scan_mysql(std::size_t start, std::size_t limit) const {
  const std::string_view t = text_;
  const std::string_view delimiter = delimiter_;
  const bool escapes = backslash_escapes_;
  std::size_t last = start;
  std::size_t i = start;
  while (i < limit) {
    const char c = t[i];
    if (c == delimiter[0] && t.compare(i, delimiter.size(), delimiter) == 0) return {last, i + delimiter.size()};
    if (c == '\'' || c == '"') {
      i = last = skip_quoted(t, i, c, escapes);
    } else if (c == '`') {
      i = last = skip_quoted(t, i, c, false);
    } else if (c == '#' || mysql_dash_comment(t, i)) {
      i = line_end(t, i);
    } else if (c == '/' && at_or_nul(t, i + 1) == '*') {
      if (const std::size_t opening = executable_comment_opening(t, i)) {
        i = last = i + opening;  // its text is code, its "*/" too
      } else {
        i = skip_block(t, i, false);
      }
    } else if (c == '\\' && i + 1 < t.size()) {
      // The client's one-letter commands stand anywhere outside strings and
      // comments: \g and \G end the statement, \c drops it, \N is NULL.
      // \- (a dump's first line holds it) bars the client's file and shell
      // commands, which the tab never runs: the text goes on as it stands.
      const char letter = t[i + 1];
      if (letter == 'g' || letter == 'G') return {last, i + 2};
      if (letter == 'c') return {start, i + 2};
      if (letter != 'N' && letter != '-') return {last, i, 1, i};
      i = last = i + 2;
    } else if (is_blank(c)) {
      ++i;
    } else {
      last = ++i;
    }
  }
  return {last, std::min(i, t.size())};
}

// psql's reading. Beyond quotes and comments (/* */ nested, "--" to the
// line's end) the state is what keeps a ";" inside the statement: PARENS
// and BRACKETS are the open "(" and "[" (a stray closer never goes below
// zero), BEGINS the open BEGIN (and CASE) blocks of a CREATE FUNCTION or
// PROCEDURE body written without dollar quotes, found from its first WORDS
// (their first letters in FIRST). A ";" terminates only with PARENS and
// BEGINS at zero. A dollar quote "$tag$ ... $tag$" is passed over whole, as
// are E'...' (always with backslash escapes), B'...', X'...' and U&'...';
// '...' follows standard_conforming_strings. A backslash is always a psql
// command, and ":name" (outside brackets, not "::" or ":=") a psql
// variable: both end the scan at COMMAND with the statement so far kept.
ScriptSplitter::Cut ScriptSplitter::scan_postgres(std::size_t start) const {
  const std::string_view t = text_;
  std::size_t last = start;
  std::size_t i = start;
  // psql keeps a ";" inside parentheses, and inside BEGIN ... END of a
  // CREATE [OR REPLACE] FUNCTION|PROCEDURE body, in the statement. The first
  // words are remembered by their first letters.
  std::size_t parens = 0;
  std::size_t brackets = 0;  // an array slice's "[a:b]" is no variable
  std::size_t begins = 0;
  std::size_t words = 0;
  char first[4] = {0, 0, 0, 0};
  while (i < t.size()) {
    const char c = t[i];
    if (c == ';') {
      if (parens == 0 && begins == 0) return {last, i + 1};
      last = ++i;
    } else if (c == '(' || c == ')') {
      if (c == '(') {
        ++parens;
      } else if (parens > 0) {
        --parens;
      }
      last = ++i;
    } else if (c == '\'') {
      i = last = skip_quoted(t, i, c, backslash_escapes_);
    } else if (c == '"') {
      i = last = skip_quoted(t, i, c, false);
    } else if (c == '$' && !dollar_tag(t, i).empty()) {
      const std::string_view tag = dollar_tag(t, i);
      const std::size_t close = t.find(tag, i + tag.size());
      i = last = close == npos ? t.size() : close + tag.size();
    } else if (c == '-' && at_or_nul(t, i + 1) == '-') {
      i = line_end(t, i);
    } else if (c == '/' && at_or_nul(t, i + 1) == '*') {
      i = skip_block(t, i, true);
    } else if (c == '\\') {
      return {last, i, 1, i};  // psql's command, the statement so far kept
    } else if (c == ':') {
      const char after = at_or_nul(t, i + 1);
      if (after == ':' || after == '=') {
        last = i += 2;  // a cast, an assignment
      } else if (brackets == 0 && (word_start(after) || ((after == '\'' || after == '"') && word_start(at_or_nul(t, i + 2))))) {
        return {last, i, 1, i};  // psql's variable
      } else {
        last = ++i;
      }
    } else if (c == '[' || c == ']') {
      if (c == '[') {
        ++brackets;
      } else if (brackets > 0) {
        --brackets;
      }
      last = ++i;
    } else if (word_start(c)) {
      std::size_t j = i + 1;
      while (j < t.size() && word_char(t[j])) ++j;
      const std::string_view word = t.substr(i, j - i);
      const char next = at_or_nul(t, j);
      const char lower = text::ascii_lower(c);
      if (word.size() == 1 && next == '\'' && (lower == 'e' || lower == 'b' || lower == 'x')) {
        // E'...' takes backslash escapes always, B'...' and X'...' never.
        i = last = skip_quoted(t, j, '\'', lower == 'e');
        continue;
      }
      if (word.size() == 1 && lower == 'u' && next == '&' && at_or_nul(t, j + 1) == '\'') {
        i = last = skip_quoted(t, j + 1, '\'', false);
        continue;
      }
      if (words < 4 && (text::ascii_iequals(word, "create") || text::ascii_iequals(word, "function") ||
                        text::ascii_iequals(word, "procedure") || text::ascii_iequals(word, "or") ||
                        text::ascii_iequals(word, "replace"))) {
        first[words] = lower;
      }
      ++words;
      const bool routine = first[0] == 'c' && (first[1] == 'f' || first[1] == 'p' ||
                                               (first[1] == 'o' && first[2] == 'r' && (first[3] == 'f' || first[3] == 'p')));
      if (routine && parens == 0) {
        if (text::ascii_iequals(word, "begin")) {
          ++begins;
        } else if (text::ascii_iequals(word, "case")) {
          if (begins > 0) ++begins;  // CASE ends with END too
        } else if (text::ascii_iequals(word, "end")) {
          if (begins > 0) --begins;
        }
      }
      i = last = j;
    } else if (is_digit(c)) {
      std::size_t j = i + 1;
      while (j < t.size() && (word_char(t[j]) || t[j] == '.')) ++j;
      i = last = j;
    } else if (is_blank(c)) {
      ++i;
    } else {
      last = ++i;
    }
  }
  return {last, t.size()};
}

// sqlite3's reading: the automaton of sqlite_trans over its tokens.
// STATE 1 (start) is where a piece may end: a ";" that leads back to it
// completes the statement. 2 is an ordinary statement, 3 after EXPLAIN,
// 4 after CREATE [TEMP], 5 inside a trigger's body (BEGIN ... END; its
// ";" stay inside), 6 just after such a ";", 7 after the END that may close
// the body: only "END;" there goes back to 1. Blanks and comments are the
// tk_ws token and never move LAST; quotes of ' " ` and [...] are one
// token each, with no escapes. A line of only "go" or "/" is a ";" where a
// ";" would complete the statement. At a piece's end STATE is back at 1.
ScriptSplitter::Cut ScriptSplitter::scan_sqlite(std::size_t start) const {
  const std::string_view t = text_;
  std::size_t last = start;
  std::size_t i = start;
  unsigned char state = 1;
  while (i < t.size()) {
    // The shell takes a line of only "go" or "/" for a ";" where one would
    // complete the statement.
    if ((i > start ? t[i - 1] == '\n' : at_line_start(t, i)) && sqlite_trans[state][tk_semi] == 1) {
      if (const auto past = sqlite_terminator_line(t, i)) return {last, *past};
    }
    const char c = t[i];
    SqliteToken token = tk_other;
    std::size_t j = i + 1;
    if (is_blank(c)) {
      token = tk_ws;
    } else if (c == '-' && at_or_nul(t, i + 1) == '-') {
      token = tk_ws;
      j = line_end(t, i);
    } else if (c == '/' && at_or_nul(t, i + 1) == '*') {
      token = tk_ws;
      j = skip_block(t, i, false);
    } else if (c == '\'' || c == '"' || c == '`') {
      j = skip_quoted(t, i, c, false);
    } else if (c == '[') {
      const std::size_t close = t.find(']', i + 1);
      j = close == npos ? t.size() : close + 1;
    } else if (c == ';') {
      token = tk_semi;
    } else if (word_char(c)) {
      while (j < t.size() && word_char(t[j])) ++j;
      token = sqlite_word(t.substr(i, j - i));
    }
    state = sqlite_trans[state][token];
    if (token == tk_semi && state == 1) return {last, j};
    if (token != tk_ws) last = j;
    i = j;
  }
  return {last, t.size()};
}

// isql's reading: the terminator in force (";" or what SET TERM chose, taken
// by next() once the SET TERM piece is cut, so it holds from the piece
// after it) ends the statement wherever it stands outside '...', "..." and
// comments ("--" to the line's end, /* */ unnested). No escapes: a quote is
// doubled to stand inside its string. A procedure's body keeps its ";" only
// under another terminator, as isql wants it.
ScriptSplitter::Cut ScriptSplitter::scan_firebird(std::size_t start) const {
  const std::string_view t = text_;
  const std::string_view terminator = delimiter_;
  std::size_t last = start;
  std::size_t i = start;
  while (i < t.size()) {
    const char c = t[i];
    if (c == terminator[0] && t.compare(i, terminator.size(), terminator) == 0) return {last, i + terminator.size()};
    if (c == '\'' || c == '"') {
      i = last = skip_quoted(t, i, c, false);
    } else if (c == '-' && at_or_nul(t, i + 1) == '-') {
      i = line_end(t, i);
    } else if (c == '/' && at_or_nul(t, i + 1) == '*') {
      i = skip_block(t, i, false);
    } else if (is_blank(c)) {
      ++i;
    } else {
      last = ++i;
    }
  }
  return {last, t.size()};
}

// sqlcmd's reading: a batch ends only at a line of GO (its count in AGAIN),
// never at ";". LINE_START says I is where a line begins (blanks before it
// aside), the only place GO, ":command", "!!", EXIT and QUIT are read; a
// sqlcmd line and a "$(variable)" anywhere end the scan at COMMAND. Quotes
// are '...', "..." and [...] (doubled closers inside), comments "--" and
// nested /* */: a GO inside any of them is text. At a batch's end RESUME is
// past the GO line's newline, so the next batch starts on a line of its
// own.
ScriptSplitter::Cut ScriptSplitter::scan_mssql(std::size_t start) const {
  const std::string_view t = text_;
  std::size_t last = start;
  std::size_t i = start;
  bool line_start = at_line_start(t, start);
  while (i < t.size()) {
    if (line_start) {
      if (const auto go = go_line(t, i)) return {last, go->first, go->second};
      std::size_t j = i;
      while (j < t.size() && is_space_or_tab(t[j])) ++j;
      if (sqlcmd_line(t, j)) return {last, j, 1, j};
      line_start = false;
    }
    const char c = t[i];
    if (c == '$' && at_or_nul(t, i + 1) == '(') return {last, i, 1, i};  // sqlcmd's variable
    if (c == '\'' || c == '"' || c == '[') {
      // sqlcmd puts its variables in before the server reads the text, so
      // one inside quotes is a variable too (its -x turns that off).
      const std::size_t close = skip_quoted(t, i, c == '[' ? ']' : c, false);
      // The walk goes on past the quotes, not inside them.
      const std::size_t variable = t.find("$(", i + 1);
      if (variable != npos && variable + 1 < close) return {variable, close, 1, variable};
      i = last = close;
    } else if (c == '-' && at_or_nul(t, i + 1) == '-') {
      i = line_end(t, i);
    } else if (c == '/' && at_or_nul(t, i + 1) == '*') {
      i = skip_block(t, i, true);
    } else if (c == '\n') {
      line_start = true;
      ++i;
    } else if (is_blank(c)) {
      ++i;
    } else {
      last = ++i;
    }
  }
  return {last, t.size()};
}

std::optional<ScriptStatement> statement_at(std::string_view text, std::size_t at, ScriptDialect dialect,
                                            bool backslash_escapes) {
  ScriptSplitter splitter(text, dialect, backslash_escapes);
  std::optional<ScriptStatement> found;
  while (auto piece = splitter.next()) {
    if (piece->from > at) break;
    found = std::move(piece);
  }
  return found;
}

}  // namespace dv::sql_script
