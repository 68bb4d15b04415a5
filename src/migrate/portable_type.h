// The engine-neutral column type of a cross-engine migration: one of 23
// variants with the fields that variant has. Read from its adjacently
// tagged JSON form ({"kind": ..., "details": ...} or [kind, details]).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/cursor.h"
#include "core/json/key_order.h"
#include "core/json/record.h"

namespace dv::migrate {

enum class PortableKind : std::uint8_t {
  TinyInt, SmallInt, Int, BigInt, Decimal, Float, Double, Boolean, Char, VarChar, Text, Binary,
  VarBinary, Blob, Date, Time, DateTime, DateTimeTz, Uuid, Json, Enum, Set, Custom,
};

constexpr auto json_enum(dv::json::Tag<PortableKind>) {
  using K = PortableKind;
  return dv::json::enumeration<K>(
      "PortableKind",
      {{"TinyInt", K::TinyInt}, {"SmallInt", K::SmallInt}, {"Int", K::Int}, {"BigInt", K::BigInt},
       {"Decimal", K::Decimal}, {"Float", K::Float}, {"Double", K::Double}, {"Boolean", K::Boolean},
       {"Char", K::Char}, {"VarChar", K::VarChar}, {"Text", K::Text}, {"Binary", K::Binary},
       {"VarBinary", K::VarBinary}, {"Blob", K::Blob}, {"Date", K::Date}, {"Time", K::Time},
       {"DateTime", K::DateTime}, {"DateTimeTz", K::DateTimeTz}, {"Uuid", K::Uuid}, {"Json", K::Json},
       {"Enum", K::Enum}, {"Set", K::Set}, {"Custom", K::Custom}});
}

// Only the fields of `kind` mean anything: `is_unsigned` of the integers,
// `precision` and `scale` of Decimal, `precision` of the temporal kinds,
// `length` of Char/VarChar/Binary/VarBinary, `max_bytes` of Text/Blob,
// `values` of Enum/Set, `raw_sql` of Custom.
struct PortableType {
  PortableKind kind = PortableKind::Custom;
  bool is_unsigned = false;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  std::uint32_t length = 0;
  std::optional<std::uint64_t> max_bytes;
  std::vector<std::string> values;
  std::string raw_sql;
  bool operator==(const PortableType&) const = default;

  static PortableType of(PortableKind k) {
    PortableType t;
    t.kind = k;
    return t;
  }
};

inline void json_read(dv::json::Cursor& c, PortableKind& out) { dv::json::read_enum_key_ordered(c, out); }
void json_read(dv::json::Cursor& c, PortableType& out);

}  // namespace dv::migrate
