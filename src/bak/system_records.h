// Records of the system tables the catalog reads: objects, columns, module
// values, allocation units and rowsets. Fields lie at fixed offsets of the
// record's fixed part; names are the first variable value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bak/bak_types.h"
#include "bak/page.h"

namespace dv::bak {

inline constexpr std::uint32_t kRowsetTable = 5;
inline constexpr std::uint32_t kAllocationUnitTable = 7;
inline constexpr std::uint32_t kObjectTable = 34;
inline constexpr std::uint32_t kColumnTable = 41;
inline constexpr std::uint32_t kModuleTable = 60;
inline constexpr std::uint8_t kInRowData = 1;

enum class ObjectKind : std::uint8_t { UserTable, SystemTable, View, Procedure, Trigger, Function, Other };

struct CatalogObject {
  std::int32_t id = 0;
  std::string name;
  ObjectKind kind = ObjectKind::Other;
  std::string type_code;
};

struct ModuleValue {
  std::uint8_t value_class = 0;
  std::int32_t object_id = 0;
  std::int32_t sub_object_id = 0;
};

struct AllocationUnit {
  std::uint64_t id = 0;
  std::uint8_t type = 0;
  std::uint64_t rowset_id = 0;
};

struct Rowset {
  std::uint64_t id = 0;
  std::int32_t object_id = 0;
};

// The stored name: UTF-16LE units of the first variable value.
std::string stored_name(const PageRecord& r);

// A listed object (none for short records and the objects the catalog
// leaves out: system names, ids below 101).
std::optional<CatalogObject> read_object(const PageRecord& r);
std::optional<BakColumn> read_column(const PageRecord& r);
std::optional<ModuleValue> read_module_value(const PageRecord& r);
std::optional<AllocationUnit> read_allocation_unit(const PageRecord& r);
std::optional<Rowset> read_rowset(const PageRecord& r);

}  // namespace dv::bak
