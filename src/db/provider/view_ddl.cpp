/*
 * Builds the statements that create, replace or drop a view. Both builders pass the name through
 * the same check and quoting first, and return its error unchanged. Creation then splits: MySQL
 * and MariaDB get the full set of clauses, while other families get only an opening, the name and
 * the body.
 */
#include "db/provider/view_ddl.h"

#include "core/text/blank.h"
#include "db/provider/object_name_rule.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

dv::Expected<std::string> quoted_view_name(ServerFlavour family, std::string_view given) {
  const std::string_view name = dv::text::trim(given);
  if (name.empty()) return dv::unexpected(std::string("Görünüm adı boş olamaz"));
  // The check runs on the trimmed, still unquoted name, and that same trimmed text is what gets
  // quoted.
  if (!is_plain_object_name(name)) return dv::unexpected("Geçersiz görünüm adı: " + std::string(name));
  return quote_identifier_by_family(family, name);
}

// Quotes, spaces and parentheses are outside this set, so an account typed with its own quotes is
// refused, and so is CURRENT_USER().
bool is_definer_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%' || c == '-' ||
         c == '.' || c == '@' || c == '_';
}

// An account is written 'user'@'host' (split at the last "@"): unquoted,
// dv@% and dv@my-host.x are syntax errors. A word without "@" (such as
// CURRENT_USER) stays as typed.
std::string definer_text(ServerFlavour family, std::string_view definer) {
  // Splitting at the last sign keeps an earlier one in the user part: a@b@host becomes 'a@b' and
  // 'host'.
  const std::size_t at = definer.rfind('@');
  if (at == std::string_view::npos) return std::string(definer);
  return quote_literal_doubled(family, definer.substr(0, at)) + "@" + quote_literal_doubled(family, definer.substr(at + 1));
}

}  // namespace

dv::Expected<std::string> build_view_ddl(ServerFlavour family, const ViewSpec& spec) {
  auto name = quoted_view_name(family, spec.name);
  if (!name) return name;
  const std::string_view body = dv::text::trim(spec.body);
  if (body.empty()) return dv::unexpected(std::string("SELECT ifadesi boş olamaz"));

  if (!is_mysql_family(family)) {
    // SQL Server and Firebird have no CREATE OR REPLACE VIEW.
    const bool alter = family == ServerFlavour::Mssql || family == ServerFlavour::Firebird;
    // Without or_replace each family gets a plain CREATE, which fails on the server if the view
    // exists.
    const char* opening = !spec.or_replace ? "CREATE " : alter ? "CREATE OR ALTER " : "CREATE OR REPLACE ";
    return opening + std::string("VIEW ") + *name + " AS\n" + std::string(body);
  }

  // MySQL's grammar fixes the order of these clauses: OR REPLACE, ALGORITHM, DEFINER, SQL
  // SECURITY, then VIEW.
  std::string out = "CREATE ";
  if (spec.or_replace) out += "OR REPLACE ";
  if (spec.algorithm == ViewAlgorithm::Merge) out += "ALGORITHM = MERGE ";
  if (spec.algorithm == ViewAlgorithm::Temptable) out += "ALGORITHM = TEMPTABLE ";
  const std::string_view definer = dv::text::trim(spec.definer);
  if (!definer.empty()) {
    for (char c : definer)
      if (!is_definer_char(c)) return dv::unexpected("Geçersiz DEFINER: " + std::string(definer));
    out += "DEFINER = " + definer_text(family, definer) + " ";
  }
  // The security clause is written in either case, with DEFINER for any value other than Invoker.
  out += spec.sql_security == ViewSecurity::Invoker ? "SQL SECURITY INVOKER " : "SQL SECURITY DEFINER ";
  out += "VIEW " + *name + " AS\n";
  out += body;
  // The check option belongs after the SELECT, so it is appended once the body is in place.
  if (spec.check_option == ViewCheckOption::Cascaded) out += "\nWITH CASCADED CHECK OPTION";
  if (spec.check_option == ViewCheckOption::Local) out += "\nWITH LOCAL CHECK OPTION";
  return out;
}

dv::Expected<std::string> build_drop_view(ServerFlavour family, std::string_view name) {
  auto quoted = quoted_view_name(family, name);
  if (!quoted) return quoted;
  return "DROP VIEW IF EXISTS " + *quoted;
}

}  // namespace dv::db
