/*
 * Builds a quoted MySQL string by copying stretches of plain text whole and breaking off where a
 * character needs a backslash.
 */
#include "db/quoting/dump_literal.h"

namespace dv::db {

void append_mysql_dump_literal(std::string& out, std::string_view text) {
  out += '\'';
  // Runs between the characters to escape go in whole.
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    char escaped;
    switch (*p) {
      case '\\': escaped = '\\'; break;
      case '\'': escaped = '\''; break;
      case '\0': escaped = '0'; break;
      case '\n': escaped = 'n'; break;
      case '\r': escaped = 'r'; break;
      // This goes on with the for loop, so the code below the switch runs only with ESCAPED set.
      default: continue;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    out += '\\';
    out += escaped;
    run = p + 1;
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out += '\'';
}

}  // namespace dv::db
