#include "db/quoting/mysql_escape.h"

namespace dv::db {

void append_mysql_escaped(std::string& out, std::string_view text) {
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    char e;
    switch (*p) {
      case '\\': e = '\\'; break;
      case '\'': e = '\''; break;
      case '\0': e = '0'; break;
      case '\n': e = 'n'; break;
      case '\r': e = 'r'; break;
      case '\x1a': e = 'Z'; break;
      default: continue;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    out += '\\';
    out += e;
    run = p + 1;
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

}  // namespace dv::db
