/*
 * Compares the row counts of source and target tables and builds the report of the outcome. Each
 * source table is looked up in the target by name, ignoring ASCII case, and gets one result in
 * source order. Tables found only in the target are not reported.
 */
#include <fmt/format.h>

#include "core/text/ascii.h"
#include "migrate/migration_report.h"

namespace dv::migrate {

VerificationReport verify_counts(const std::vector<TableCount>& source, const std::vector<TableCount>& target) {
  VerificationReport out;
  for (const auto& [name, s] : source) {
    const TableCount* match = nullptr;
    for (const auto& pair : target) {
      if (dv::text::ascii_iequals(pair.first, name)) {
        // The first name that fits wins, so target names differing only in case resolve by list
        // order.
        match = &pair;
        break;
      }
    }
    TableVerifyResult r;
    r.table_name = name;
    r.source_row_count = s;
    r.target_row_count = match ? match->second : 0;
    r.is_count_matched = match && s == match->second;
    r.status = r.is_count_matched ? VerifyStatus::Pass : VerifyStatus::Fail;
    if (!match) {
      // A table the target lacks is no match, even for an empty source.
      r.details = fmt::format("Hedef tablo bulunamadı: Kaynak {} satır", s);
    } else if (r.is_count_matched) {
      r.details = fmt::format("Tam eşleşme: {} satır başarıyla doğrulandı.", s);
    } else {
      const std::uint64_t t = match->second;
      // The counts are unsigned, so the smaller is taken from the larger: 10 against 12 gives 2,
      // not a wrapped number.
      r.details = fmt::format("Satır sayısı uyuşmuyor: Kaynak {}, Hedef {} (Fark: {})", s, t, s > t ? s - t : t - s);
    }
    ++(r.status == VerifyStatus::Pass ? out.passed_tables : out.failed_tables);
    out.results.push_back(std::move(r));
  }
  out.total_tables = source.size();
  return out;
}

}  // namespace dv::migrate
