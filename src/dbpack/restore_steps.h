// One step of a restore plan run on the target session. A MySQL-family
// database replays on one connection of its own, opened outside the pool
// for its first step: its "00_header.sql" first, every piece as
// multi-statement text, so that the header's session settings hold for the
// whole database up to its footer; the connection is closed, never pooled,
// when the steps move on to another database.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/connection_handle.h"
#include "db/error.h"
#include "db/profile_types.h"
#include "db/traits.h"
#include "dbpack/collation_map.h"
#include "dbpack/pack_archive.h"
#include "dbpack/pack_records.h"
#include "dbpack/restore_options.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::dbpack {

// "databases/{slug}/00_header.sql" for a member of that folder; none
// for a member outside any database's folder.
std::optional<std::string> header_member_of(const std::string& member);

class RestoreSteps {
 public:
  RestoreSteps(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle, dv::db::EngineKind kind,
               const PackArchive& archive, const PackManifest& manifest, const RestoreOptions& options);
  ~RestoreSteps();

  // Success, or the failed call's error; the step's own checks fail with
  // the unknown kind.
  dv::db::DbResult<void> run(const RestoreStep& step);

 private:
  dv::db::DbResult<void> create_database(const RestoreStep& step);
  dv::db::DbResult<void> exec_sql(const RestoreStep& step);
  dv::db::DbResult<void> verify(const RestoreStep& step);
  dv::db::DbResult<void> restore_bak(const RestoreStep& step);

  // The connection of the step's database, its header run once a member
  // of the database's folder shows where it is; USE of the database when
  // SELECT is set.
  dv::db::DbResult<dv::db::JobConnection*> connection(const RestoreStep& step, bool select);
  // RAN_COUNT, when given, counts the statements that succeeded.
  dv::db::DbResult<void> run_member(dv::db::JobConnection& c, const std::string& member, bool map_collations,
                                    std::size_t* ran_count = nullptr);

  dv::db::DbManager& manager_;
  const dv::db::ConnectionHandle& handle_;
  dv::db::EngineKind kind_;
  const PackArchive& archive_;
  const PackManifest& manifest_;
  const RestoreOptions& options_;
  CollationMap collations_;

  std::unique_ptr<dv::db::JobConnection> conn_;
  std::optional<std::string> conn_database_;
  bool header_run_ = false;
  bool selected_ = false;
};

}  // namespace dv::dbpack
