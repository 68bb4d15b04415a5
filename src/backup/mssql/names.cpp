/*
 * Quotes each part of a name separately before joining, so a dot inside a part stays within its
 * brackets: schema a.b with name c gives [a.b].[c].
 */
#include "backup/mssql/names.h"

#include "db/quoting/quoting.h"

namespace dv::backup {

std::string quote_mssql_qualified(std::string_view schema, std::string_view name) {
  return db::quote_identifier_by_family(db::ServerFlavour::Mssql, schema) + "." +
         db::quote_identifier_by_family(db::ServerFlavour::Mssql, name);
}

std::vector<std::string> quote_mssql_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(db::quote_identifier_by_family(db::ServerFlavour::Mssql, n));
  return out;
}

}  // namespace dv::backup
