/*
 * Builds the information_schema query for one database's triggers and maps its rows to records.
 * The two halves are tied by column position alone, so the select list and the cell indexes must
 * change together.
 */
#include "db/provider/trigger_catalog.h"

#include "core/text/number.h"
#include "db/cell_text.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

constexpr CellTextOptions kListing{.bytes = CellTextOptions::BytesAs::List, .null_empty = true};

// A row too short for the index gives empty text instead of a read past its end.
std::string cell_at(const Row& row, std::size_t i) {
  return i < row.size() ? cell_to_text(row[i], kListing).value_or("") : std::string();
}

}  // namespace

std::string trigger_details_sql(const std::string& database) {
  return "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER, DEFINER, "
         "CREATED, SQL_MODE, ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" +
         quote_literal_doubled(ServerFlavour::Mysql, database) +
         " ORDER BY EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER";
}

std::vector<TriggerDetail> trigger_details(const std::vector<Row>& rows) {
  std::vector<TriggerDetail> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    // Cells 0 to 8 follow both the select list and the field order of TriggerDetail; cell 4,
    // ACTION_ORDER, is the one parsed as a number.
    out.push_back({cell_at(row, 0), cell_at(row, 1), cell_at(row, 2), cell_at(row, 3),
                   dv::text::parse_signed_decimal(cell_at(row, 4)).value_or(0), cell_at(row, 5), cell_at(row, 6),
                   cell_at(row, 7), cell_at(row, 8)});
  }
  return out;
}

}  // namespace dv::db
