/*
 * Judges a statement by its words and quoting alone, without parsing it. rerun_refusal() first
 * demands a lead word that reads, then picks by that word the list of words to refuse, and gives
 * both text and list to a Scanner. The Scanner moves one cursor forward; each step passes a run of
 * blanks and comments, a quoted text, a word or a single character, and the first reason found
 * ends the walk. Reaching the end without a reason means the statement may run again.
 */
#include "sql_text/rerun_query.h"

#include <array>
#include <span>

#include "core/text/ascii.h"
#include "core/text/sql_lead_word.h"

namespace dv::sql_text {
namespace {

using dv::profiles::EngineKind;

// WITH passes here though it can lead a write: in WITH x AS (SELECT 1) DELETE FROM t the lead is
// accepted and the Scanner refuses at DELETE.
constexpr std::array<const char*, 8> kReadingLeads = {"SELECT", "WITH", "VALUES", "TABLE", "SHOW", "DESCRIBE", "DESC", "EXPLAIN"};

// Words of a statement that writes, locks or runs something else, wherever
// they stand: a data-modifying WITH, SELECT ... INTO, FOR UPDATE, LOCK IN
// SHARE MODE, EXPLAIN ANALYZE (which runs what it explains). Followed by "("
// they are functions (REPLACE(), INSERT()) and read.
constexpr std::array<const char*, 27> kWritingWords = {"INSERT", "UPDATE",  "DELETE",  "MERGE",    "REPLACE", "UPSERT",  "CREATE",
                                      "DROP",   "ALTER",   "TRUNCATE", "RENAME",  "GRANT",   "REVOKE",  "CALL",
                                      "EXEC",   "EXECUTE", "COPY",    "LOAD",     "LOCK",    "HANDLER", "INTO",
                                      "ANALYZE", "OPTIMIZE", "REPAIR", "PURGE",   "KILL",    "DO"};

// Bytes from 0x80 up count as word characters so that a UTF-8 name stays whole: in "éupdate" no
// separate UPDATE is seen. The $ does the same for a name such as a$lock.
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool one_of(std::string_view word, const auto& words) {
  for (std::string_view w : words)
    if (dv::text::ascii_iequals(word, w)) return true;
  return false;
}

std::string upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) c = dv::text::ascii_upper(c);
  return out;
}

// Holds views of the statement and of the refused words, so both must outlive it. Serves one walk:
// at_ is never set back.
class Scanner {
 public:
  Scanner(std::string_view sql, EngineKind engine, std::span<const char* const> refused)
      : s_(sql), engine_(engine), refused_(refused) {}

  // Ends because a step that gives no reason has moved at_ forward.
  std::optional<std::string> refusal() {
    while (at_ < s_.size()) {
      if (auto r = step()) return r;
    }
    return std::nullopt;
  }

 private:
  bool mysql() const { return engine_ == EngineKind::Mysql; }

