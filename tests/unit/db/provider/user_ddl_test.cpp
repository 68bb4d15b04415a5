// User specs (as the page sends them) to their ordered statements.
#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "db/provider/user_ddl.h"

namespace {

using dv::db::EngineKind;
using dv::db::PasswordDisplay;
using F = dv::db::ServerFlavour;

// An unreadable spec is reported with EXPECT and replaced by an empty one, because ASSERT cannot
// be used in a function that returns a value. The run then goes on, and the comparison in the
// caller usually fails as well.
dv::db::UserSpec spec_of(const std::string& json) {
  auto s = dv::json::read_text<dv::db::UserSpec>(json);
  EXPECT_TRUE(s) << json << ": " << (s ? "" : s.error());
  return s ? *s : dv::db::UserSpec{};
}

// Runs the whole path from JSON to one string: the spec is read, turned into statements and
// joined. A refusal comes back as "ERR " and its message, so one expected text can stand for
// either outcome. The password is shown unless the caller asks for the mask.
std::string built(EngineKind kind, const char* version, const std::string& json,
                  PasswordDisplay d = PasswordDisplay::Reveal) {
  // The null check has to come first, since building a std::string from a null pointer is
  // undefined.
  const auto v = version ? std::optional<std::string>(version) : std::nullopt;
  auto r = dv::db::build_user_ddl(kind, v, spec_of(json), d);
  if (!r) return "ERR " + r.error();
  // Joining puts a semicolon and an empty line between statements and nothing after the last one,
  // so a single statement ends without a semicolon.
  return dv::db::join_user_ddl(*r);
}

// One row of the table below. A row is independent of the others, so new ones can be added
// anywhere.
struct Case {
  // MariaDB has no kind of its own here: it runs as Mysql and is told apart by its version text.
  EngineKind kind;
  // nullptr means that the server version is not known.
  const char* version;
  // JSON as the page sends it. Line breaks inside the longer raw strings fall between tokens,
  // where JSON allows white space.
  std::string spec;
  // An empty text means that there is nothing to run, which is a success and different from an
  // "ERR " text.
  std::string want;
};

constexpr const char* kMaria = "10.11.6-MariaDB";

// The order of the statements is part of the contract. Creation or the password change comes
// first, then the grants under the old name, then the rename, and role membership last under the
// new name. With ayse renamed to ayşe, GRANT SELECT still names "ayse" while GRANT "readers" names
// "ayşe". Moving the rename forward would leave the grants pointing at a name that no longer
// exists.
TEST(BuildUserDdl, StatementsInOrderPerFamily) {
  // On MySQL a star followed by 40 hex digits is taken as a finished hash and written with
  // IDENTIFIED BY PASSWORD; with 39 characters after the star it is quoted as an ordinary
  // password. A blank password is left out on MySQL but refused for a new SQL Server login or
  // Firebird user. Privileges are trimmed and upper-cased, and empty ones dropped. If none remain,
  // a global MySQL entry becomes USAGE, whereas a PostgreSQL table entry is refused. Without a
  // schema, PostgreSQL falls back to public and SQL Server to dbo.
  const Case cases[] = {
      {EngineKind::Mysql, "8.0.36", R"({"user":"bob","host":"%","isNew":true,"password":"  "})", "CREATE USER 'bob'@'%'"},
      {EngineKind::Mysql, "8.0.36", R"({"user":"bob","isNew":true,"password":"*0123456789abcdefABCDEF0123456789abcdef01"})",
       "CREATE USER 'bob' IDENTIFIED BY PASSWORD '*0123456789abcdefABCDEF0123456789abcdef01'"},
      {EngineKind::Mysql, "8.0.36", R"({"user":"bob","isNew":true,"password":"*0123456789abcdefABCDEF0123456789abcdeg1"})",
       "CREATE USER 'bob' IDENTIFIED BY '*0123456789abcdefABCDEF0123456789abcdeg1'"},
      {EngineKind::Mysql, "8.0.36", R"({"user":"bob","isNew":true,"password":"*0123456789abcdefABCDEF0123456789abcdef0"})",
       "CREATE USER 'bob' IDENTIFIED BY '*0123456789abcdefABCDEF0123456789abcdef0'"},
      // Create, grants under the old name, the rename, in that order.
      {EngineKind::Mysql, kMaria,
       R"({"user":"bob","host":"localhost","isNew":true,"password":"p'w","newUser":"robert",
           "privileges":[{"privileges":[" select ",""," insert"]},
                         {"scope":"database","database":"shop","privileges":["ALL PRIVILEGES"],"withGrantOption":true},
                         {"scope":"table","database":"shop","table":"orders","privileges":["update"]},
                         {"scope":"table","database":"shop","table":"calc","objectType":"procedure","privileges":["execute"]}]})",
       "CREATE USER 'bob'@'localhost' IDENTIFIED BY 'p''w';\n\n"
       "GRANT SELECT, INSERT ON *.* TO 'bob'@'localhost';\n\n"
       "GRANT ALL PRIVILEGES ON `shop`.* TO 'bob'@'localhost' WITH GRANT OPTION;\n\n"
       "GRANT UPDATE ON `shop`.`orders` TO 'bob'@'localhost';\n\n"
       "GRANT EXECUTE ON PROCEDURE `shop`.`calc` TO 'bob'@'localhost';\n\n"
       "RENAME USER 'bob'@'localhost' TO 'robert'@'localhost'"},
      // An existing account with nothing to do, and the skipped entries.
      {EngineKind::Mysql, nullptr, R"({"user":"bob","password":" "})", ""},
      {EngineKind::Mysql, nullptr,
       R"({"user":"bob","privileges":[{"scope":"database"},{"scope":"table","table":" ","privileges":["x;"]}]})", ""},
      {EngineKind::Mysql, nullptr, R"({"user":"bob","privileges":[{"withGrantOption":true}]})",
       "GRANT USAGE ON *.* TO 'bob' WITH GRANT OPTION"},
      {EngineKind::Mysql, nullptr, R"({"user":"bob","privileges":[{"privileges":[" "]}]})", "GRANT USAGE ON *.* TO 'bob'"},
      // The grant option taken away at a level; the privileges stay.
      {EngineKind::Mysql, nullptr,
       R"({"user":"bob","privileges":[{"action":"revoke","scope":"database","database":"shop","privileges":["select"],"withGrantOption":true},
                                     {"action":"revoke","scope":"database","database":"shop","privileges":["select"]}]})",
       "REVOKE GRANT OPTION ON `shop`.* FROM 'bob';\n\nREVOKE SELECT ON `shop`.* FROM 'bob'"},
      // A host alone renames on MySQL; a blank new host keeps the old one.
      {EngineKind::Mysql, nullptr, R"({"user":"bob","host":"localhost","newHost":" % "})",
       "RENAME USER 'bob'@'localhost' TO 'bob'@'%'"},
      {EngineKind::Mysql, nullptr, R"({"user":"bob","host":"localhost","newUser":"robert","newHost":" "})",
       "RENAME USER 'bob'@'localhost' TO 'robert'@'localhost'"},
      {EngineKind::Mysql, nullptr, R"({"user":"bob","host":"localhost","newUser":"bob","newHost":"localhost"})", ""},
      {EngineKind::Mysql, nullptr, R"({"user":"bob","password":"n\\ew"})", "ALTER USER 'bob' IDENTIFIED BY 'n\\\\ew'"},
      // PostgreSQL: schema objects, password then rename, roles for the new name.
      {EngineKind::Postgres, "15.5",
       R"({"user":"ayse","isNew":true,"password":"a'b\\c","newUser":"ayşe",
           "privileges":[{"scope":"table","table":"orders","privileges":["select"],"withGrantOption":true},
                         {"scope":"table","database":"sales","table":"seq","objectType":" sequence ","privileges":["usage"]},
                         {"scope":"database","database":"shop","privileges":["connect"]}],
           "roles":[{"role":"readers","assign":true},{"role":"writers"}]})",
       "CREATE ROLE \"ayse\" LOGIN PASSWORD E'a''b\\\\c';\n\n"
       "GRANT SELECT ON TABLE \"public\".\"orders\" TO \"ayse\";\n\n"
       "GRANT USAGE ON SEQUENCE \"sales\".\"seq\" TO \"ayse\";\n\n"
       "GRANT CONNECT ON DATABASE \"shop\" TO \"ayse\";\n\n"
       "ALTER ROLE \"ayse\" RENAME TO \"ayşe\";\n\n"
       "GRANT \"readers\" TO \"ayşe\";\n\n"
       "REVOKE \"writers\" FROM \"ayşe\""},
      // A new host means nothing outside MySQL.
      {EngineKind::Postgres, nullptr, R"({"user":"ayse","newHost":"x","newUser":" ayse "})", ""},
      {EngineKind::Postgres, nullptr, R"({"user":"ayse","privileges":[{"privileges":["select"]}]})",
       "ERR PostgreSQL/Firebird küresel izinleri GRANT ile atanmaz (rol öznitelikleri veya şema nesneleri kullanın)"},
      {EngineKind::Postgres, nullptr, R"({"user":"ayse","privileges":[{"scope":"table","table":"t","privileges":[" "]}]})",
       "ERR En az bir izin seçmelisiniz"},
      // SQL Server.
      {EngineKind::Mssql, "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5",
       R"({"user":"sa2","isNew":true,"password":"x","privileges":[{"privileges":["view server state"]},
           {"scope":"table","database":"shop","table":"t]x","privileges":["select"]},
           {"scope":"database","database":"shop","privileges":["create table"]}],
           "newUser":"sa3","roles":[{"role":"sysadmin","assign":true},{"role":"dbcreator"}]})",
       "CREATE LOGIN [sa2] WITH PASSWORD = 'x';\n\n"
       "GRANT VIEW SERVER STATE TO [sa2];\n\n"
       "GRANT SELECT ON OBJECT::[shop].[dbo].[t]]x] TO [sa2];\n\n"
       "GRANT CREATE TABLE ON DATABASE::[shop] TO [sa2];\n\n"
       "ALTER LOGIN [sa2] WITH NAME = [sa3];\n\n"
       "ALTER SERVER ROLE [sysadmin] ADD MEMBER [sa3];\n\n"
       "ALTER SERVER ROLE [dbcreator] DROP MEMBER [sa3]"},
      {EngineKind::Mssql, nullptr, R"({"user":"x","isNew":true,"password":" ","roles":[{"role":"r"}]})",
       "ERR MSSQL CREATE LOGIN için şifre zorunludur"},
      {EngineKind::Mssql, nullptr, R"({"user":"x","privileges":[{"scope":"table","table":"t","privileges":["select"]}]})",
       "ERR MSSQL tablo izni için veritabanı adı gerekir"},
      // Firebird.
      {EngineKind::Interbase, "WI-V3.0.11",
       R"({"user":"fb","isNew":true,"password":"pw","privileges":[{"scope":"table","database":"x","table":"T1","objectType":"view","privileges":["select"]}],"newUser":"fb2"})",
       "CREATE USER \"fb\" PASSWORD 'pw';\n\nGRANT SELECT ON TABLE \"T1\" TO \"fb\";\n\nALTER USER \"fb\" RENAME TO \"fb2\""},
      {EngineKind::Interbase, nullptr, R"({"user":"fb","isNew":true})", "ERR Firebird CREATE USER için şifre zorunludur"},
      {EngineKind::Interbase, nullptr, R"({"user":"fb","privileges":[{"scope":"database","database":"d","privileges":["select"]}]})",
       "ERR Firebird veritabanı seviyesi izinleri desteklemiyor"},
      // Refusals, in the order they are checked.
      {EngineKind::Sqlite, nullptr, R"({"user":" "})", "ERR Kullanıcı adı boş olamaz"},
      {EngineKind::Sqlite, nullptr, R"({"user":"x"})", ""},
      {EngineKind::Sqlite, nullptr, R"({"user":"x","isNew":true})", "ERR SQLite kullanıcı/izin yönetimini desteklemiyor"},
      {EngineKind::Mysql, nullptr, R"({"user":"x","privileges":[{"scope":"database","database":" ","privileges":["select"]}]})",
       "ERR Veritabanı adı boş olamaz"},
      {EngineKind::Mysql, nullptr, R"({"user":"x","privileges":[{"scope":"database","database":"a\nb","privileges":["select"]}]})",
       "ERR Geçersiz veritabanı adı: a\nb"},
      {EngineKind::Mysql, nullptr, R"({"user":"x","privileges":[{"scope":"table","table":"a\tb"}]})",
       "ERR Geçersiz tablo adı: a\tb"},
      {EngineKind::Mssql, nullptr, R"({"user":"x","privileges":[{"scope":"table","table":"t","objectType":"index"}]})",
       "ERR Geçersiz nesne türü: INDEX"},
      {EngineKind::Mysql, nullptr, R"({"user":"x","privileges":[{"privileges":["select","drop table t; --"]}]})",
       "ERR Geçersiz izin adı: drop table t; --"},
      {EngineKind::Mysql, nullptr, R"({"user":"x","roles":[{"role":" "}]})", "ERR Rol ve kullanıcı adı boş olamaz"},
      {EngineKind::Mysql, nullptr, R"({"user":"x","roles":[{"role":"r","assign":true}]})",
       "ERR Rol üyeliği yalnızca PostgreSQL/MSSQL'de desteklenir"},
      {EngineKind::Mysql, nullptr, R"({"user":"x","newUser":"y","newHost":"a\u0001"})", "ERR Geçersiz host: a\x01"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the printed spec tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(built(c.kind, c.version, c.spec), c.want) << c.spec;
}

