#include "db/postgres/postgres_pool.h"

namespace dv::db::postgres {

PostgresPool::PostgresPool(PostgresConnectOptions options)
    : options_(std::make_shared<const PostgresConnectOptions>(std::move(options))) {
  Pool::Hooks hooks;
  hooks.open = [o = options_]() { return PgConnection::open(*o); };
  hooks.test = [](PgConnection& c) { return c.ping(); };
  hooks.reset = [](PgConnection& c) { return reset_pg_connection(c); };
  pool_ = Pool::create(engine_pool_settings(options_->timeout_s), std::move(hooks));
}

dv::Expected<std::shared_ptr<PostgresPool>> PostgresPool::open(PostgresConnectOptions options) {
  std::shared_ptr<PostgresPool> p(new PostgresPool(std::move(options)));
  auto first = p->pool_->acquire();
  if (!first) return dv::unexpected(std::move(first).error());
  return p;  // the first connection goes back idle as the lease ends
}

bool reset_pg_connection(PgConnection& c) {
  if (c.lost()) return false;
  switch (c.transaction_status()) {
    case PQTRANS_IDLE: break;
    // A failed batch, a failed edit or a user's own BEGIN: rolled back, never
    // handed to the next caller.
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR:
      if (!c.run_plain("ROLLBACK")) return false;
      break;
    default: return false;  // a statement still running, or the link is gone
  }
  // What a user's statement set, created or prepared ends with its lease.
  if (c.session_touched() && !c.restore_session()) return false;
  // The text forms of values rest on these; a caller's SET must not reach
  // the next caller.
  return c.settings_intact();
}

}  // namespace dv::db::postgres