  // Past the quoted text opened at at_, to CLOSE (doubled, it stands for itself).
  void skip_quoted(char close, bool backslash) {
    ++at_;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (backslash && c == '\\') {
        // The escaped character is passed unread, so the middle quote of 'it\'s' does not close
        // the text. After a final backslash at_ stands one past the size, which is why the loops
        // test with < and not !=.
        ++at_;
      } else if (c == close) {
        if (at_ < s_.size() && s_[at_] == close) ++at_;
        else return;
      }
    }
  }

  std::size_t skip_blanks(std::size_t at) const {
    while (at < s_.size()) {
      const char c = s_[at];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at;
      } else if (s_.substr(at, 2) == "--" || (mysql() && c == '#')) {
        const auto end = s_.find('\n', at);
        at = end == std::string_view::npos ? s_.size() : end + 1;
      } else if (s_.substr(at, 2) == "/*" && !(mysql() && (s_.substr(at, 3) == "/*!" || s_.substr(at, 4) == "/*M!"))) {
        const auto end = s_.find("*/", at + 2);
        at = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        break;
      }
    }
    return at;
  }

  std::optional<std::string> step() {
    const std::size_t blank_end = skip_blanks(at_);
    if (blank_end != at_) {
      // No reason yet, only progress: refusal() calls again, after checking that text is left.
      at_ = blank_end;
      return std::nullopt;
    }
    const char c = s_[at_];
    if (c == '/' && s_.substr(at_, 2) == "/*") {
      return std::string("İfade sunucunun çalıştırdığı bir yorum (/*! … */) içeriyor: yeniden çalıştırılması güvenli sayılamaz");
    }
    if (c == '\'') {
      // PostgreSQL takes a backslash as an escape only in E'...'.
      const bool e_string = at_ > 0 && (s_[at_ - 1] == 'E' || s_[at_ - 1] == 'e') && (at_ < 2 || !word_char(s_[at_ - 2]));
      skip_quoted('\'', mysql() || (engine_ == EngineKind::Postgres && e_string));
    } else if (c == '"') {
      skip_quoted('"', mysql());
    } else if (c == '`') {
      skip_quoted('`', false);
    } else if (c == '[' && (engine_ == EngineKind::Mssql || engine_ == EngineKind::Sqlite)) {
      skip_quoted(']', false);
    } else if (c == '$' && engine_ == EngineKind::Postgres && dollar_quote()) {
      // skipped by dollar_quote
    } else if (c == ';') {
      // One closing semicolon may be followed by blanks and comments only: "SELECT 1; -- end"
      // passes, "SELECT 1; SELECT 2" and even "SELECT 1;;" are refused.
      if (skip_blanks(at_ + 1) < s_.size()) {
        return std::string("Metin birden çok ifade içeriyor: yalnızca tek bir sorgu yeniden çalıştırılabilir");
      }
      at_ = s_.size();
    } else if (word_char(c)) {
      const std::size_t from = at_;
      while (at_ < s_.size() && word_char(s_[at_])) ++at_;
      const std::string_view word = s_.substr(from, at_ - from);
      const bool qualified = from > 0 && s_[from - 1] == '.';
      // Looks past blanks and comments, so REPLACE (a, b, c) counts as a call just as REPLACE(a,
      // b, c) does.
      const std::size_t next = skip_blanks(at_);
      const bool call = next < s_.size() && s_[next] == '(';
      if (!qualified && !call && one_of(word, refused_)) {
        return "İfade " + upper(word) + " içeriyor: sunucuda yeniden çalıştırılırsa veri değiştirebilir ya da kilit alabilir";
      }
    } else {
      ++at_;
    }
    return std::nullopt;
  }

  // A PostgreSQL $tag$...$tag$ at at_: skipped whole; false when at_ opens none.
  bool dollar_quote() {
    if (at_ > 0 && word_char(s_[at_ - 1])) return false;
    std::size_t end = at_ + 1;
    while (end < s_.size() && word_char(s_[end]) && s_[end] != '$') ++end;
    // A parameter such as $1 ends without a second $, so it opens no quote and step() reads it as
    // a word.
    if (end >= s_.size() || s_[end] != '$') return false;
    // The tag keeps both its $ signs. In "$a$ DELETE $a$" it is "$a$", the search from 3 finds the
    // close at 11 and at_ becomes 14, so DELETE is not read as a word.
    const std::string_view tag = s_.substr(at_, end + 1 - at_);
    const auto close = s_.find(tag, end + 1);
    at_ = close == std::string_view::npos ? s_.size() : close + tag.size();
    return true;
  }

  std::string_view s_;
  EngineKind engine_;
  std::span<const char* const> refused_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> rerun_refusal(std::string_view sql, EngineKind engine) {
  const std::string_view lead = dv::text::sql_lead_word(sql);
  // Relies on lead being a view into sql. An empty lead at the very end means there is no
  // statement; an empty one before the end goes on to the next check, which says the kind was not
  // understood.
  if (lead.empty() && lead.data() == sql.data() + sql.size()) return std::string("Yeniden çalıştırılacak bir ifade yok");
  if (!one_of(lead, kReadingLeads)) {
    const std::string what = lead.empty() ? std::string("bu ifadenin türü anlaşılamadı") : "bu ifade " + upper(lead) + " ile başlıyor";
    return "Yalnızca okuyan bir sorgu (SELECT, WITH … SELECT, VALUES, SHOW) sunucuda yeniden çalıştırılabilir; " + what;
  }
  // SHOW and DESCRIBE only read, whatever they name (SHOW CREATE TABLE);
  // EXPLAIN reads unless it runs what it explains.
  static constexpr std::array<const char*, 1> kExplainRuns = {"ANALYZE"};
  std::span<const char* const> refused = kWritingWords;
  // An empty list switches off only the word check. The Scanner still refuses a second statement,
  // as in SHOW TABLES; DROP TABLE t, and a comment that MySQL runs.
  if (one_of(lead, std::array{"SHOW", "DESCRIBE", "DESC"})) refused = {};
  else if (one_of(lead, std::array{"EXPLAIN"})) refused = kExplainRuns;
  return Scanner(sql, engine, refused).refusal();
}

}  // namespace dv::sql_text
