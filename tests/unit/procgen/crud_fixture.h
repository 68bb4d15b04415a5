// Small tables for the CRUD generator's tests, described as a MySQL session
// describes them: every type as the server's text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/catalog_records.h"

namespace dv::test::crud {

enum Flag : unsigned { Key = 1, Auto = 2, Null = 4, Gen = 8, Hidden = 16 };

inline dv::db::ColumnDef col(std::string name, std::string raw, unsigned flags = 0,
                             std::optional<std::string> default_value = std::nullopt) {
  dv::db::ColumnDef c;
  c.name = std::move(name);
  c.data_type.kind = dv::db::DataType::Kind::Raw;
  c.data_type.raw = std::move(raw);
  c.primary_key = flags & Key;
  c.auto_increment = flags & Auto;
  c.nullable = flags & Null;
  c.generated = flags & Gen;
  c.invisible = flags & Hidden;
  c.default_value = std::move(default_value);
  return c;
}

// id (key, auto increment), email (required) and deleted_at (nullable).
inline std::vector<dv::db::ColumnDef> users() {
  return {col("id", "int(11)", Key | Auto), col("email", "varchar(120)"), col("deleted_at", "datetime", Null)};
}

}  // namespace dv::test::crud
