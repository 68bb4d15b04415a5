/*
 * Runs the statements that surround a copy of rows into one target table, branching on the server
 * family. Steps that change the target return nullopt on success and the error text on failure, so
 * a caller stops on a value. begin_rows leaves the matched identity columns and the
 * IDENTITY_INSERT state in members that end_rows reads, so it has to run first and its end_rows
 * has to follow even when no row was written.
 */
#include "export/transfer/target_steps.h"

#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "export/transfer/identity_steps.h"

namespace dv::export_ {

using dv::db::ServerFlavour;

// quoted_ is built from the member table_, as the parameter has been moved from by then; table_
// must stay declared before quoted_.
TargetTable::TargetTable(dv::db::DbManager& manager, dv::db::ConnectionHandle handle, std::string database,
                         std::string table, ServerFlavour family)
    : manager_(manager),
      handle_(std::move(handle)),
      database_(std::move(database)),
      table_(std::move(table)),
      family_(family),
      quoted_(dv::db::quote_identifier_by_family(family, table_)) {}

std::optional<std::string> TargetTable::run(const std::string& sql) {
  auto r = manager_.execute(handle_, sql, database_);
  if (!r) return dv::db::format_db_error(r.error());
  return std::nullopt;
}

dv::Expected<bool> TargetTable::firebird_has_table() {
  // The name is compared as a string, so table_ must match the catalogue's letter case exactly.
  auto r = manager_.run_query(
      handle_, "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = " + dv::db::quote_literal_doubled(family_, table_),
      database_);
  if (!r) return dv::unexpected(dv::db::format_db_error(r.error()));
  return !r->rows.empty();
}

std::optional<std::string> TargetTable::drop() {
  if (family_ != ServerFlavour::Firebird) return run("DROP TABLE IF EXISTS " + quoted_);
  auto exists = firebird_has_table();
  if (!exists) return exists.error();
  return *exists ? run("DROP TABLE " + quoted_) : std::nullopt;
}

std::optional<std::string> TargetTable::create(const std::string& create_sql) {
  if (family_ == ServerFlavour::Firebird) {
    auto exists = firebird_has_table();
    if (!exists) return exists.error();
    // An existing table counts as success and keeps its own definition, which is not compared with
    // create_sql.
    if (*exists) return std::nullopt;
  }
  return run(create_sql);
}

std::optional<std::string> TargetTable::begin_rows(const dv::db::TableDef& def, const std::vector<std::string>& copied) {
  // A second copy through the same object must not inherit the first one's columns.
  identities_.clear();
  for (const auto& name : identity_columns(def)) {
    for (const auto& c : copied) {
      // With identity column id, copied {id, name} keeps id; copied {name} keeps nothing, so the
      // server goes on numbering and end_rows has nothing to move.
      if (c == name) {
        identities_.push_back(name);
        break;
      }
    }
  }
  identity_insert_ = family_ == ServerFlavour::Mssql && !identities_.empty();
  if (identity_insert_) return run(identity_insert_statement(quoted_, true));
  return std::nullopt;
}

std::optional<std::string> TargetTable::end_rows(bool rows_written) {
  if (identity_insert_) {
    // Cleared before the statement runs, so a repeated end_rows does not send it again.
    identity_insert_ = false;
    (void)run(identity_insert_statement(quoted_, false));
  }
  if (!rows_written) return std::nullopt;
  for (const auto& column : identities_) {
    if (family_ == ServerFlavour::Postgresql) {
      auto r = manager_.run_query(handle_, postgres_sequence_resync(quoted_, column), database_);
      if (!r) return dv::db::format_db_error(r.error());
    } else if (family_ == ServerFlavour::Firebird) {
      auto r = manager_.run_query(
          handle_, "SELECT MAX(" + dv::db::quote_identifier_by_family(family_, column) + ") FROM " + quoted_, database_);
      if (!r) return dv::db::format_db_error(r.error());
      // MAX over an empty table gives one row holding NULL, hence no int64 and no restart.
      const auto* n = !r->rows.empty() && !r->rows[0].empty() ? std::get_if<std::int64_t>(&r->rows[0][0]) : nullptr;
      if (n) {
        if (auto e = run(firebird_identity_restart(quoted_, column, *n))) return e;
      }
    }
  }
  return std::nullopt;
}

}  // namespace dv::export_
