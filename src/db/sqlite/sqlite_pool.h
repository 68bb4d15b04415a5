// The connection pool of one SQLite session, over the shared blocking pool.
#pragma once

#include <cstdint>
#include <memory>

#include "db/pool/blocking_pool.h"
#include "db/sqlite/database_handle.h"

namespace dv::db::sqlite {

// A file database pools up to five connections; an in-memory database is
// its one connection, so that is opened once and never retired.
PoolSettings sqlite_pool_settings(bool in_memory, std::uint32_t timeout_s);

class SqlitePool {
 public:
  using Pool = BlockingPool<DatabaseHandle>;
  using Lease = Pool::Lease;

  SqlitePool(OpenOptions options, PoolSettings settings);

  // Waits at most the acquire timeout; the error is SQLite's text of the
  // failed open or the pool's own text.
  dv::Expected<Lease> acquire() { return pool_->acquire(); }
  // Stops the pool at once and ends the statements running on the
  // session's connections (its own ones too); a connection still in use
  // closes when its lease ends.
  void close();
  // Idle, in use and being opened.
  std::size_t size() const { return pool_->size(); }

  bool in_memory() const { return in_memory_; }
  const PoolSettings& settings() const { return pool_->settings(); }
  // What the pool opens its connections with, for a connection of the
  // session's own outside the pool.
  const OpenOptions& open_options() const { return options_; }

 private:
  bool in_memory_;
  OpenOptions options_;
  std::shared_ptr<Pool> pool_;
};

}  // namespace dv::db::sqlite
