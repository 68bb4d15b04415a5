// The connection pool of one MySQL/MariaDB session (map 1's value).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/error.h"
#include "db/mysql/mysql_connection.h"
#include "db/mysql/mysql_options.h"
#include "db/pool/blocking_pool.h"

namespace dv::db {

// Puts a returned connection back as the next caller expects it: no open
// transaction, autocommit on and the profile's default database current.
// False: close it.
bool reset_mysql_connection(MysqlConnection& c, const std::optional<std::string>& default_database);

class MysqlPool {
 public:
  using Pool = BlockingPool<MysqlConnection>;
  using Lease = Pool::Lease;

  // Opens the pool and its first connection within the acquire timeout.
  // The error is the client's message.
  static dv::Expected<std::shared_ptr<MysqlPool>> open(MysqlConnectOptions options);

  dv::Expected<Lease> acquire() { return pool_->acquire(); }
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

}  // namespace dv::db
