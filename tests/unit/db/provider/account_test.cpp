// Account texts and password statements per family, revealed and masked.
#include <gtest/gtest.h>

#include "db/provider/account.h"

namespace {

using dv::db::PasswordDisplay;
using F = dv::db::ServerFlavour;

// Runs tables of inputs through the account formatter, the password statement builder and the
// masker, and compares whole strings. A result is folded into one string, either the value or "ERR
// " plus the error, so accepted and refused inputs can share a table. Each password row is built
// twice from the same input, once revealed and once masked, which ties both forms to one statement
// shape.
std::string text(const dv::Expected<std::string>& r) { return r ? *r : "ERR " + r.error(); }

// Names are trimmed before they are checked, so "\tbob\t" passes while a tab inside the name is
// refused. An empty name is reported ahead of SQLite's missing user management. The host counts
// only for MySQL and MariaDB, where a blank one drops the @ part; SQL Server ignores even a host
// with a tab in it.
TEST(FormatUserAccount, NamesAndHostsPerFamily) {
  struct Case {
    F family;
    std::string user, host, want;
  };
  const Case cases[] = {
      {F::Mysql, "  bob ", " localhost ", "'bob'@'localhost'"},
      {F::Mariadb, "o'b\\x", "", "'o''b\\\\x'"},
      {F::Mysql, "bob", "   ", "'bob'"},
      {F::Mysql, "bob", "h'\\", "'bob'@'h''\\\\'"},
      {F::Mysql, "bob", "a\tb", "ERR Geçersiz host: a\tb"},
      {F::Postgresql, "o'b\\x", "ignored", "\"o'b\\x\""},
      {F::Postgresql, "a\"b", "", "\"a\"\"b\""},
      {F::Firebird, "dv", "", "\"dv\""},
      {F::Mssql, "a]b", "bad\thost", "[a]]b]"},
      {F::Mysql, "\tbob\t", "", "'bob'"},
      {F::Mysql, "b\tob", "", "ERR Geçersiz kullanıcı adı: b\tob"},
      {F::Postgresql, "b\xC2\x85ob", "", "ERR Geçersiz kullanıcı adı: b\xC2\x85ob"},
      {F::Sqlite, "  ", "", "ERR Kullanıcı adı boş olamaz"},
      {F::Sqlite, "bob", "", "ERR SQLite kullanıcı/izin yönetimini desteklemiyor"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text(dv::db::format_user_account(c.family, c.user, c.host)), c.want) << c.user << "@" << c.host;
}

TEST(BuildPasswordChange, LiteralsPerFamilyAndTheMask) {
  struct Case {
    F family;
    std::string password, reveal, mask;
  };
  // A quote is doubled in each family, a backslash only for MySQL and for PostgreSQL, which then
  // needs the E'' form. The masked text is the same with or without a backslash or a password, so
  // it gives away neither.
  const Case cases[] = {
      {F::Mysql, "p'w\\", "ALTER USER 'u'@'h' IDENTIFIED BY 'p''w\\\\'", "ALTER USER 'u'@'h' IDENTIFIED BY '[REDACTED]'"},
      {F::Postgresql, "p'w", "ALTER ROLE \"u\" WITH PASSWORD 'p''w'", "ALTER ROLE \"u\" WITH PASSWORD '[REDACTED]'"},
      // Exact under either standard_conforming_strings.
      {F::Postgresql, "p'w\\", "ALTER ROLE \"u\" WITH PASSWORD E'p''w\\\\'",
       "ALTER ROLE \"u\" WITH PASSWORD '[REDACTED]'"},
      {F::Mssql, "p'w\\", "ALTER LOGIN [u] WITH PASSWORD = 'p''w\\'", "ALTER LOGIN [u] WITH PASSWORD = '[REDACTED]'"},
      {F::Firebird, "p'w\\", "ALTER USER \"u\" SET PASSWORD 'p''w\\'", "ALTER USER \"u\" SET PASSWORD '[REDACTED]'"},
      {F::Mysql, "", "ALTER USER 'u'@'h' IDENTIFIED BY ''", "ALTER USER 'u'@'h' IDENTIFIED BY '[REDACTED]'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(dv::db::build_password_change(c.family, "u", "h", c.password, PasswordDisplay::Reveal)), c.reveal);
    EXPECT_EQ(text(dv::db::build_password_change(c.family, "u", "h", c.password, PasswordDisplay::Mask)), c.mask);
  }
  EXPECT_EQ(text(dv::db::build_password_change(F::Sqlite, "u", "", "x", PasswordDisplay::Reveal)),
            "ERR SQLite kullanıcı/izin yönetimini desteklemiyor");
  EXPECT_EQ(text(dv::db::build_password_change(F::Sqlite, "", "", "x", PasswordDisplay::Reveal)),
            "ERR Kullanıcı adı boş olamaz");
}

// The password has to be found both as typed and as the family escapes it, since a server may echo
// either: a\b also appears as a\\b. An empty password leaves the text as it is.
TEST(MaskPassword, TypedAndEscapedFormsInAServersError) {
  EXPECT_EQ(dv::db::mask_password("near 'IDENTIFIED BY 'it''s\\\\x'' at line 1", F::Mariadb, "it's\\x"),
            "near 'IDENTIFIED BY '[REDACTED]'' at line 1");
  EXPECT_EQ(dv::db::mask_password("role \"x\" password it's", F::Postgresql, "it's"), "role \"x\" password [REDACTED]");
  EXPECT_EQ(dv::db::mask_password("E'a\\\\b' and a\\b", F::Postgresql, "a\\b"), "E'[REDACTED]' and [REDACTED]");
  EXPECT_EQ(dv::db::mask_password("nothing here", F::Mysql, ""), "nothing here");
}

}  // namespace
