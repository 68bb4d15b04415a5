/*
 * Turns raw catalog rows into typed records by column position, so the order of columns in the
 * queries must match the indexes used here. An unreadable required cell fails the whole read and
 * drops the records gathered so far, which keeps an incomplete list from passing for a full one.
 */
#include "backup/mssql/catalog_rows.h"

#include <fmt/format.h>

#include "backup/mssql/catalog_query.h"
#include "backup/mssql/cell_integers.h"

namespace dv::backup {

namespace {

std::optional<std::int64_t> integer_at(const dv::db::Row& row, std::size_t i) {
  // A missing cell and one that is not an integer both give none, so the callers need only one
  // check.
  return i < row.size() ? cell_to_i64(row[i]) : std::nullopt;
}

}  // namespace

dv::Expected<std::vector<std::string>> read_schema_names(const std::vector<dv::db::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    const std::string* name = text_at(row, 0);
    if (!name) return dv::unexpected(std::string("MSSQL şema adı okunamadı."));
    out.push_back(*name);
  }
  return out;
}

dv::Expected<std::vector<MssqlModule>> read_module_rows(const std::vector<dv::db::Row>& rows,
                                                        const std::string& database) {
  std::vector<MssqlModule> out;
  for (const auto& row : rows) {
    const auto id = integer_at(row, 0);
    if (!id) return dv::unexpected(std::string("MSSQL modül nesne kimliği okunamadı."));
    MssqlModule m;
    m.object_id = *id;
    // Columns 1 to 3 in the order type, schema, name. The error gives the column's index: a schema
    // that is not text reports 2.
    std::string* fields[] = {&m.type, &m.schema, &m.name};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string* t = text_at(row, k + 1);
      if (!t) return dv::unexpected(fmt::format("{} modül metaverisi eksik ({}).", database, k + 1));
      *fields[k] = *t;
    }
    // Read after the names because its error has to say which module is concerned.
    const std::string* definition = text_at(row, 4);
    if (!definition)
      return dv::unexpected(fmt::format(
          "{}.{} ({}) şifreli veya tanımı okunamıyor; eksik yedeği önlemek için işlem durduruldu.", m.schema, m.name,
          m.type));
    m.definition = *definition;
    // Unlike the cells above, an unreadable flag is no error and counts as false.
    m.uses_ansi_nulls = flag_at(row, 5);
    m.uses_quoted_identifier = flag_at(row, 6);
    out.push_back(std::move(m));
  }
  return out;
}

dv::Expected<std::vector<MssqlModuleDependency>> read_dependency_rows(const std::vector<dv::db::Row>& rows) {
  std::vector<MssqlModuleDependency> out;
  for (const auto& row : rows) {
    const auto from = integer_at(row, 0);
    if (!from) return dv::unexpected(std::string("MSSQL modül bağımlılık kimliği okunamadı."));
    const auto to = integer_at(row, 1);
    if (!to) return dv::unexpected(std::string("MSSQL hedef bağımlılık kimliği okunamadı."));
    // The order sets the direction: the first id is the module that refers, the second the object
    // it refers to.
    out.push_back({*from, *to});
  }
  return out;
}

}  // namespace dv::backup
