/*
 * Rebuilds a database's catalog from the pages of its backup. One walk sorts what it finds into
 * Gathered: records of the system tables are decoded, while pages of other allocation units only
 * add to a row count. Table identity and row counts live in different records that may come in any
 * order, so nothing is joined until assemble runs after the walk. It links unit to rowset to
 * object, attaches columns and module texts, and sorts the lists by name.
 */
#include "bak/bak_catalog.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bak/page_walk.h"
#include "bak/system_records.h"
#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace dv::bak {
namespace {

// The allocation unit id a system table's pages carry: the object id moved up 16 bits, so object 5
// gives 5 * 65536 = 327680.
constexpr std::uint64_t system_unit(std::uint32_t object_id) { return static_cast<std::uint64_t>(object_id) << 16; }

std::string boot_database_name(const PageRecord& r) {
  // The name field takes bytes 48 to 303 of the fixed part, so a shorter record cannot hold it and
  // subspan must not be reached.
  if (r.fixed.size() < 304) return "UnknownDB";
  std::string name = utf16le_text(r.fixed.subspan(48, 256));
  std::size_t at = 0;
  std::size_t end = 0;
  while (at < name.size()) {
    const std::int32_t c = dv::text::next_code_point(name, at);
    // The field is wider than most names, so the text ends at the first control character or at
    // U+2020, which is what two space bytes (0x20 0x20) read as in UTF-16. end trails one
    // character behind at, leaving the stopping character out.
    if ((c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) || c == 0x2020) break;
    end = at;
  }
  const std::string_view kept = dv::text::trim_white_space(std::string_view(name).substr(0, end));
  return kept.empty() ? "UnknownDB" : std::string(kept);
}

Expected<std::string> read_database_name(BakReader& reader) {
  constexpr const char* kUnreadable = "Açılış sayfası (Page 1:9) okunamadı.";
  // The arguments are page id 9, then file id 1, the reverse of the 1:9 notation in the message.
  const auto offset = reader.find_page(9, 1);
  if (!offset) return unexpected(std::string(kUnreadable));
  const PageBytes* page = reader.read_page(*offset);
  if (page == nullptr) return unexpected(std::string(kUnreadable));
  const PageHeader h = read_page_header(page->data());
  const auto slot = slot_offset(*page, 0);
  std::optional<PageRecord> record;
  // The record is parsed only when the header counts a slot and slot 0 has a usable offset; its
  // span stops at the page end.
  if (h.slot_count != 0 && slot) record = parse_page_record(page->data() + *slot, kPageSize - *slot);
  if (!record) return unexpected(std::string("Veritabanı açılış sayfası bilgisi ayrıştırılamadı."));
  return boot_database_name(*record);
}

// Everything one pass over the pages gathers.
struct Gathered {
  std::vector<CatalogObject> objects;
  std::vector<BakColumn> columns;
  // Object id to sub-object id to piece. The inner map is ordered, which lets module_texts join a
  // definition's pieces in sequence.
  std::map<std::int32_t, std::map<std::int32_t, std::string>> keyed_modules;
  // Definitions whose record gave no usable object id; module_texts matches them to objects by
  // name.
  std::vector<std::string> loose_modules;
  std::unordered_map<std::uint64_t, AllocationUnit> units;
  std::unordered_map<std::uint64_t, std::int32_t> rowset_object;
  std::unordered_map<std::uint64_t, std::uint64_t> unit_rows;
};

// The first record seen for an id wins and later ones are dropped, since pages of unit 0 can offer
// the same object again.
void add_object(Gathered& g, CatalogObject o) {
  for (const auto& seen : g.objects)
    if (seen.id == o.id) return;
  g.objects.push_back(std::move(o));
}

void add_column(Gathered& g, BakColumn c) {
  for (const auto& seen : g.columns)
    if (seen.table_id == c.table_id && seen.col_id == c.col_id) return;
  g.columns.push_back(std::move(c));
}

void add_module_value(Gathered& g, const PageRecord& r) {
  const auto v = read_module_value(r);
  if (!v) return;
  // Only a record of class 1 with an object id from 101 up is filed by id. The first value that
  // parses is kept, and a later record with the same two ids replaces it, unlike objects and
  // columns, where the first stays.
  if (v->value_class == 1 && v->object_id >= 101 && !r.var_values.empty()) {
    for (const auto& value : r.var_values) {
      if (auto text = parse_bak_module(value)) {
        g.keyed_modules[v->object_id][v->sub_object_id] = std::move(*text);
        return;
      }
    }
  }
  for (const auto& value : r.var_values)
    if (auto text = parse_bak_module(value)) g.loose_modules.push_back(std::move(*text));
}

bool is_system_unit(std::uint64_t unit) {
  for (std::uint32_t t : {kObjectTable, kColumnTable, kModuleTable, kAllocationUnitTable, kRowsetTable})
    if (unit == system_unit(t)) return true;
  // Unit 0 names no owner, so such pages go through record decoding too instead of being counted
  // as user rows.
  return unit == 0;
}

// A user table's page only counts its rows; their status bytes say enough.
std::uint64_t row_count(const PageBytes& page, const PageHeader& h) {
  std::uint64_t n = 0;
  for (std::size_t j = 0, slots = slots_to_read(h); j < slots; ++j) {
    const auto at = slot_offset(page, j);
    if (at && record_is_row(page[*at])) ++n;
  }
  return n;
}

void gather_page(Gathered& g, const PageBytes& page, const PageHeader& h) {
  const std::uint64_t unit = allocation_unit(h);
  if (!is_system_unit(unit)) {
    g.unit_rows[unit] += row_count(page, h);
    return;
  }
  // A page without a unit could belong to several tables, so its records are offered to the
  // object, column and module readers alike. Allocation units and rowsets are taken from their own
  // units alone.
  const bool all = unit == 0;
  for_each_row_record(page, h, [&](const PageRecord& r) {
    if (all || unit == system_unit(kObjectTable)) {
      if (auto o = read_object(r)) add_object(g, std::move(*o));
    }
    if (all || unit == system_unit(kColumnTable)) {
      if (auto c = read_column(r)) add_column(g, std::move(*c));
    }
    if (all || unit == system_unit(kModuleTable)) add_module_value(g, r);
    if (unit == system_unit(kAllocationUnitTable)) {
      if (auto u = read_allocation_unit(r)) g.units.emplace(u->id, *u);
    } else if (unit == system_unit(kRowsetTable)) {
      if (auto s = read_rowset(r)) g.rowset_object.emplace(s->id, s->object_id);
    }
    // Returning true keeps the record walk going, whether or not this record was of use.
    return true;
  });
}

// Both arguments must already be upper case. Naming the object somewhere is not enough, as a
// procedure may merely query it: the name must also stand within the 200-long stretch starting at
// the first CREATE of some module kind.
bool loose_text_matches(const std::string& upper, const std::string& name) {
  const bool named = upper.find("[" + name + "]") != std::string::npos ||
                     upper.find(".[" + name + "]") != std::string::npos ||
                     upper.find("." + name) != std::string::npos || upper.find(" " + name) != std::string::npos;
  if (!named) return false;
  static constexpr std::string_view kKeywords[] = {"CREATE PROCEDURE", "CREATE PROC", "CREATE VIEW",
                                                   "CREATE TRIGGER", "CREATE FUNCTION"};
  for (auto keyword : kKeywords) {
    const auto at = upper.find(keyword);
    if (at == std::string::npos) continue;
    const std::string_view window = dv::text::utf8_prefix(std::string_view(upper).substr(at), 200);
    if (window.find(name) != std::string_view::npos) return true;
  }
  return false;
}

std::map<std::int32_t, std::string> module_texts(const Gathered& g) {
  std::map<std::int32_t, std::string> texts;
  for (const auto& [id, pieces] : g.keyed_modules) {
    std::string joined;
    // Pieces are joined by ascending sub-object id, so pieces stored as 2 then 1 still come out as
    // 1, 2.
    for (const auto& [sub, piece] : pieces) joined += piece;
    if (!joined.empty()) texts.emplace(id, std::move(joined));
  }
  std::vector<std::string> upper;
  upper.reserve(g.loose_modules.size());
  for (const auto& t : g.loose_modules) upper.push_back(dv::text::to_upper_text(t));
  for (const auto& o : g.objects) {
    // A text filed by id takes precedence over a match by name.
    if (texts.contains(o.id)) continue;
    const std::string name = dv::text::to_upper_text(dv::text::trim_white_space(o.name));
    for (std::size_t i = 0; i < upper.size(); ++i) {
      if (loose_text_matches(upper[i], name)) {
        texts.emplace(o.id, g.loose_modules[i]);
        // The first matching text in file order is taken. It is copied and not used up, so it can
        // serve another object as well.
        break;
      }
    }
  }
  return texts;
}

template <class T>
void sort_by_name(std::vector<T>& v) {
  // Names compare byte by byte, and equal names keep the order they were found in, which decides
  // the one find_bak_table returns.
  std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) { return a.name < b.name; });
}

