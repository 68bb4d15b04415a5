/*
 * Builds the SQL text that names a database account and changes its password in the server
 * family's syntax, and hides a password in finished text. A password change checks and quotes the
 * account first, then appends the password literal, revealed or masked. Hiding reuses the same
 * literal builder, so it searches for the escaping a statement would carry.
 */
#include "db/provider/account.h"

#include "core/text/blank.h"
#include "core/text/control.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

// The literal's content: what goes between its quotes.
std::string literal_content(ServerFlavour family, std::string_view password) {
  std::string lit = password_literal(family, password, PasswordDisplay::Reveal);
  // Skips a prefix before the quote: E'a\\b' is 7 long with its quote at 1, so the 4 characters
  // from 2 are kept.
  const std::size_t open = lit.find('\'');
  return lit.substr(open + 1, lit.size() - open - 2);
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  // The search resumes after the inserted text, so a replacement containing the searched text
  // cannot loop forever.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

// The host counts only for MySQL and MariaDB, as in 'ann'@'%', and a blank one leaves just 'ann'.
// The other families ignore it and quote the name as an identifier.
dv::Expected<std::string> format_user_account(ServerFlavour family, std::string_view user, std::string_view host) {
  const std::string_view name = dv::text::trim(user);
  if (name.empty()) return dv::unexpected(std::string("Kullanıcı adı boş olamaz"));
  if (dv::text::has_control_character(name)) return dv::unexpected("Geçersiz kullanıcı adı: " + std::string(name));
  switch (family) {
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb: {
      std::string out = quote_literal_doubled(family, name);
      const std::string_view h = dv::text::trim(host);
      if (h.empty()) return out;
      if (dv::text::has_control_character(h)) return dv::unexpected("Geçersiz host: " + std::string(h));
      out += '@';
      out += quote_literal_doubled(family, h);
      return out;
    }
    case ServerFlavour::Mssql:
    case ServerFlavour::Postgresql:
    case ServerFlavour::Firebird: return quote_identifier_by_family(family, name);
    case ServerFlavour::Sqlite: break;
  }
  return dv::unexpected(std::string("SQLite kullanıcı/izin yönetimini desteklemiyor"));
}

std::string password_literal(ServerFlavour family, std::string_view password, PasswordDisplay display) {
  if (display == PasswordDisplay::Mask) return "'" + std::string(kPasswordMask) + "'";
  if (family == ServerFlavour::Postgresql && password.find('\\') != std::string_view::npos)
    // Doubling backslashes and quotes is MySQL's doubling; E makes it exact.
    return "E" + quote_literal_doubled(ServerFlavour::Mysql, password);
  return quote_literal_doubled(family, password);
}

dv::Expected<std::string> build_password_change(ServerFlavour family, std::string_view user, std::string_view host,
                                                std::string_view password, PasswordDisplay display) {
  auto account = format_user_account(family, user, host);
  // A refused name or host, or SQLite, ends here with its own message.
  if (!account) return account;
  const std::string lit = password_literal(family, password, display);
  switch (family) {
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb: return "ALTER USER " + *account + " IDENTIFIED BY " + lit;
    case ServerFlavour::Postgresql: return "ALTER ROLE " + *account + " WITH PASSWORD " + lit;
    case ServerFlavour::Mssql: return "ALTER LOGIN " + *account + " WITH PASSWORD = " + lit;
    case ServerFlavour::Firebird: return "ALTER USER " + *account + " SET PASSWORD " + lit;
    case ServerFlavour::Sqlite: break;
  }
  return dv::unexpected(std::string("SQLite kullanıcı/izin yönetimini desteklemiyor"));
}

// An empty password leaves the text as it is. For the password a' the literal holds a''; replacing
// the typed form first would leave a stray quote after the mask.
std::string mask_password(std::string text, ServerFlavour family, std::string_view password) {
  if (password.empty()) return text;
  // The escaped form first: it holds the typed one when they differ.
  replace_all(text, literal_content(family, password), kPasswordMask);
  // Catches the copies that stand unescaped in the text.
  replace_all(text, password, kPasswordMask);
  return text;
}

}  // namespace dv::db