// Masked, the statements are the same but for the password literals.
TEST(BuildUserDdl, TheMaskChangesOnlyThePasswordLiteral) {
  // There is no version field, because these rows all run with an unknown version.
  struct Masked {
    EngineKind kind;
    std::string spec, want;
  };
  // The real password still decides the form of the statement: the hash keeps IDENTIFIED BY
  // PASSWORD although its digits are hidden. The literal itself is built from the mask, so the
  // PostgreSQL password with a backslash loses the E prefix it would have when revealed. Quotes in
  // a password leave no trace either, and the grant after the first statement is unchanged.
  const Masked cases[] = {
      {EngineKind::Mysql, R"({"user":"bob","isNew":true,"password":"*0123456789abcdefABCDEF0123456789abcdef01"})",
       "CREATE USER 'bob' IDENTIFIED BY PASSWORD '[REDACTED]'"},
      {EngineKind::Mysql, R"({"user":"bob","isNew":true,"password":"it's \\ secret","privileges":[{"privileges":["select"]}]})",
       "CREATE USER 'bob' IDENTIFIED BY '[REDACTED]';\n\nGRANT SELECT ON *.* TO 'bob'"},
      {EngineKind::Postgres, R"({"user":"a","password":"x\\y"})", "ALTER ROLE \"a\" WITH PASSWORD '[REDACTED]'"},
      {EngineKind::Mssql, R"({"user":"a","isNew":true,"password":"'"})", "CREATE LOGIN [a] WITH PASSWORD = '[REDACTED]'"},
      {EngineKind::Interbase, R"({"user":"a","isNew":true,"password":"p"})", "CREATE USER \"a\" PASSWORD '[REDACTED]'"},
  };
  // Only this loop passes Mask; the table above relies on the default, which reveals the password.
  for (const auto& c : cases) EXPECT_EQ(built(c.kind, nullptr, c.spec, PasswordDisplay::Mask), c.want) << c.spec;
}

// Reading is lenient about what is absent and strict about what is present. A missing member takes
// its default and an unknown one is ignored, but a member of the wrong type refuses the whole
// spec.
TEST(UserSpecDecoding, DefaultsNullsAndRefusals) {
  // The action is given as an object with a single key and a null value, which is read like the
  // plain string "revoke".
  const auto s = spec_of(R"({"password":null,"other":1,"privileges":[{"action":{"revoke":null},"scope":"table"}]})");
  EXPECT_EQ(s.user, "");
  // For the password null means not given, so an existing account keeps the one it has.
  EXPECT_FALSE(s.password.has_value());
  // Stops the test here if the entry is missing, since the next lines index into the list.
  ASSERT_EQ(s.privileges.size(), 1u);
  EXPECT_EQ(s.privileges[0].action, dv::db::PrivilegeAction::Revoke);
  EXPECT_EQ(s.privileges[0].scope, dv::db::PrivilegeScope::Table);
  EXPECT_FALSE(s.privileges[0].with_grant_option);
  // In turn: null for a text that is not optional, an unknown action, null inside a privilege, and
  // a string and a number where a bool is expected. Unlike the password, the user name has no null
  // form.
  for (const char* bad : {R"({"user":null})", R"({"privileges":[{"action":"give"}]})",
                          R"({"privileges":[{"database":null}]})", R"({"roles":[{"assign":"yes"}]})",
                          R"({"isNew":1})"})
    EXPECT_FALSE(dv::json::read_text<dv::db::UserSpec>(bad)) << bad;
}

}  // namespace
