// The connection pool of one PostgreSQL session and database (map 4's value).
#pragma once

#include <memory>

#include "db/pool/blocking_pool.h"
#include "db/postgres/connect_options.h"
#include "db/postgres/pg_connection.h"

namespace dv::db::postgres {

// Puts a returned connection back as the next caller expects it: whatever
// transaction a caller left open is rolled back. False (close it): the
// connection is gone or a caller changed the pinned session settings.
bool reset_pg_connection(PgConnection& c);

class PostgresPool {
 public:
  using Pool = BlockingPool<PgConnection>;
  using Lease = Pool::Lease;

  // Opens the pool and its first connection within the acquire timeout.
  // The error is the client's message.
  static dv::Expected<std::shared_ptr<PostgresPool>> open(PostgresConnectOptions options);

  dv::Expected<Lease> acquire() { return pool_->acquire(); }
  void close() { pool_->close(); }
  const PostgresConnectOptions& options() const { return *options_; }
  Pool& pool() { return *pool_; }

 private:
  explicit PostgresPool(PostgresConnectOptions options);

  // Shared with the pool's hooks, which may outlive this object while
  // connections are still on loan.
  std::shared_ptr<const PostgresConnectOptions> options_;
  std::shared_ptr<Pool> pool_;
};

}  // namespace dv::db::postgres
