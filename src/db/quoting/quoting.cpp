/*
 * Builds quoted names and string literals for each server family. Names go through enclose(),
 * which relies on append_quote_doubled() to keep a quote inside a name from ending it. Literals
 * come in two forms: quote_literal_by_family() uses backslash escapes for MySQL and MariaDB, while
 * the doubled functions layer prefix, quotes and inside over one shared loop.
 */
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

// Only CLOSE is doubled, since an opening bracket inside a bracketed name ends nothing: a[b]c
// becomes [a[b]]c].
std::string enclose(std::string_view name, char open, char close) {
  std::string out;
  out.reserve(name.size() + 2);
  out += open;
  append_quote_doubled(out, name, close);
  out += close;
  return out;
}

}  // namespace

void append_quote_doubled(std::string& out, std::string_view text, char quote) {
  std::size_t run = 0;
  for (std::size_t i = text.find(quote); i != std::string_view::npos; i = text.find(quote, i + 1)) {
    // The run takes the quote along and the next line adds its twin; the search then resumes after
    // the original, so an added quote is never met again.
    out.append(text, run, i + 1 - run);
    out += quote;
    run = i + 1;
  }
  out.append(text, run);
}

std::string quote_identifier_by_family(ServerFlavour family, std::string_view name) {
  switch (family) {
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb: return enclose(name, '`', '`');
    case ServerFlavour::Mssql: return enclose(name, '[', ']');
    case ServerFlavour::Postgresql:
    case ServerFlavour::Sqlite:
    case ServerFlavour::Firebird: return enclose(name, '"', '"');
  }
  return enclose(name, '"', '"');
}

std::string quote_literal_by_family(ServerFlavour family, std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  const bool mysql = family == ServerFlavour::Mysql || family == ServerFlavour::Mariadb;
  for (char c : text) {
    // Outside MySQL and MariaDB a backslash is an ordinary character, so escaping it would change
    // the value.
    if (!mysql) {
      out += c;
      if (c == '\'') out += '\'';
      continue;
    }
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\x1a': out += "\\Z"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      default: out += c;
    }
  }
  out += '\'';
  return out;
}

void append_literal_inside_doubled(std::string& out, ServerFlavour family, std::string_view text) {
  const bool mysql = family == ServerFlavour::Mysql || family == ServerFlavour::Mariadb;
  // Runs between the characters to double go in whole (dumps write millions).
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    // For MySQL a\'b becomes a\\''b; for the other families the backslash stays single, giving
    // a\''b.
    if (*p == '\'' || (mysql && *p == '\\')) {
      out.append(run, static_cast<std::size_t>(p + 1 - run));
      out += *p;
      run = p + 1;
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

void append_literal_doubled(std::string& out, ServerFlavour family, std::string_view text, bool national) {
  if (national) out += 'N';
  out += '\'';
  append_literal_inside_doubled(out, family, text);
  out += '\'';
}

std::string quote_literal_doubled(ServerFlavour family, std::string_view text, bool national) {
  std::string out;
  // Three more bytes cover the two quotes and the N; doubled characters may still make the text
  // grow.
  out.reserve(text.size() + 3);
  append_literal_doubled(out, family, text, national);
  return out;
}

std::string mysql_use_statement(std::string_view database) {
  return "USE " + quote_identifier_by_family(ServerFlavour::Mysql, database);
}

}  // namespace dv::db
