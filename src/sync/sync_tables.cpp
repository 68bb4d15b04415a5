#include "sync/sync_tables.h"

#include <fmt/format.h>

#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "export/cells/cell_values.h"
#include "export/transfer/identity_steps.h"
#include "export/transfer/source_pages.h"
#include "export/transfer/target_ddl.h"

DV_JSON_INSTANTIATE(dv::exchange::SyncRequest);
DV_JSON_INSTANTIATE(dv::exchange::SyncResult);

namespace dv::exchange {

using dv::db::ServerFlavour;

namespace {

dv::Expected<ServerFlavour> flavour_of(dv::db::DbManager& m, const dv::db::ConnectionHandle& h) {
  auto kind = m.lookup_engine_kind(h.session_id);
  if (!kind) return dv::unexpected(dv::db::format_db_error(kind.error()));
  return dv::db::detect_server_flavour(*kind, h.server_version).first;
}

class TableCopy {
 public:
  TableCopy(dv::db::DbManager& m, dv::EventSink& events, const SyncRequest& r, ServerFlavour source,
            ServerFlavour target, const std::string& table)
      : m_(m), events_(events), r_(r), source_(source), target_(target), out_{table, false, 0, std::nullopt} {}

  SyncTableResult run() {
    auto def = m_.get_table_def(r_.source_handle, r_.source_database, out_.table);
    if (!def) return fail("Kaynak tablo tanımı alınamadı: " + dv::db::format_db_error(def.error()));
    if (def->columns.empty()) return fail(std::string(kSourceTableMissing));
    if (r_.options.create_tables) {
      if (auto e = create(*def)) return fail(*e);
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

  std::string quoted() const { return dv::db::quote_identifier_by_family(target_, out_.table); }

  // Firebird 3 has no IF [NOT] EXISTS: its catalogue answers first.
  dv::Expected<bool> firebird_has_table() {
    auto r = m_.run_query(r_.target_handle,
                          "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = " +
                              dv::db::quote_literal_doubled(target_, out_.table),
                          r_.target_database);
    if (!r) return dv::unexpected(dv::db::format_db_error(r.error()));
    return !r->rows.empty();
  }

  std::optional<std::string> run_statement(const std::string& sql) {
    auto r = m_.execute(r_.target_handle, sql, r_.target_database);
    if (!r) return dv::db::format_db_error(r.error());
    return std::nullopt;
  }

  std::optional<std::string> create(const dv::db::TableDef& def) {
    auto sql = build_target_create_table(def, source_, target_, TargetTableLayout{});
    if (!sql) return sql.error();
    if (target_ == ServerFlavour::Firebird) {
      auto exists = firebird_has_table();
      if (!exists) return exists.error();
      if (*exists && r_.options.drop_tables) {
        if (auto e = run_statement("DROP TABLE " + quoted())) return e;
        *exists = false;
      }
      return *exists ? std::nullopt : run_statement(*sql);
    }
    if (r_.options.drop_tables) {
      if (auto e = run_statement("DROP TABLE IF EXISTS " + quoted())) return e;
    }
    return run_statement(*sql);
  }

  void emit(std::uint64_t total) {
    nlohmann::ordered_json payload;
    payload["table"] = out_.table;
    payload["processed"] = processed_;
    payload["total"] = total;
    events_.emit("sync-progress", payload);
  }

  std::optional<std::string> apply(std::vector<dv::db::DataChange>& batch, std::uint64_t total) {
    auto n = m_.apply_data_changes(r_.target_handle, r_.target_database, out_.table, batch);
    if (!n) return dv::db::format_db_error(n.error());
    out_.inserted += *n;
    processed_ += batch.size();
    batch.clear();
    emit(total);
    return std::nullopt;
  }

  std::optional<std::string> copy_rows(const dv::db::TableDef& def) {
    auto target_def = m_.get_table_def(r_.target_handle, r_.target_database, out_.table);
    if (!target_def) return "Hedef tablo tanımı alınamadı: " + dv::db::format_db_error(target_def.error());
    ColumnKindMap kinds;
    for (const auto& c : target_def->columns) column_kind_map_insert(kinds, c.name, value_kind_of_column(c.data_type));

    SourcePager pager(m_, r_.source_handle, r_.source_database, out_.table, source_, def);
    std::vector<KindedColumn> common;
    std::vector<std::string> identities;
    bool identity_insert = false;
    std::uint64_t total = 0;
    // The first page (empty for an empty table) names the columns.
    auto start = [&](const dv::db::QueryResult& page) -> std::optional<std::string> {
      std::vector<dv::db::ColumnMeta> names = page.columns;
      if (names.empty()) {
        for (const auto& c : def.columns) names.push_back({c.name, std::nullopt});
      }
      common = column_kind_lookup(names, nullptr, kinds);
      if (common.empty()) return std::string("Eşleşen ortak kolon bulunamadı");
      // The rows come in pages; the count gives the events their total.
      if (auto n = m_.count_table_rows(r_.source_handle, r_.source_database, out_.table, std::nullopt)) total = *n;
      for (const auto& name : identity_columns(*target_def)) {
        for (const auto& c : common) {
          if (c.name == name) identities.push_back(name);
        }
      }
      identity_insert = target_ == ServerFlavour::Mssql && !identities.empty();
      if (identity_insert) return run_statement(identity_insert_statement(quoted(), true));
      return std::nullopt;
    };
    const std::uint64_t batch_size = r_.options.batch_size == 0 ? 1 : r_.options.batch_size;
    std::vector<dv::db::DataChange> batch;
    batch.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(batch_size, kSourcePageRows)));
    bool started = false;
    bool ready = false;
    auto copied = pager.each_page([&](dv::db::QueryResult& page) -> std::optional<std::string> {
      if (!started) {
        started = true;
        if (auto e = start(page)) return e;
        ready = true;
      }
      for (const auto& row : page.rows) {
        dv::db::DataChange change{"insert", {}, {}};
        change.values.reserve(common.size());
        for (const auto& c : common) {
          change.values.push_back(
              {c.name, c.position < row.size() ? convert_cell_to_kind(row[c.position], c.kind) : dv::db::CellValue{}});
        }
        batch.push_back(std::move(change));
        if (batch.size() >= batch_size) {
          if (auto e = apply(batch, std::max(total, processed_ + batch.size()))) return e;
        }
      }
      return std::nullopt;
    });
    if (!copied && !batch.empty()) copied = apply(batch, std::max(total, processed_ + batch.size()));
    if (!ready) return copied;
    if (identity_insert) (void)run_statement(identity_insert_statement(quoted(), false));
    if (copied) return copied;
    return move_identities(identities);
  }

