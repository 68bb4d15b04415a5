// What a backup's catalog holds: tables with their columns and types, and
// the programmable objects with their definitions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dv::bak {

enum class BakType : std::uint8_t {
  BigInt, Int, SmallInt, TinyInt, Bit, Decimal, Numeric, Money, SmallMoney, Float, Real, DateTime,
  SmallDateTime, Date, Time, DateTime2, Char, VarChar, Text, NChar, NVarChar, NText, Binary, VarBinary,
  Image, UniqueIdentifier, Unknown,
};

// One variant of the closed type list with its fields: precision and scale
// of Decimal and Numeric, length of the character and binary kinds, the
// type id of Unknown.
struct BakTypeKind {
  BakType type = BakType::Unknown;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  std::uint16_t length = 0;
  std::uint8_t type_id = 0;
  bool operator==(const BakTypeKind&) const = default;
};

struct BakColumn {
  std::int32_t table_id = 0;
  std::int16_t col_id = 0;
  std::string name;
  BakTypeKind type_kind;
  std::string type_name;
  std::string mariadb_type;
  bool is_nullable = true;
  std::uint16_t length = 0;
  // Not in the reply: what reading the stored value needs.
  std::uint8_t type_id = 0;
  std::uint8_t scale = 0;
};

struct BakTable {
  std::int32_t id = 0;
  std::string name;
  std::string schema = "dbo";
  std::vector<BakColumn> columns;
  std::uint64_t estimated_rows = 0;
};

struct BakModule {
  std::int32_t id = 0;
  std::string name;
  std::string schema = "dbo";
  std::string object_type;
  std::optional<std::string> ddl_sql;
};

struct BakInspection {
  std::string database_name;
  std::uint64_t total_pages = 0;
  std::vector<BakTable> tables;
  std::vector<BakModule> views;
  std::vector<BakModule> procedures;
  std::vector<BakModule> triggers;
  std::vector<BakModule> functions;
};

struct BakTypeInfo {
  BakTypeKind kind;
  std::string type_name;
  std::string mariadb_type;
};
// The type of a column table entry: its type id, stored length, precision
// and scale.
BakTypeInfo bak_type_for(std::uint8_t type_id, std::uint16_t stored_length, std::uint8_t precision,
                         std::uint8_t scale);
std::string mariadb_type_for(const BakTypeKind& kind);

// Binary kinds go to MariaDB as bytes.
bool is_binary_kind(const BakTypeKind& kind);

}  // namespace dv::bak
