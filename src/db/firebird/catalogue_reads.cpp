/*
 * Walks a statement's tokens once and answers whether each source it names belongs to the
 * catalogue. Scanner cuts the text up and reduces string literals to Other, so a FROM inside a
 * string is no keyword. The loop in reads_only_catalogue keeps a stack with one Level for the
 * statement and one for each open parenthesis. FROM, JOIN and the commas of a source list set
 * source_next, which puts the following token to the test of catalogue_name.
 */
#include "db/firebird/catalogue_reads.h"

#include <string>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/sql_blanks.h"

namespace dv::db::firebird {

namespace {

enum class Kind { Word, Quoted, Open, Close, Comma, Other, End, Bad };

struct Token {
  Kind kind;
  std::string text;  // a word upper-cased, a quoted name as written
};

// The dollar sign counts, so RDB$RELATIONS stays one word; digits count too, so a number comes out
// as a Word.
bool word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

class Scanner {
 public:
  explicit Scanner(std::string_view sql) : s_(sql) {}

  Token next() {
    i_ = text::skip_sql_blanks(s_, i_);
    if (i_ >= s_.size()) return {Kind::End, {}};
    const char c = s_[i_];
    if (c == '\'') return literal('\'') ? Token{Kind::Other, {}} : Token{Kind::Bad, {}};
    if (c == '"') return quoted();
    if (word_char(c)) {
      const std::size_t start = i_;
      while (i_ < s_.size() && word_char(s_[i_])) ++i_;
      std::string w(s_.substr(start, i_ - start));
      // Unquoted names ignore case, so rdb$fields passes as RDB$FIELDS; a quoted "rdb$fields"
      // keeps its case and does not.
      for (char& ch : w) ch = text::ascii_upper(ch);
      // Q'<x>...<x>', the literal with a delimiter of its own.
      if (w == "Q" && i_ < s_.size() && s_[i_] == '\'') return q_literal() ? Token{Kind::Other, {}} : Token{Kind::Bad, {}};
      return {Kind::Word, std::move(w)};
    }
    ++i_;
    if (c == '(') return {Kind::Open, {}};
    if (c == ')') return {Kind::Close, {}};
    if (c == ',') return {Kind::Comma, {}};
    return {Kind::Other, {}};
  }

 private:
  // From an opening QUOTE to its closing one, a doubled quote inside.
  bool literal(char quote) {
    // I_ ends one past the closing quote on success; text that runs out first answers false, which
    // becomes Bad.
    for (++i_; i_ < s_.size(); ++i_) {
      if (s_[i_] != quote) continue;
      if (i_ + 1 < s_.size() && s_[i_ + 1] == quote) {
        ++i_;
        continue;
      }
      ++i_;
      return true;
    }
    return false;
  }
  Token quoted() {
    const std::size_t start = i_ + 1;
    if (!literal('"')) return {Kind::Bad, {}};
    std::string name;
    // I_ is already past the closing quote, hence k + 1. For "a""b" the loop adds a, adds one
    // quote and skips its twin, then adds b.
    for (std::size_t k = start; k + 1 < i_; ++k) {
      name += s_[k];
      if (s_[k] == '"') ++k;
    }
    return {Kind::Quoted, std::move(name)};
  }
  bool q_literal() {
    if (i_ + 1 >= s_.size()) return false;
    const char open = s_[i_ + 1];
    const char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open;
    // Only the closing delimiter directly before a quote ends the literal, so the apostrophe in
    // q'{it's}' is passed over.
    for (std::size_t k = i_ + 2; k + 1 < s_.size(); ++k) {
      if (s_[k] == close && s_[k + 1] == '\'') {
        i_ = k + 2;
        return true;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

bool catalogue_name(const Token& t) {
  if (t.kind != Kind::Word && t.kind != Kind::Quoted) return false;
  for (std::string_view prefix : {"RDB$", "MON$", "SEC$"})
    if (t.text.starts_with(prefix)) return true;
  return false;
}

bool is_one_of(const std::string& w, std::initializer_list<std::string_view> words) {
  for (std::string_view x : words)
    if (w == x) return true;
  return false;
}

// One level of parentheses: whether a FROM list is open in it, and whether
// it holds a function's arguments, where FROM is no source (EXTRACT(YEAR
// FROM d), SUBSTRING(s FROM 2)).
struct Level {
  bool in_from = false;
  bool arguments = false;
};

}  // namespace

bool reads_only_catalogue(std::string_view sql) {
  Scanner scan(sql);
  Token t = scan.next();
  if (t.kind != Kind::Word || t.text != "SELECT") return false;
  std::vector<Level> levels(1);
  std::string before;  // the word just before an opening parenthesis
  bool source_next = false;
  for (;; t = scan.next()) {
    if (t.kind == Kind::Bad) return false;
    // Checked before the switch, so that a text ending right after FROM meets End here and answers
    // false.
    if (source_next) {
      source_next = false;
      // A subquery's own sources are looked at as they come.
      if (t.kind != Kind::Open && !catalogue_name(t)) return false;
    }
    switch (t.kind) {
      case Kind::End: return true;
      case Kind::Open:
        // Arguments holds for this level alone: a subquery in parentheses within TRIM's gets a
        // Level of its own, where FROM names a source again.
        levels.push_back({false, is_one_of(before, {"EXTRACT", "SUBSTRING", "TRIM", "OVERLAY"})});
        break;
      case Kind::Close:
        if (levels.size() == 1) return false;
        levels.pop_back();
        break;
      // In FROM RDB$FIELDS F, T the comma makes T a source; commas in a select list or in a call's
      // arguments find in_from false.
      case Kind::Comma: source_next = levels.back().in_from; break;
      case Kind::Word:
        if ((t.text == "FROM" && !levels.back().arguments) || t.text == "JOIN") {
          levels.back().in_from = true;
          source_next = true;
        } else if (is_one_of(t.text, {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "PLAN", "ROWS", "FOR", "WINDOW",
                                      "FETCH", "OFFSET"})) {
          // The source list is over, so the commas of ORDER BY A, B or of the select after a UNION
          // introduce no source.
          levels.back().in_from = false;
        }
        break;
      default: break;
    }
    before = t.kind == Kind::Word ? t.text : std::string();
  }
}

}  // namespace dv::db::firebird
