// Connections of a session's own that read one consistent snapshot, so
// that a long job can read tables side by side and still see one moment.
// Every snapshot but a lone one's starts under a brief global lock taken on
// a connection of its own (MariaDB: BACKUP STAGE START + BLOCK_COMMIT,
// which waits for no running query; elsewhere FLUSH TABLES WITH READ
// LOCK), so that no commit lands between two of them. Without the lock's
// privilege the workers are let go and everything reads on the main one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "db/manager/manager.h"
#include "db/traits.h"

namespace dv::db {

// A job's warning when its snapshots could not start under one global
// lock; the server's reason follows.
inline constexpr std::string_view kSerialSnapshotText =
    "Paralel okuma için genel kilit alınamadı; tablolar tek tutarlı okumada sırayla yedeklendi: ";

struct SnapshotRequest {
  OptText database;                // the connections' default database
  std::string name;                // the database read, for error texts
  std::size_t workers = 0;         // besides the main connection; below 2 none
  std::vector<std::string> setup;  // run on each connection before its snapshot
};

struct SnapshotReaders {
  std::unique_ptr<JobConnection> main;
  std::vector<std::unique_ptr<JobConnection>> workers;  // empty: read serially on main
  // The lock's refusal, when workers were asked for and let go.
  std::optional<std::string> serial_because;
};

// "Tutarlı okuma başlatılamadı ({name}): …" when a statement of the start
// fails; a connection that cannot be opened answers the pool's text.
dv::Expected<SnapshotReaders> open_snapshot_readers(DbManager& manager, const ConnectionHandle& handle,
                                                    const SnapshotRequest& request);

}  // namespace dv::db
