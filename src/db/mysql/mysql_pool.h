// The connection pool of one MySQL/MariaDB session (map 1's value).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/error.h"
#include "db/mysql/mysql_connection.h"
#include "db/mysql/mysql_options.h"
#include "db/pool/blocking_pool.h"

namespace dv::db::mysql {

// Puts a returned connection back as the next caller expects it: no open
// transaction, autocommit on and the profile's default database current
// (without one, the connection stays in the database it was last in, and
// acquire_for hands it only to a caller who wants it there). False: close it.
bool reset_mysql_connection(MysqlConnection& c, const std::optional<std::string>& default_database);

class MysqlPool {
 public:
  using Pool = BlockingPool<MysqlConnection>;
  using Lease = Pool::Lease;

  // Opens the pool and its first connection within the acquire timeout.
  // The error is the client's message.
  static dv::Expected<std::shared_ptr<MysqlPool>> open(MysqlConnectOptions options);

  // Any connection: for statements whose names are all qualified.
  dv::Expected<Lease> acquire() { return pool_->acquire(); }
  // A connection for a call that names DATABASE (blank: names none): one
  // already in it when there is one; for a call that names none, one in the
  // profile's default database, never one an earlier call left elsewhere.
  dv::Expected<Lease> acquire_for(const std::optional<std::string>& database);
  void close() { pool_->close(); }
  const MysqlConnectOptions& options() const { return *options_; }
  Pool& pool() { return *pool_; }

 private:
  MysqlPool(MysqlConnectOptions options);

  // Shared with the pool's hooks, which may outlive this object while
  // connections are still on loan.
  std::shared_ptr<const MysqlConnectOptions> options_;
  std::shared_ptr<Pool> pool_;
};

}  // namespace dv::db::mysql
