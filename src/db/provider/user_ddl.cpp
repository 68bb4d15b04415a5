/*
 * Turns a user editor's record into an ordered list of account statements for one server family.
 * build_user_ddl drives the rest: it creates the account or changes its password, adds one
 * statement per effective privilege entry, then renames, then changes role memberships. That order
 * matters, since privileges name the account as it was and roles name it as it will be. Each
 * privilege statement is put together from an account, a target and a privilege list, each checked
 * on its own. The first failure ends the build and its message is returned in place of the
 * statements.
 */
#include "db/provider/user_ddl.h"

#include <algorithm>
#include <array>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/control.h"
#include "core/text/join.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

using dv::text::trim;

dv::Unexpected<std::string> refuse(std::string text) { return dv::unexpected(std::move(text)); }

// Only ASCII letters change, so the bytes of other UTF-8 characters pass through intact.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = dv::text::ascii_upper(c);
  return out;
}

// Privilege names enter the statement unquoted, so this set is what limits them. The space admits
// names of several words such as "CREATE VIEW"; commas, parentheses and semicolons fail, and so
// does a column list such as "SELECT (a)".
bool is_privilege_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_';
}

// '*' and 40 hexadecimal digits: the server's own password hash.
bool is_mysql_password_hash(std::string_view p) {
  // The length of 41 is the star plus 40 digits; a shorter text that starts with a star is treated
  // as an ordinary password.
  if (p.size() != 41 || p[0] != '*') return false;
  for (char c : p.substr(1)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

dv::Expected<std::string> create_statement(ServerFlavour family, std::string_view user, std::string_view host,
                                           std::string_view password, PasswordDisplay display) {
  auto account = format_user_account(family, user, host);
  if (!account) return account;
  const bool has_password = !password.empty();
  const std::string lit = password_literal(family, password, display);
  switch (family) {
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb:
      // Without a password the account is created with no IDENTIFIED clause, whereas SQL Server
      // and Firebird below refuse the request.
      if (!has_password) return "CREATE USER " + *account;
      // The form is chosen by the real password, also when it is masked.
      return "CREATE USER " + *account +
             (is_mysql_password_hash(password) ? " IDENTIFIED BY PASSWORD " : " IDENTIFIED BY ") + lit;
    case ServerFlavour::Postgresql:
      // LOGIN is spelled out because CREATE ROLE alone makes a role that cannot connect.
      return "CREATE ROLE " + *account + " LOGIN" + (has_password ? " PASSWORD " + lit : std::string());
    case ServerFlavour::Mssql:
      if (!has_password) return refuse("MSSQL CREATE LOGIN için şifre zorunludur");
      return "CREATE LOGIN " + *account + " WITH PASSWORD = " + lit;
    case ServerFlavour::Firebird:
      if (!has_password) return refuse("Firebird CREATE USER için şifre zorunludur");
      return "CREATE USER " + *account + " PASSWORD " + lit;
    case ServerFlavour::Sqlite: break;
  }
  return refuse("SQLite kullanıcı/izin yönetimini desteklemiyor");
}

}  // namespace

// The result has three outcomes: an error, a target to write after ON, or an empty optional that
// makes build_privilege_ddl leave ON out.
dv::Expected<std::optional<std::string>> privilege_target(ServerFlavour family, const PrivilegeGrant& entry) {
  switch (entry.scope) {
    case PrivilegeScope::Global:
      if (is_mysql_family(family)) return std::optional<std::string>("*.*");
      // Server-level permissions in SQL Server are granted without an ON clause.
      if (family == ServerFlavour::Mssql) return std::optional<std::string>();
      return refuse(
          "PostgreSQL/Firebird küresel izinleri GRANT ile atanmaz (rol öznitelikleri veya şema nesneleri kullanın)");
    case PrivilegeScope::Database: {
      const std::string_view db = trim(entry.database);
      if (db.empty()) return refuse("Veritabanı adı boş olamaz");
      // Control characters are refused before the name is quoted, so quoting sees only names that
      // passed this test.
      if (dv::text::has_control_character(db)) return refuse("Geçersiz veritabanı adı: " + std::string(db));
      const std::string q = quote_identifier_by_family(family, db);
      switch (family) {
        case ServerFlavour::Mysql:
        case ServerFlavour::Mariadb: return std::optional<std::string>(q + ".*");
        case ServerFlavour::Postgresql: return std::optional<std::string>("DATABASE " + q);
        case ServerFlavour::Mssql: return std::optional<std::string>("DATABASE::" + q);
        case ServerFlavour::Firebird: return refuse("Firebird veritabanı seviyesi izinleri desteklemiyor");
        case ServerFlavour::Sqlite: break;
      }
      return refuse("SQLite kullanıcı/izin yönetimini desteklemiyor");
    }
    case PrivilegeScope::Table: break;
  }
  // Only the table scope gets this far; the other two returned inside the switch.
  const std::string_view table = trim(entry.table);
  if (table.empty()) return refuse("Tablo adı boş olamaz");
  if (dv::text::has_control_character(table)) return refuse("Geçersiz tablo adı: " + std::string(table));
  const std::string type = upper_ascii(trim(entry.object_type));
  static constexpr std::array<std::string_view, 6> kTypes = {"VIEW",     "TABLE",    "ROUTINE",
                                                             "FUNCTION", "SEQUENCE", "PROCEDURE"};
  // The type is written as a bare keyword, so it must be one of the six words. The comparison
  // follows upper-casing, which lets "view" pass, and an empty type is accepted and left to the
  // family's branch.
  if (!type.empty() && std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end())
    return refuse("Geçersiz nesne türü: " + type);
  const std::string_view db = trim(entry.database);
  switch (family) {
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb: {
      // With database shop, table orders and no type this gives the two quoted names joined by a
      // point. With no database the table name stands alone and the server resolves it in the
      // session's current database.
      std::string out = type.empty() ? std::string() : type + " ";
      if (!db.empty()) out += quote_identifier_by_family(family, db) + ".";
      return std::optional<std::string>(out + quote_identifier_by_family(family, table));
    }
    case ServerFlavour::Postgresql:
      // The entry's database field is written as the schema here, with public when it is blank,
      // and a missing type becomes TABLE.
      return std::optional<std::string>((type.empty() ? std::string("TABLE") : type) + " " +
                                        quote_identifier_by_family(family, db.empty() ? "public" : db) + "." +
                                        quote_identifier_by_family(family, table));
    case ServerFlavour::Mssql:
      if (db.empty()) return refuse("MSSQL tablo izni için veritabanı adı gerekir");
      return std::optional<std::string>("OBJECT::" + quote_identifier_by_family(family, db) + ".[dbo]." +
                                        quote_identifier_by_family(family, table));
    case ServerFlavour::Firebird: return std::optional<std::string>("TABLE " + quote_identifier_by_family(family, table));
    case ServerFlavour::Sqlite: break;
  }
  return refuse("SQLite kullanıcı/izin yönetimini desteklemiyor");
}

dv::Expected<std::string> join_privilege_list(ServerFlavour family, const std::vector<std::string>& privileges) {
  std::string out;
  for (const auto& p : privileges) {
    const std::string_view name = trim(p);
    // Blank names are skipped before any separator is added, so " select", "" and "insert" give
    // "SELECT, INSERT".
    if (name.empty()) continue;
    if (!std::all_of(name.begin(), name.end(), is_privilege_char))
      return refuse("Geçersiz izin adı: " + std::string(name));
    if (!out.empty()) out += ", ";
    out += upper_ascii(name);
  }
  if (!out.empty()) return out;
  // USAGE stands for no privileges in MySQL, which keeps a statement valid when only the grant
  // option is asked for.
  if (is_mysql_family(family)) return std::string("USAGE");
  return refuse("En az bir izin seçmelisiniz");
}

dv::Expected<std::optional<std::string>> build_privilege_ddl(ServerFlavour family, std::string_view user,
                                                             std::string_view host, const PrivilegeGrant& entry) {
  // A global or database entry with no privileges and no grant option yields no statement. A table
  // entry with an empty list goes on: it becomes USAGE on MySQL and MariaDB and an error
  // elsewhere.
  if (entry.scope != PrivilegeScope::Table && entry.privileges.empty() && !entry.with_grant_option)
    return std::optional<std::string>();
  // This comes before privilege_target, which would turn a blank table name into an error and so
  // fail the whole build.
  if (entry.scope == PrivilegeScope::Table && dv::text::is_blank(entry.table)) return std::optional<std::string>();
  auto account = format_user_account(family, user, host);
  if (!account) return dv::unexpected(std::move(account).error());
  auto target = privilege_target(family, entry);
  if (!target) return dv::unexpected(std::move(target).error());
  // The list is checked even where the REVOKE GRANT OPTION form below does not use it, so an
  // invalid privilege name still fails.
  auto list = join_privilege_list(family, entry.privileges);
  if (!list) return dv::unexpected(std::move(list).error());
  // The outer dereference yields the optional target; an empty one leaves no ON text.
  const std::string on = *target ? " ON " + **target : std::string();
  const bool mysql = is_mysql_family(family);
  if (entry.action == PrivilegeAction::Grant) {
    std::string out = "GRANT " + *list + on + " TO " + *account;
    if (mysql && entry.with_grant_option) out += " WITH GRANT OPTION";
    return std::optional<std::string>(std::move(out));
  }
  // The servers take the option away for every privilege at the level: the
  // privileges stay, and the option is not kept per privilege there.
  if (mysql && entry.with_grant_option)
    return std::optional<std::string>("REVOKE GRANT OPTION" + on + " FROM " + *account);
  return std::optional<std::string>("REVOKE " + *list + on + " FROM " + *account);
}

dv::Expected<std::vector<std::string>> build_user_ddl(EngineKind kind, const std::optional<std::string>& server_version,
                                                      const UserSpec& spec, PasswordDisplay display) {
  const ServerFlavour family = detect_server_flavour(kind, server_version).first;
  // These views point into spec, which has to stay unchanged while the statements are built.
  const std::string_view user = trim(spec.user);
  const std::string_view host = trim(spec.host);
  if (user.empty()) return refuse("Kullanıcı adı boş olamaz");
  const bool mysql = is_mysql_family(family);
  std::vector<std::string> out;

  // A password of blanks alone counts as none: an existing account keeps its password, and a new
  // one follows the no-password path of create_statement.
  const std::string_view password = spec.password ? trim(*spec.password) : std::string_view();
  if (spec.is_new) {
    auto create = create_statement(family, user, host, password, display);
    if (!create) return dv::unexpected(std::move(create).error());
    out.push_back(std::move(*create));
  } else if (!password.empty()) {
    auto change = build_password_change(family, user, host, password, display);
    if (!change) return dv::unexpected(std::move(change).error());
    out.push_back(std::move(*change));
  }

  // Privileges use the old name and host, so their statements must precede the rename; after it
  // the server would no longer know that account.
  for (const auto& entry : spec.privileges) {
    auto one = build_privilege_ddl(family, user, host, entry);
    if (!one) return dv::unexpected(std::move(one).error());
    // An empty optional means the entry asked for nothing and adds no statement.
    if (*one) out.push_back(std::move(**one));
  }

  // On MySQL and MariaDB an account is its name and host: a changed host
  // alone renames it, and a blank new host keeps the old one (RENAME USER
  // with a name alone would open the account to every host).
  const std::string_view typed_name = trim(spec.new_user);
  const std::string_view typed_host = trim(spec.new_host);
  const std::string_view new_name = mysql && typed_name.empty() ? user : typed_name;
  const std::string_view new_host = mysql && typed_host.empty() ? host : typed_host;
  // On MySQL, dv at % with a blank new name and new host localhost is a rename, since the name
  // falls back to dv and the hosts differ. On other families a blank new name means no rename, and
  // the host is not compared.
  const bool renamed = !new_name.empty() && (new_name != user || (mysql && new_host != host));
  if (renamed) {
    auto from = format_user_account(family, user, host);
    if (!from) return dv::unexpected(std::move(from).error());
    auto to = format_user_account(family, new_name, new_host);
    if (!to) return dv::unexpected(std::move(to).error());
    switch (family) {
      case ServerFlavour::Mysql:
      case ServerFlavour::Mariadb: out.push_back("RENAME USER " + *from + " TO " + *to); break;
      case ServerFlavour::Postgresql: out.push_back("ALTER ROLE " + *from + " RENAME TO " + *to); break;
      case ServerFlavour::Mssql: out.push_back("ALTER LOGIN " + *from + " WITH NAME = " + *to); break;
      case ServerFlavour::Firebird: out.push_back("ALTER USER " + *from + " RENAME TO " + *to); break;
      case ServerFlavour::Sqlite: return refuse("SQLite kullanıcı/izin yönetimini desteklemiyor");
    }
  }

  // Role statements run after the rename, so they must use the new name: renaming dv to ops and
  // assigning a role grants it to ops.
  const std::string_view member = renamed ? new_name : user;
  for (const auto& r : spec.roles) {
    const std::string_view role = trim(r.role);
    if (role.empty() || member.empty()) return refuse("Rol ve kullanıcı adı boş olamaz");
    if (family == ServerFlavour::Postgresql) {
      const std::string q_role = quote_identifier_by_family(family, role);
      const std::string q_member = quote_identifier_by_family(family, member);
      out.push_back(r.assign ? "GRANT " + q_role + " TO " + q_member : "REVOKE " + q_role + " FROM " + q_member);
    } else if (family == ServerFlavour::Mssql) {
      out.push_back("ALTER SERVER ROLE " + quote_identifier_by_family(family, role) +
                    (r.assign ? " ADD MEMBER " : " DROP MEMBER ") + quote_identifier_by_family(family, member));
    } else {
      // A single role entry on another family fails the whole build, and the statements collected
      // so far are dropped; an empty role list is accepted everywhere.
      return refuse("Rol üyeliği yalnızca PostgreSQL/MSSQL'de desteklenir");
    }
  }
  return out;
}

// The separator goes between statements, leaving a blank line after each semicolon.
std::string join_user_ddl(const std::vector<std::string>& statements) {
  return dv::text::join_texts(statements, ";\n\n");
}

}  // namespace dv::db