  // PostgreSQL and Firebird identities do not see explicit ids: without
  // this the next insert that leaves the id out collides.
  std::optional<std::string> move_identities(const std::vector<std::string>& identities) {
    for (const auto& column : identities) {
      if (target_ == ServerFlavour::Postgresql) {
        auto r = m_.run_query(r_.target_handle, postgres_sequence_resync(quoted(), column), r_.target_database);
        if (!r) return dv::db::format_db_error(r.error());
      } else if (target_ == ServerFlavour::Firebird) {
        auto r = m_.run_query(r_.target_handle,
                              "SELECT MAX(" + dv::db::quote_identifier_by_family(target_, column) + ") FROM " + quoted(),
                              r_.target_database);
        if (!r) return dv::db::format_db_error(r.error());
        const auto* n = !r->rows.empty() && !r->rows[0].empty() ? std::get_if<std::int64_t>(&r->rows[0][0]) : nullptr;
        if (n) {
          if (auto e = run_statement(firebird_identity_restart(quoted(), column, *n))) return e;
        }
      }
    }
    return std::nullopt;
  }

  dv::db::DbManager& m_;
  dv::EventSink& events_;
  const SyncRequest& r_;
  ServerFlavour source_;
  ServerFlavour target_;
  SyncTableResult out_;
  std::uint64_t processed_ = 0;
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
    out.total_inserted += out.tables.back().inserted;
  }
  return out;
}

}  // namespace dv::exchange
