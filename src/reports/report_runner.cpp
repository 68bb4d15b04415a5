/*
 * Answers one report request as JSON text or a single error. run_report first turns away sessions
 * of other families, then lets check_gate ask the server whether the needed measurements are on,
 * so an empty reply can be trusted to mean no rows. fill_report_sql then puts the arguments into
 * every template before the first one runs. Each result set is kept in run order, and
 * report_shapes turns the kept rows into the reply.
 */
#include "reports/report_runner.h"

#include <optional>
#include <utility>
#include <vector>

#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "reports/report_shapes.h"
#include "sql_text/template_row.h"

namespace dv::reports {

namespace {

using dv::db::ServerFlavour;


// With performance_schema off the digest tables exist and stay empty: an
// empty list would read as "nothing found".
// The metadata-lock table stays empty too while its instrument is off,
// whatever waits (MariaDB 10.11's default).
dv::Expected<void> check_gate(dv::db::DbManager& manager, const ReportRow& row, const ReportArguments& args) {
  if (row.gate == Gate::None) return {};
  auto on = manager.run_query(args.handle, "SELECT @@performance_schema", std::nullopt);
  if (!on) return dv::unexpected(on.error().message());
  // No row, a NULL or unreadable text also count as 0 here, so the report is refused unless the
  // server clearly says on.
  if (single_integer(on->rows) == 0) return dv::unexpected(std::string("Bu rapor performance_schema ister; sunucuda kapalı"));
  if (row.gate != Gate::MetadataLocks) return {};
  auto mdl = manager.run_query(args.handle, std::string(kMetadataInstrumentSql), std::nullopt);
  if (!mdl) return dv::unexpected(mdl.error().message());
  // Stays null when the server has no row for this instrument or the cell is not text, and the
  // check below takes that as off.
  const auto* enabled = mdl->rows.empty() || mdl->rows[0].empty() ? nullptr : std::get_if<std::string>(&mdl->rows[0][0]);
  if (!enabled || *enabled != "YES")
    return dv::unexpected(std::string("Bu rapor metadata kilidi ölçümünü ister (wait/lock/metadata/sql/mdl); sunucuda kapalı"));
  return {};
}

}  // namespace

dv::Expected<void> refuse_other_families(ServerFlavour family) {
  if (family == ServerFlavour::Mysql || family == ServerFlavour::Mariadb) return {};
  return dv::unexpected("Bu rapor yalnızca MySQL/MariaDB oturumlarında çalışır (oturum: " +
                        std::string(dv::db::flavour_display_name(family)) + ")");
}

// RUN must be below row.run_count(). A placeholder's value comes from ARGS at the index its key
// has in ROW.
std::string fill_report_sql(const ReportRow& row, std::size_t run, ServerFlavour family, const ReportArguments& args) {
  const std::string_view text = row.runs[run].text_for(family == ServerFlavour::Mariadb);
  std::string sql;
  sql.reserve(text.size() + 64);
  // The loop has no step of its own: next_piece moves at past the piece it returns. A place of 0
  // marks plain text to copy.
  for (std::size_t at = 0; at < text.size();) {
    const auto piece = dv::sql_text::next_piece(text, at);
    if (piece.place == 0) {
      sql += piece.text;
      continue;
    }
    const std::size_t k = row.key_index(piece.text);
    const std::string& value = args.texts[k];
    switch (piece.place) {
      // The surrounding quotes stand in the template, as in '{l:db1}' or `{n:table}`, so only the
      // inside of the literal or name is written here.
      case 'l': dv::db::append_literal_inside_doubled(sql, ServerFlavour::Mysql, value); break;
      case 'n': dv::db::append_quote_doubled(sql, value, '`'); break;
      case 'i': sql += std::to_string(args.integers[k]); break;
      default: sql += value;  // 'f'
    }
  }
  return sql;
}

dv::Expected<std::string> run_report(dv::db::DbManager& manager, const ReportRow& row, ServerFlavour family,
                                     const ReportArguments& args) {
  if (auto refused = refuse_other_families(family); !refused) return dv::unexpected(std::move(refused).error());
  if (auto gate = check_gate(manager, row, args); !gate) return dv::unexpected(std::move(gate).error());

  std::vector<std::string> sql;
  for (std::size_t r = 0; r < row.run_count(); ++r) sql.push_back(fill_report_sql(row, r, family, args));
  std::vector<std::vector<dv::db::Row>> results;
  for (std::size_t r = 0; r < row.run_count(); ++r) {
    const std::string_view key = row.runs[r].database_key;
    dv::db::OptText database;
    // A run without a database key leaves this unset, and the query then names no database.
    if (!key.empty()) database = args.texts[row.key_index(key)];
    auto result = manager.run_query(args.handle, sql[r], database);
    if (!result) return dv::unexpected(result.error().message());
    results.push_back(std::move(result->rows));
  }
  // Two runs giving 12 and 9 answer [12,9]. Such a row needs both runs, since results[1] is read
  // without a check.
  if (row.shape == Shape::CountPair) {
    return "[" + std::to_string(single_integer(results[0])) + "," + std::to_string(single_integer(results[1])) + "]";
  }
  return shape_rows(row.shape, results[0]);
}

}  // namespace dv::reports
