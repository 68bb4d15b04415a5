/*
 * Copies the requested tables one after another from a source session to a target session. Both
 * server flavours are settled first, since the DDL and the row copy depend on them; then one
 * TableCopy per table reads the source definition, creates the target if asked, and copies the
 * rows. A table's failure is stored in its own result, so the loop goes on to the next.
 */
#include "sync/sync_tables.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text/unicode.h"

#include "db/manager/manager.h"
#include "export/transfer/row_copy.h"
#include "export/transfer/source_pages.h"
#include "export/transfer/target_ddl.h"
#include "export/transfer/target_steps.h"

DV_JSON_INSTANTIATE(dv::sync::SyncRequest);
DV_JSON_INSTANTIATE(dv::sync::SyncResult);

namespace dv::sync {

using dv::db::ServerFlavour;

namespace {

dv::Expected<ServerFlavour> flavour_of(dv::db::DbManager& m, const dv::db::ConnectionHandle& h) {
  auto kind = m.lookup_engine_kind(h.session_id);
  if (!kind) return dv::unexpected(dv::db::format_db_error(kind.error()));
  return dv::db::detect_server_flavour(*kind, h.server_version).first;
}

// DEF under the names a lower-casing migration gives the table, its columns
// and the columns its keys name.
dv::db::TableDef lower_cased(dv::db::TableDef def) {
  const auto lower = [](std::string& name) { name = dv::text::to_lower_text(name); };
  lower(def.name);
  for (auto& c : def.columns) lower(c.name);
  for (auto& ix : def.indexes) std::for_each(ix.columns.begin(), ix.columns.end(), lower);
  for (auto& fk : def.foreign_keys) {
    std::for_each(fk.columns.begin(), fk.columns.end(), lower);
    std::for_each(fk.referenced_columns.begin(), fk.referenced_columns.end(), lower);
    // The referenced table is expected under its lower-cased name too, so the key must point
    // there.
    lower(fk.referenced_table);
  }
  return def;
}

// Copies one table. out_.table keeps the source's spelling for lookups, results and events, while
// table_ carries the target's, lower-cased on request.
class TableCopy {
 public:
  TableCopy(dv::db::DbManager& m, dv::EventSink& events, const SyncRequest& r, ServerFlavour source,
            ServerFlavour target, const std::string& table)
      : m_(m),
        events_(events),
        r_(r),
        source_(source),
        target_(target),
        out_{table, false, 0, std::nullopt},
        table_(m, r.target_handle, r.target_database, r.options.lower_case_names ? dv::text::to_lower_text(table) : table,
               target) {}

  SyncTableResult run() {
    auto def = m_.get_table_def(r_.source_handle, r_.source_database, out_.table);
    if (!def) return fail("Kaynak tablo tanımı alınamadı: " + dv::db::format_db_error(def.error()));
    // A definition without columns is reported as a missing table.
    if (def->columns.empty()) return fail(std::string(export_::kSourceTableMissing));
    if (r_.options.create_tables) {
      if (auto e = create(*def)) return fail(*e);
      // Set only after create() succeeded, so a drop followed by a failed create still reports
      // false.
      out_.created = true;
    }
    if (!r_.options.data) return out_;
    if (auto e = copy_rows(*def)) return fail(*e);
    return out_;
  }

 private:
  SyncTableResult fail(std::string text) {
    out_.error = std::move(text);
    return out_;
  }

  std::optional<std::string> create(const dv::db::TableDef& def) {
    // The DDL is built before anything is dropped: if the definition cannot be turned into DDL,
    // the existing target table stays. Dropping happens only on this path, so drop_tables has no
    // effect without create_tables.
    auto sql = export_::build_target_create_table(r_.options.lower_case_names ? lower_cased(def) : def, source_,
                                                  target_, export_::TargetTableLayout{});
    if (!sql) return sql.error();
    if (r_.options.drop_tables) {
      if (auto e = table_.drop()) return e;
    }
    return table_.create(*sql);
  }

  std::optional<std::string> copy_rows(const dv::db::TableDef& def) {
    export_::RowCopyPlan plan;
    plan.batch_size = r_.options.batch_size;
    plan.no_common_column = "Eşleşen ortak kolon bulunamadı";
    plan.lower_case_target = r_.options.lower_case_names;
    const export_::RowSource source{r_.source_handle, r_.source_database, out_.table, source_, &def};
    auto done = export_::copy_table_rows(m_, source, table_, plan, [&](std::uint64_t processed, std::uint64_t total) {
      nlohmann::ordered_json payload;
      payload["table"] = out_.table;
      payload["processed"] = processed;
      payload["total"] = total;
      events_.emit("sync-progress", payload);
    });
    // Taken over before the error is returned. With batches of 500, a failure in the third still
    // reports 1000 rows.
    out_.inserted = done.inserted;
    return done.error;
  }

  dv::db::DbManager& m_;
  dv::EventSink& events_;
  const SyncRequest& r_;
  ServerFlavour source_;
  ServerFlavour target_;
  SyncTableResult out_;
  export_::TargetTable table_;
};

}  // namespace

dv::Expected<SyncResult> sync_tables(dv::db::DbManager& manager, dv::EventSink& events, const SyncRequest& request) {
  auto source = flavour_of(manager, request.source_handle);
  if (!source) return dv::unexpected(source.error());
  auto target = flavour_of(manager, request.target_handle);
  if (!target) return dv::unexpected(target.error());
  SyncResult out;
  out.tables.reserve(request.tables.size());
  for (const auto& table : request.tables) {
    out.tables.push_back(TableCopy(manager, events, request, *source, *target, table).run());
    // Counts failed tables too, with the rows they had already committed.
    out.total_inserted += out.tables.back().inserted;
  }
  return out;
}

}  // namespace dv::sync
