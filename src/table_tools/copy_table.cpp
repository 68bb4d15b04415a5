/*
 * Copies one table in a fixed order: check the request, read the source definition, optionally
 * drop and create the target, then hand the rows to copy_table_rows. Refusals that need no change
 * to the target come first, so a wrong column name or a definition that cannot be turned into DDL
 * leaves the target as it was. The chosen columns act twice: filter_table_definition narrows the
 * created table by them, and the row plan narrows the copy by the same names.
 */
#include "table_tools/copy_table.h"

#include <unordered_set>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "db/manager/manager.h"
#include "export/transfer/row_copy.h"
#include "export/transfer/source_pages.h"
#include "export/transfer/target_ddl.h"
#include "export/transfer/target_steps.h"

DV_JSON_INSTANTIATE(dv::table_tools::CopyTableRequest);
DV_JSON_INSTANTIATE(dv::table_tools::CopyTableResult);

namespace dv::table_tools {

using dv::db::ServerFlavour;

namespace {

// A null set means no selection was made, so any list passes. Names are compared exactly.
bool all_chosen(const std::vector<std::string>& columns, const std::unordered_set<std::string>* chosen) {
  if (!chosen) return true;
  for (const auto& c : columns) {
    if (!chosen->contains(c)) return false;
  }
  return true;
}

// MySQL and SQLite find a table whatever the ASCII case of its name.
bool same_name(ServerFlavour family, const std::string& a, const std::string& b) {
  // Serves database names as well as table names. In these families Users and users count as one
  // table, and the copy is refused.
  const bool folded = family == ServerFlavour::Mysql || family == ServerFlavour::Mariadb || family == ServerFlavour::Sqlite;
  return folded ? dv::text::ascii_iequals(a, b) : a == b;
}

}  // namespace

dv::db::TableDef filter_table_definition(const dv::db::TableDef& source, const std::string& target_name,
                                         const std::vector<std::string>& chosen, bool keys) {
  std::unordered_set<std::string> names(chosen.begin(), chosen.end());
  // Null stands for all columns. Otherwise it points at the local set, which outlives its uses
  // below.
  const auto* selection = chosen.empty() ? nullptr : &names;
  // Starts from a full copy, so the fields not reset below carry over from the source.
  dv::db::TableDef out = source;
  out.name = target_name;
  out.columns.clear();
  // The source order is kept, whatever the order of the choice: b, a chosen from a table a, b, c
  // gives a, b.
  for (const auto& c : source.columns) {
    if (selection && !selection->contains(c.name)) continue;
    out.columns.push_back(c);
    if (!keys) {
      out.columns.back().primary_key = false;
      out.columns.back().unique = false;
    }
  }
  out.indexes.clear();
  out.foreign_keys.clear();
  if (keys) {
    for (const auto& ix : source.indexes) {
      // An index on (a, b) with only a chosen is left out, not narrowed: a unique index on a alone
      // could reject rows the source holds. One that lists no columns has nothing to check and is
      // kept.
      if (ix.columns.empty() || all_chosen(ix.columns, selection)) out.indexes.push_back(ix);
    }
    for (const auto& fk : source.foreign_keys) {
      if (fk.columns.empty() || all_chosen(fk.columns, selection)) out.foreign_keys.push_back(fk);
    }
  }
  return out;
}

std::optional<std::string> copy_table_request_refusal(const CopyTableRequest& r) {
  // Trimming serves this test alone; the names are used later as they were given.
  if (dv::text::trim_white_space(r.source_table).empty() || dv::text::trim_white_space(r.target_table).empty())
    return std::string("Kaynak ve hedef tablo adı zorunludur");
  return std::nullopt;
}

dv::Expected<CopyTableResult> copy_table_run(dv::db::DbManager& m, dv::EventSink& events, const CopyTableRequest& r,
                                             ServerFlavour source, ServerFlavour target) {
  if (auto refusal = copy_table_request_refusal(r)) return dv::unexpected(std::move(*refusal));
  // Dropping the target would drop the rows about to be read.
  if (r.source_handle.session_id == r.target_handle.session_id &&
      same_name(source, r.source_database, r.target_database) && same_name(source, r.source_table, r.target_table))
    return dv::unexpected(std::string("Kaynak ve hedef aynı tablo olamaz"));
  const auto& o = r.options;
  auto def = m.get_table_def(r.source_handle, r.source_database, r.source_table);
  if (!def) return dv::unexpected("Kaynak tablo tanımı alınamadı: " + dv::db::format_db_error(def.error()));
  // A definition without columns is taken as a missing table.
  if (def->columns.empty()) return dv::unexpected(std::string(dv::export_::kSourceTableMissing));
  std::unordered_set<std::string> chosen;
  if (!o.columns.empty()) {
    std::unordered_set<std::string> present;
    for (const auto& c : def->columns) present.insert(c.name);
    // An unknown name is refused here, before the target is touched, instead of being silently
    // left out by the filter.
    for (const auto& name : o.columns) {
      if (!present.contains(name)) return dv::unexpected("Kaynak tabloda olmayan kolon: " + name);
    }
    chosen.insert(o.columns.begin(), o.columns.end());
  }
  CopyTableResult out{r.target_table, false, 0};
  dv::export_::TargetTable table(m, r.target_handle, r.target_database, r.target_table, target);
  // Without create_table the target is used as it stands, and drop_table has no effect.
  if (o.create_table) {
    const auto target_def = filter_table_definition(*def, r.target_table, o.columns, o.include_keys);
    // Built before the drop, so a definition that cannot be translated does not cost the existing
    // target.
    auto sql = dv::export_::build_target_create_table(target_def, source, target, dv::export_::TargetTableLayout{});
    if (!sql) return dv::unexpected(std::move(sql).error());
    if (o.drop_table) {
      if (auto e = table.drop()) return dv::unexpected(std::move(*e));
    }
    if (auto e = table.create(*sql)) return dv::unexpected("Hedef tablo oluşturulamadı: " + *e);
    out.created = true;
  }
  // A structure-only copy ends here with inserted at 0.
  if (!o.data) return out;
  dv::export_::RowCopyPlan plan;
  // Points into the local set, which has to live until copy_table_rows returns.
  plan.selection = chosen.empty() ? nullptr : &chosen;
  plan.batch_size = o.batch_size;
  plan.no_common_column = "Kopyalanacak ortak kolon bulunamadı";
  plan.announce_start = true;
  const std::string name = r.target_table;
  // The source goes in with its full definition; the narrowing to chosen columns is left to the
  // plan's selection.
  auto done = dv::export_::copy_table_rows(
      m, dv::export_::RowSource{r.source_handle, r.source_database, r.source_table, source, &*def}, table, plan,
      [&](std::uint64_t processed, std::uint64_t total) {
        nlohmann::ordered_json payload;
        payload["table"] = name;
        payload["processed"] = processed;
        payload["total"] = total;
        // A lost event changes nothing in the copy.
        try {
          events.emit("copy-progress", payload);
        } catch (const std::exception&) {
        }
      });
  // The error replaces the result, so the caller gets no count of rows written before it.
  if (done.error) return dv::unexpected(std::move(*done.error));
  out.inserted = done.inserted;
  return out;
}

}  // namespace dv::table_tools
