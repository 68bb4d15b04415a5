#include "backup/mssql/names.h"

#include "db/quoting/quoting.h"

namespace dv::backup {

std::string quote_mssql_name(std::string_view name) {
  return dv::db::quote_identifier_by_family(dv::db::ServerFlavour::Mssql, name);
}

std::string quote_mssql_qualified(std::string_view schema, std::string_view name) {
  return quote_mssql_name(schema) + "." + quote_mssql_name(name);
}

std::vector<std::string> quote_mssql_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(quote_mssql_name(n));
  return out;
}

std::string mssql_n_literal(std::string_view text) {
  return dv::db::quote_literal_doubled(dv::db::ServerFlavour::Mssql, text, true);
}

}  // namespace dv::backup
