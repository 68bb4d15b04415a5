#include "db/quoting/mysql_escape.h"

#include <array>

namespace dv::db {

namespace {

// The letter after the backslash, by byte; 0 for a byte that goes as it is.
constexpr std::array<char, 256> escapes(bool ctrl_z) {
  std::array<char, 256> t{};
  t['\\'] = '\\';
  t['\''] = '\'';
  t['\0'] = '0';
  t['\n'] = 'n';
  t['\r'] = 'r';
  if (ctrl_z) t['\x1a'] = 'Z';
  return t;
}

constexpr std::array<char, 256> kWithCtrlZ = escapes(true);
constexpr std::array<char, 256> kWithoutCtrlZ = escapes(false);

}  // namespace

void append_mysql_escaped(std::string& out, std::string_view text, CtrlZ ctrl_z) {
  const std::array<char, 256>& table = ctrl_z == CtrlZ::Escaped ? kWithCtrlZ : kWithoutCtrlZ;
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    const char e = table[static_cast<unsigned char>(*p)];
    if (e == 0) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    out += '\\';
    out += e;
    run = p + 1;
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

}  // namespace dv::db
