/*
 * Writes the statements that list, create, change and drop roles on PostgreSQL and SQL Server, and
 * turns the list query's rows into entries. Both list queries put the name in the first column and
 * the system flag in the second, and role_entries reads them by position, so the two must change
 * together. save_role_statements returns early for a new role and otherwise gathers an optional
 * password change and an optional rename. Its statements can hold the password in clear text, so
 * they are for sending and not for logging.
 */
#include "db/provider/roles.h"

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/control.h"
#include "db/cell_text.h"
#include "db/provider/account.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

using dv::text::trim;

dv::Unexpected<std::string> refuse(std::string text) { return dv::unexpected(std::move(text)); }

std::string not_supported(ServerFlavour family) {
  return "Rol yönetimi bu ailede desteklenmiyor (" + std::string(flavour_display_name(family)) + ")";
}

// PostgreSQL's query yields a comparison and SQL Server's a 1 or 0, so the flag is read by cell
// kind. A missing column, a null, a blob or any other text counts as not system.
bool is_system_flag(const Row& row) {
  if (row.size() < 2) return false;
  const CellValue& c = row[1];
  switch (cell_kind(c)) {
    case CellKind::Bool: return std::get<bool>(c);
    case CellKind::Int: return std::get<std::int64_t>(c) != 0;
    // NaN compares unequal to zero and so counts as set.
    case CellKind::Float: return !(std::get<double>(c) == 0.0);
    case CellKind::Text: {
      const std::string t = dv::text::ascii_lower(trim(std::get<std::string>(c)));
      return t == "true" || t == "t" || t == "1";
    }
    case CellKind::Null:
    case CellKind::Blob: break;
  }
  return false;
}

}  // namespace

std::string cell_text(const CellValue& cell) {
  return cell_to_text(cell, {.bytes = CellTextOptions::BytesAs::Utf8, .null_empty = true}).value_or(std::string());
}

dv::Expected<std::string> role_list_sql(ServerFlavour family) {
  // left(), not LIKE 'pg_%': the underscore is a wildcard there (pgadmin).
  if (family == ServerFlavour::Postgresql)
    return std::string("SELECT rolname, (left(rolname, 3) = 'pg_') AS is_system FROM pg_roles ORDER BY rolname");
  if (family == ServerFlavour::Mssql)
    return std::string(
        "SELECT name, CASE WHEN is_fixed_role = 1 THEN 1 ELSE 0 END AS is_system FROM sys.server_principals "
        "WHERE type = 'R' ORDER BY name");
  return refuse(not_supported(family));
}

// Keeps the order of the rows, which the query has already sorted, and does not merge duplicates.
std::vector<RoleEntry> role_entries(const std::vector<Row>& rows) {
  std::vector<RoleEntry> out;
  for (const auto& row : rows) {
    if (row.empty()) continue;
    const std::string text = cell_text(row[0]);
    const std::string_view name = trim(text);
    if (name.empty()) continue;
    out.push_back({std::string(name), is_system_flag(row)});
  }
  return out;
}

dv::Expected<std::string> drop_role_statement(ServerFlavour family, std::string_view name) {
  const std::string_view n = trim(name);
  if (n.empty()) return refuse("Rol adı boş olamaz");
  if (family == ServerFlavour::Postgresql) {
    if (dv::text::has_control_character(n)) return refuse("Geçersiz rol adı: " + std::string(n));
    return "DROP ROLE " + quote_identifier_by_family(family, n);
  }
  if (family == ServerFlavour::Mssql) return "DROP SERVER ROLE " + quote_identifier_by_family(family, n);
  return refuse(not_supported(family));
}

dv::Expected<std::vector<std::string>> save_role_statements(ServerFlavour family, const RoleSpec& spec) {
  const std::string_view name = trim(spec.name);
  if (name.empty()) return refuse("Rol adı boş olamaz");
  // A missing, empty or blank password becomes an empty view, which further down means that no
  // password is written. The views here point into spec and must not outlive it.
  const std::string_view password = spec.password ? trim(*spec.password) : std::string_view();
  if (spec.is_new) {
    if (dv::text::has_control_character(name)) return refuse("Geçersiz rol adı: " + std::string(name));
    const std::string q = quote_identifier_by_family(family, name);
    if (family == ServerFlavour::Postgresql) {
      std::string sql = "CREATE ROLE " + q;
      if (!password.empty()) sql += " PASSWORD " + password_literal(family, password, PasswordDisplay::Reveal);
      return std::vector<std::string>{std::move(sql)};
    }
    if (family == ServerFlavour::Mssql) return std::vector<std::string>{"CREATE SERVER ROLE " + q};
    return refuse(not_supported(family));
  }
  std::optional<std::string> rename;
  const std::string_view new_name = trim(spec.new_name);
  // Both sides are trimmed and compared exactly: "a" against " a " is no rename, "a" against "A"
  // is one.
  if (!new_name.empty() && new_name != name) {
    if (dv::text::has_control_character(name)) return refuse("Geçersiz rol adı: " + std::string(name));
    if (dv::text::has_control_character(new_name))
      return refuse("Geçersiz yeni rol adı: " + std::string(new_name));
    const std::string from = quote_identifier_by_family(family, name);
    const std::string to = quote_identifier_by_family(family, new_name);
    if (family == ServerFlavour::Postgresql)
      rename = "ALTER ROLE " + from + " RENAME TO " + to;
    else if (family == ServerFlavour::Mssql)
      rename = "ALTER SERVER ROLE " + from + " WITH NAME = " + to;
    else
      return refuse("Rol yeniden adlandırma bu ailede desteklenmiyor (" +
                    std::string(flavour_display_name(family)) + ")");
  }
  // On PostgreSQL, name "a", new name "b" and a password give two statements: the password change
  // for a, then the rename to b.
  std::vector<std::string> out;
  // The password is set under the current name, before the rename.
  if (family == ServerFlavour::Postgresql && !password.empty()) {
    auto change = build_password_change(family, name, {}, password, PasswordDisplay::Reveal);
    // The error is wrapped anew because change holds a string while this function returns a
    // vector.
    if (!change) return dv::unexpected(std::move(change).error());
    out.push_back(std::move(*change));
  }
  if (rename) out.push_back(std::move(*rename));
  // Reached when the new name is blank or unchanged and there is no password to write; a password
  // alone on another family than PostgreSQL ends here as well. This keeps a successful result from
  // being an empty list.
  if (out.empty()) return refuse("Hiçbir değişiklik üretilmedi");
  return out;
}

}  // namespace dv::db
