// The catalog of an opened backup, read from SQL Server's own system tables
// in one pass over the pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "bak/bak_reader.h"
#include "bak/bak_text.h"
#include "bak/bak_types.h"
#include "core/expected.h"

namespace dv::bak {

struct BakCatalog {
  BakInspection inspection;
  // In-row allocation units of the user tables: unit id -> table id.
  std::unordered_map<std::uint64_t, std::int32_t> unit_table;
};

Expected<BakCatalog> read_bak_catalog(BakReader& reader);

// A module definition held in one stored value, or none.
std::optional<std::string> parse_bak_module(ByteSpan value);

// The first table whose name equals NAME with ASCII letters compared
// without case (the list is sorted by name).
const BakTable* find_bak_table(const BakInspection& catalog, std::string_view name);

// Why TABLE's columns cannot be shown: none of its column records was read
// (every real table has one).
std::optional<std::string> columns_missing_text(const BakTable& table);

}  // namespace dv::bak
