/*
 * Parses grant lines into records of upper-case privilege names and the scope they hold on, then
 * answers questions from those records alone. The constructor does all the parsing: it cuts a line
 * at its ON, reads the object after it and splits the privilege list before it. A line whose
 * object is not a whole server or database is dropped, so a privilege on one table never counts.
 * Both queries then scan the kept lines, and a privilege may come from any of them.
 */
#include "backup/grant_lines.h"

#include <algorithm>

#include "core/text/ascii.h"

namespace dv::backup {

namespace {

constexpr std::string_view kAll = "ALL PRIVILEGES";

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = dv::text::ascii_upper(c);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Whether TEXT at AT starts with WORD, letters compared in upper case.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
  // The min keeps the subtraction from wrapping when AT lies past the end, and the size test
  // spares substr from throwing there.
  return text.size() - std::min(at, text.size()) >= word.size() && upper(text.substr(at, word.size())) == word;
}

// Where " ON " stands outside quotes and parentheses, or npos.
std::size_t find_on(std::string_view text) {
  int depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A doubled quote closes and at once reopens the quoted part, so `a``b` needs no case of its
    // own.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '`' || c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && word_at(text, i, " ON ")) {
      return i;
    }
  }
  return std::string_view::npos;
}

// One name of an object at AT: `quoted` (doubled backquotes undone), *, or
// bare up to a dot or a space; AT moves past it.
std::string read_name(std::string_view text, std::size_t& at) {
  std::string out;
  if (at < text.size() && text[at] == '`') {
    for (++at; at < text.size(); ++at) {
      if (text[at] == '`') {
        // Two backquotes stand for one in the name: `a``b` reads as a`b, and only a single one
        // ends it.
        if (at + 1 < text.size() && text[at + 1] == '`') {
          out += '`';
          ++at;
          continue;
        }
        ++at;
        break;
      }
      out += text[at];
    }
    return out;
  }
  while (at < text.size() && text[at] != '.' && text[at] != ' ') out += text[at++];
  return out;
}

// A database-level grant's pattern: `_` one character, `%` any run, `\`
// takes the next one as it is.
bool like(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  const char p = pattern.front();
  if (p == '%') {
    // Tries each length the run can have, the empty one included, until the rest of the pattern
    // fits the rest of the name.
    for (std::size_t skip = 0; skip <= name.size(); ++skip)
      if (like(pattern.substr(1), name.substr(skip))) return true;
    return false;
  }
  if (name.empty()) return false;
  // The pattern my\_db% matches "my_db1" but not "myxdb1". A backslash that ends the pattern falls
  // through and stands for itself.
  if (p == '\\' && pattern.size() > 1)
    return pattern[1] == name.front() && like(pattern.substr(2), name.substr(1));
  return (p == '_' || p == name.front()) && like(pattern.substr(1), name.substr(1));
}

}  // namespace

GrantLines::GrantLines(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    std::string_view t = trim(text);
    if (!word_at(t, 0, "GRANT ")) continue;
    t.remove_prefix(6);
    const std::size_t on = find_on(t);
    if (on == std::string_view::npos) continue;  // a role granted
    // Steps over the four characters of " ON ": in "SELECT ON *.*" ON is found at 6 and the object
    // starts at 10.
    std::size_t at = on + 4;
    // PACKAGE BODY has to be tried before PACKAGE, which would match it too and leave BODY to be
    // read as the database name.
    for (std::string_view kind : {"TABLE ", "FUNCTION ", "PROCEDURE ", "PACKAGE BODY ", "PACKAGE "})
      if (word_at(t, at, kind)) {
        at += kind.size();
        break;
      }
    // Looked at before read_name drops the quotes, so that a database quoted as `*` is not taken
    // for the whole server.
    const bool star_db = at < t.size() && t[at] == '*';
    const std::string db = read_name(t, at);
    if (at >= t.size() || t[at] != '.') continue;
    ++at;
    if (at >= t.size() || t[at] != '*') continue;  // one table or routine: not the whole database
    Line line;
    line.global = star_db;
    if (!star_db) line.database = db;
    std::string_view privileges = t.substr(0, on);
    int depth = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= privileges.size(); ++i) {
      // The comma made up past the end closes the last privilege like the others. For "SELECT (a,
      // b), INSERT" the comma at depth 1 is passed over, the SELECT piece is dropped for its
      // column list and INSERT is kept.
      const char c = i < privileges.size() ? privileges[i] : ',';
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c != ',' || depth != 0) continue;
      const std::string_view one = trim(privileges.substr(from, i - from));
      from = i + 1;
      if (one.find('(') != std::string_view::npos) continue;  // some columns only
      const std::string name = upper(one);
      line.privileges.push_back(name == "ALL" ? std::string(kAll) : name);
    }
    lines_.push_back(std::move(line));
  }
}

bool GrantLines::gives(const Line& line, std::string_view privilege) {
  return std::any_of(line.privileges.begin(), line.privileges.end(),
                     [&](const std::string& p) { return p == privilege || p == kAll; });
}

bool GrantLines::global(std::string_view privilege) const {
  return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.global && gives(l, privilege); });
}

std::vector<std::string> GrantLines::missing_on(const std::string& database,
                                                const std::vector<std::string>& needed) const {
  std::vector<std::string> out;
  for (const std::string& p : needed) {
    // With SELECT on *.* and TRIGGER on `shop`.*, asking for SELECT, TRIGGER and EVENT on shop
    // leaves only EVENT.
    const bool given = std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) {
      return (l.global || like(l.database, database)) && gives(l, p);
    });
    if (!given) out.push_back(p);
  }
  return out;
}

}  // namespace dv::backup
