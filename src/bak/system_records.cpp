/*
 * Reads rows of the system tables into plain structs for the catalog. Each reader first checks
 * that the fixed part is long enough for the fields it needs and returns none if it is not;
 * objects and columns are also dropped by id after decoding. Offsets here count from the fixed
 * part, 4 bytes into the record.
 */
#include "bak/system_records.h"

#include <string_view>

#include <fmt/format.h>

#include "bak/bak_text.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace dv::bak {
namespace {

// Does no bounds check: the caller must have made sure that at + 4 bytes are there.
std::int32_t i32_at(const PageRecord& r, std::size_t at) { return static_cast<std::int32_t>(le32(r.fixed.data() + at)); }

ObjectKind kind_of(std::string_view code) {
  if (code == "U") return ObjectKind::UserTable;
  if (code == "S") return ObjectKind::SystemTable;
  if (code == "V") return ObjectKind::View;
  if (code == "P") return ObjectKind::Procedure;
  if (code == "TR") return ObjectKind::Trigger;
  if (code == "FN" || code == "IF" || code == "TF" || code == "FS" || code == "FT") return ObjectKind::Function;
  return ObjectKind::Other;
}

bool left_out_name(std::string_view name) {
  for (std::string_view prefix : {"db_", "sys", "trace_", "queue_", "filestream_", "##"})
    if (name.starts_with(prefix)) return true;
  return false;
}

}  // namespace

std::string stored_name(const PageRecord& r) {
  if (r.var_values.empty()) return {};
  const std::string text = utf16le_until_zero(r.var_values.front());
  // Copied into a new string because the trimmed view points into the local text.
  return std::string(dv::text::trim_white_space(trim_nul(text)));
}

std::optional<CatalogObject> read_object(const PageRecord& r) {
  if (r.fixed.size() < 8) return std::nullopt;
  CatalogObject o;
  o.id = i32_at(r, 0);
  o.name = stored_name(r);
  if (o.name.empty()) o.name = fmt::format("obj_{}", o.id);
  // The code takes bytes 12 to 14, hence the 15; shorter records use bytes 5 and 6, which the
  // check for 8 above covers.
  const auto code_bytes = r.fixed.size() >= 15 ? r.fixed.subspan(12, 3) : r.fixed.subspan(5, 2);
  const std::string code = dv::text::to_valid_utf8(as_chars(code_bytes));
  // kind_of compares whole codes, so the padding must go first: "U  " would otherwise count as
  // Other.
  o.type_code = std::string(dv::text::trim_white_space(trim_nul(code)));
  o.kind = kind_of(o.type_code);
  if (left_out_name(o.name) || o.id < 101) return std::nullopt;
  return o;
}

std::optional<BakColumn> read_column(const PageRecord& r) {
  if (r.fixed.size() < 19) return std::nullopt;
  const std::uint8_t* f = r.fixed.data();
  BakColumn c;
  c.table_id = i32_at(r, 0);
  c.col_id = static_cast<std::int16_t>(le16(f + 6));
  c.type_id = f[10];
  c.length = le16(f + 15);
  c.scale = f[18];
  // A set low bit in byte 23 means NOT NULL. Records under 27 bytes are taken as nullable.
  c.is_nullable = r.fixed.size() < 27 || (f[23] & 1) == 0;
  c.name = stored_name(r);
  if (c.name.empty()) c.name = fmt::format("col_{}", c.col_id);
  // Bytes 17 and 18 are precision and scale; the type is derived from the raw byte length, which
  // bak_type_for halves itself for the N types.
  auto type = bak_type_for(c.type_id, c.length, f[17], f[18]);
  c.type_kind = type.kind;
  c.type_name = std::move(type.type_name);
  c.mariadb_type = std::move(type.mariadb_type);
  if (c.table_id < 101 || c.col_id < 1) return std::nullopt;
  return c;
}

std::optional<ModuleValue> read_module_value(const PageRecord& r) {
  if (r.fixed.size() <= 4) return std::nullopt;
  ModuleValue v;
  v.value_class = r.fixed[0];
  v.object_id = i32_at(r, 1);
  // The sub-object id is 4 bytes wide if the record reaches byte 9, or 2 bytes, sign-extended, if
  // it reaches byte 7; otherwise it stays 0.
  if (r.fixed.size() >= 9) {
    v.sub_object_id = i32_at(r, 5);
  } else if (r.fixed.size() >= 7) {
    v.sub_object_id = static_cast<std::int16_t>(le16(r.fixed.data() + 5));
  }
  return v;
}

// auid bigint, type tinyint, ownerid bigint, ...
std::optional<AllocationUnit> read_allocation_unit(const PageRecord& r) {
  // 8 + 1 + 8 bytes make 17.
  if (r.fixed.size() < 17) return std::nullopt;
  return AllocationUnit{le64(r.fixed.data()), r.fixed[8], le64(r.fixed.data() + 9)};
}

// rowsetid bigint, ownertype tinyint, idmajor int, ...
std::optional<Rowset> read_rowset(const PageRecord& r) {
  // The object id follows 8 + 1 bytes and ends at 13.
  if (r.fixed.size() < 13) return std::nullopt;
  return Rowset{le64(r.fixed.data()), i32_at(r, 9)};
}

}  // namespace dv::bak
