#include "db/mysql/mysql_pool.h"

#include "core/text/blank.h"

namespace dv::db::mysql {

MysqlPool::MysqlPool(MysqlConnectOptions options)
    : options_(std::make_shared<const MysqlConnectOptions>(std::move(options))) {
  Pool::Hooks hooks;
  hooks.open = [o = options_]() { return MysqlConnection::open(*o); };
  hooks.test = [](MysqlConnection& c) { return c.ping(); };
  hooks.reset = [o = options_](MysqlConnection& c) { return reset_mysql_connection(c, o->database); };
  pool_ = Pool::create(engine_pool_settings(options_->timeout_s), std::move(hooks));
}

dv::Expected<std::shared_ptr<MysqlPool>> MysqlPool::open(MysqlConnectOptions options) {
  std::shared_ptr<MysqlPool> p(new MysqlPool(std::move(options)));
  auto first = p->pool_->acquire();
  if (!first) return dv::unexpected(std::move(first).error());
  return p;  // the first connection goes back idle as the lease ends
}

dv::Expected<MysqlPool::Lease> MysqlPool::acquire_for(const std::optional<std::string>& database) {
  if (database && !text::is_blank(*database)) {
    const Pool::Match in_it = [&](const MysqlConnection& c) { return c.current_database() == *database; };
    return pool_->acquire_matching(in_it, false);
  }
  // With a default database every returned connection is back in it.
  if (options_->database && !options_->database->empty()) return pool_->acquire();
  // A session cannot leave a database again: only a connection that never
  // entered one will do.
  const Pool::Match in_none = [](const MysqlConnection& c) {
    const auto now = c.current_database();
    return !now || now->empty();
  };
  return pool_->acquire_matching(in_none, true);
}

bool reset_mysql_connection(MysqlConnection& c, const std::optional<std::string>& want) {
  if (c.lost()) return false;
  // A user's SET NAMES, sql_mode or time zone ends with the call: the next
  // caller reads and writes text as every connection does.
  if (c.session_touched() && !c.restore_session()) return false;
  // Whatever a failed batch or a user's own START TRANSACTION left open is
  // rolled back, never handed to the next caller.
  if (c.in_transaction() && !c.run_plain("ROLLBACK")) return false;
  // A caller's SET autocommit = 0 ends with its call: left on, the next
  // caller's writes would sit in a transaction and be rolled back here.
  if (!c.autocommit() && !c.run_plain("SET autocommit = 1")) return false;
  const bool want_none = !want || want->empty();
  const auto now = c.current_database();
  const bool have_none = !now || now->empty();
  if (want_none) return true;  // acquire_for keeps track of where it is
  if (!have_none && *now == *want) return true;
  return c.select_database(*want);
}

}  // namespace dv::db::mysql