BakCatalog assemble(Gathered g, std::string database_name, std::uint64_t total_pages) {
  BakCatalog out;
  auto& c = out.inspection;
  c.database_name = std::move(database_name);
  c.total_pages = total_pages;
  for (const auto& [unit, info] : g.units) {
    // Only in-row units lead to a table's row records. Counting the other kinds would add their
    // records to the row estimate.
    if (info.type != kInRowData) continue;
    auto owner = g.rowset_object.find(info.rowset_id);
    if (owner != g.rowset_object.end()) out.unit_table.emplace(unit, owner->second);
  }
  std::unordered_map<std::int32_t, std::uint64_t> table_rows;
  for (const auto& [unit, table] : out.unit_table) {
    auto rows = g.unit_rows.find(unit);
    // A table may own several units, so their counts are summed: units with 40 and 25 rows give
    // 65.
    if (rows != g.unit_rows.end()) table_rows[table] += rows->second;
  }
  const auto texts = module_texts(g);
  for (auto& o : g.objects) {
    if (o.kind == ObjectKind::UserTable) {
      BakTable t;
      t.id = o.id;
      t.name = o.name;
      for (const auto& col : g.columns)
        if (col.table_id == o.id) t.columns.push_back(col);
      // Column order matters beyond display: place_columns adds up byte offsets in this order, so
      // an unsorted list would misplace values.
      std::stable_sort(t.columns.begin(), t.columns.end(),
                       [](const BakColumn& a, const BakColumn& b) { return a.col_id < b.col_id; });
      // Indexing the map yields 0 for a table with no counted pages.
      t.estimated_rows = table_rows[o.id];
      c.tables.push_back(std::move(t));
      continue;
    }
    std::vector<BakModule>* list = nullptr;
    const char* type = nullptr;
    switch (o.kind) {
      case ObjectKind::View: list = &c.views, type = "VIEW"; break;
      case ObjectKind::Procedure: list = &c.procedures, type = "PROCEDURE"; break;
      case ObjectKind::Trigger: list = &c.triggers, type = "TRIGGER"; break;
      case ObjectKind::Function: list = &c.functions, type = "FUNCTION"; break;
      default: break;
    }
    // Objects of any other kind are left out of the catalog.
    if (list == nullptr) continue;
    BakModule m;
    m.id = o.id;
    m.name = o.name;
    m.object_type = type;
    // Without a text the module is still listed, with ddl_sql left as it was constructed.
    if (auto t = texts.find(o.id); t != texts.end()) m.ddl_sql = t->second;
    list->push_back(std::move(m));
  }
  sort_by_name(c.tables);
  sort_by_name(c.views);
  sort_by_name(c.procedures);
  sort_by_name(c.triggers);
  sort_by_name(c.functions);
  return out;
}

}  // namespace

// The walk comes first: it builds the page index the boot page is found by.
Expected<BakCatalog> read_bak_catalog(BakReader& reader) {
  Gathered g;
  auto walked = for_each_data_page(reader, [&](const PageBytes& page, const PageHeader& h) {
    gather_page(g, page, h);
    return true;
  });
  if (!walked) return unexpected(std::move(walked).error());
  auto name = read_database_name(reader);
  if (!name) return unexpected(std::move(name).error());
  return assemble(std::move(g), std::move(*name), reader.total_pages());
}

std::optional<std::string> columns_missing_text(const BakTable& table) {
  if (!table.columns.empty()) return std::nullopt;
  return fmt::format("'{}' tablosunun kolon bilgisi yedekte bulunamadı.", table.name);
}

// The result points into catalog.tables, so it must not outlive the catalog or a change to that
// list.
const BakTable* find_bak_table(const BakInspection& catalog, std::string_view name) {
  for (const auto& t : catalog.tables)
    if (dv::text::ascii_iequals(t.name, name)) return &t;
  return nullptr;
}

}  // namespace dv::bak
