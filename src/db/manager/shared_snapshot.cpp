/*
 * Opens the main connection and the requested workers, runs the setup statements on them, then
 * starts a consistent-snapshot transaction on each while a global lock on a further connection
 * keeps commits out. SnapshotGate holds that lock and releases it in its destructor, so an early
 * error return does not leave it held. If the lock is refused, the workers are dropped and main
 * starts its snapshot alone, with the refusal kept in serial_because.
 */
#include "db/manager/shared_snapshot.h"


namespace dv::db {

namespace {

using Fail = dv::Unexpected<std::string>;

// The lock is held on a connection of its own: BACKUP STAGE END commits the
// transaction of the connection it ends.
class SnapshotGate {
 public:
  // The gate closed, or why it could not be (the privilege it needs, mostly).
  static dv::Expected<SnapshotGate> close(DbManager& manager, const ConnectionHandle& handle) {
    auto c = manager.open_job_connection(handle, std::nullopt);
    if (!c) return Fail{std::move(c).error().message()};
    SnapshotGate gate(std::move(*c));
    if (gate.conn_->execute("BACKUP STAGE START")) {
      // Set before BLOCK_COMMIT is tried, so that if it fails the destructor still ends the backup
      // stage already begun.
      gate.release_ = "BACKUP STAGE END";
      auto blocked = gate.conn_->execute("BACKUP STAGE BLOCK_COMMIT");
      if (!blocked) return Fail{std::move(blocked).error().message()};
      return gate;
    }
    auto locked = gate.conn_->execute("FLUSH TABLES WITH READ LOCK");
    if (!locked) return Fail{std::move(locked).error().message()};
    gate.release_ = "UNLOCK TABLES";
    return gate;
  }
  // The moved-from gate keeps release_ but has a null conn_, so its destructor releases nothing.
  SnapshotGate(SnapshotGate&&) noexcept = default;
  ~SnapshotGate() { open(); }
  // Commits go on; closing the connection would release the lock as well.
  void open() {
    if (conn_ && release_) (void)conn_->execute(release_);
    conn_.reset();
  }

 private:
  explicit SnapshotGate(std::unique_ptr<JobConnection> c) : conn_(std::move(c)) {}
  std::unique_ptr<JobConnection> conn_;
  const char* release_ = nullptr;
};

}  // namespace

dv::Expected<SnapshotReaders> open_snapshot_readers(DbManager& manager, const ConnectionHandle& handle,
                                                    const SnapshotRequest& request) {
  SnapshotReaders out;
  auto main = manager.open_job_connection(handle, request.database);
  if (!main) return Fail{std::move(main).error().message()};
  out.main = std::move(*main);
  // A single worker counts as none; workers = 4 opens five connections with main.
  if (request.workers >= 2) {
    for (std::size_t i = 0; i < request.workers; ++i) {
      auto w = manager.open_job_connection(handle, request.database);
      if (!w) return Fail{std::move(w).error().message()};
      out.workers.push_back(std::move(*w));
    }
  }
  auto step = [&](JobConnection& c, const std::string& sql) -> dv::Expected<void> {
    auto r = c.execute(sql);
    if (!r) return Fail{"Tutarlı okuma başlatılamadı (" + request.name + "): " + r.error().message()};
    return {};
  };
  std::vector<JobConnection*> all{out.main.get()};
  for (auto& w : out.workers) all.push_back(w.get());
  // Setup runs before the gate closes, so the global lock is not held while these statements
  // execute.
  for (auto* c : all)
    for (const auto& sql : request.setup)
      if (auto s = step(*c, sql); !s) return dv::unexpected(std::move(s).error());
  std::optional<SnapshotGate> gate;
  if (!out.workers.empty()) {
    auto closed = SnapshotGate::close(manager, handle);
    if (closed) {
      gate.emplace(std::move(*closed));
    } else {
      out.serial_because = std::move(closed).error();
      out.workers.clear();
      // The worker pointers dangle once workers is cleared; index 0 is main and stays valid.
      all.resize(1);
    }
  }
  for (auto* c : all)
    if (auto s = step(*c, "START TRANSACTION WITH CONSISTENT SNAPSHOT"); !s) return dv::unexpected(std::move(s).error());
  if (gate) gate->open();
  return out;
}

}  // namespace dv::db
