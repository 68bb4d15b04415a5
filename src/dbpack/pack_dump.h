// One MySQL/MariaDB database written into a pack as its statement members,
// with the restore steps that replay them and "job-progress" events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/event_sink.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"
#include "db/connection_handle.h"
#include "dbpack/pack_records.h"
#include "dbpack/pack_writer.h"
#include "dbpack/slug.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::dbpack {

inline constexpr std::string_view kCancelledText = "İşlem kullanıcı tarafından iptal edildi";

// What the job lends the dump of each database.
struct DumpJob {
  dv::db::DbManager& manager;
  const dv::db::ConnectionHandle& handle;
  PackWriter& writer;
  const PackOptions& options;
  const dv::jobs::JobRegistration& job;
  dv::EventSink& events;
  std::vector<RestoreStep>& steps;
  std::uint32_t& step_counter;
  SlugNames& database_slugs;
  // A line for the job's standard error (a warning).
  std::function<void(const std::string&)> warn;
};

// The database's members, in order, through the writer; its steps appended
// to the job's. Every read runs on one connection of its own inside one
// consistent snapshot, each table as one streamed SELECT. A failure answers
// its text; the members already written stay, its steps are taken back.
dv::Expected<PackDatabaseEntry> write_mysql_dump(DumpJob& job, const std::string& database);

// The "job-progress" payload of a dump.
void emit_dump_progress(dv::EventSink& events, const std::string& job_id, const std::string& database,
                        std::string_view step, const std::string& item, int current);

}  // namespace dv::dbpack
