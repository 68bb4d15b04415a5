// connect, disconnect, ping and the per-database pools of a session.
#include <fmt/format.h>

#include "core/text/blank.h"
#include "db/postgres/pg_statements.h"
#include "db/postgres/postgres_engine.h"
#include "db/session_id.h"

namespace dv::db::postgres {

std::string postgres_pool_key_prefix(const std::string& session_id) {
  return std::to_string(session_id.size()) + ":" + session_id + "::";
}

std::string postgres_pool_key(const std::string& session_id, const std::string& database) {
  return postgres_pool_key_prefix(session_id) + database;
}

// Takes every pool of the session out of the map (under its lock) and
// hands them over, so the caller closes or drops them with no lock held.
std::vector<std::pair<std::string, std::shared_ptr<PostgresPool>>> PostgresEngine::take_session_pools(
    const std::string& id) {
  const std::string prefix = postgres_pool_key_prefix(id);
  return pools_.take_if([&](const std::string& key) { return key.compare(0, prefix.size(), prefix) == 0; });
}

std::size_t PostgresEngine::pool_count(const std::string& session_id) const {
  const std::string prefix = postgres_pool_key_prefix(session_id);
  return pools_.count_if([&](const std::string& key) { return key.compare(0, prefix.size(), prefix) == 0; });
}

DbResult<ConnectionHandle> PostgresEngine::connect_options(const PostgresConnectOptions& options,
                                                           const std::string& profile_id) {
  auto pool = PostgresPool::open(options);
  if (!pool) return db_fail(DbError::connection(std::move(pool).error()));
  ConnectionHandle h;
  {
    auto version = pg_run_query(**pool, "SELECT version()", nullptr, std::chrono::steady_clock::now());
    if (version && !version->rows.empty() && !version->rows[0].empty()) {
      if (auto* text = std::get_if<std::string>(&version->rows[0][0])) h.server_version = *text;
    }
  }
  h.session_id = session_id_for(profile_id);
  // An earlier session under this id leaves no pool behind: they would serve
  // the new session with the old profile's login. They are dropped, not
  // closed, so work still running on them is not waited for.
  take_session_pools(h.session_id);
  auto entry = std::make_shared<PostgresSessionEntry>();
  entry->connect_options = options;
  entry->default_database = options.database;
  entry->timeout = options.timeout_s;
  sessions_.put(h.session_id, std::move(entry));
  pools_.put(postgres_pool_key(h.session_id, options.database), std::move(*pool));
  h.connected_at_ms = now_unix_ms();
  return h;
}

DbResult<std::shared_ptr<PostgresPool>> PostgresEngine::postgres_pool_for_database(const std::string& session_id,
                                                                                    const OptText& database) const {
  auto entry = sessions_.get(session_id);
  if (!entry || !*entry) return db_fail(DbError::session_not_found(session_id));
  const std::string& name = database && !dv::text::is_blank(*database) ? *database : (*entry)->default_database;
  const std::string key = postgres_pool_key(session_id, name);
  if (auto pool = pools_.get(key); pool && *pool) return std::move(*pool);

  // Opened with no lock held; of two tasks that open one at once the later
  // insert wins.
  PostgresConnectOptions options = (*entry)->connect_options;
  options.database = name;
  auto pool = PostgresPool::open(std::move(options));
  if (!pool) return db_fail(DbError::connection(fmt::format("`{}` veritabanına bağlanılamadı: {}", name, pool.error())));
  pools_.put(key, *pool);
  // A disconnect that ran meanwhile must not leave this pool behind.
  if (!sessions_.contains(session_id)) {
    if (auto stray = pools_.take(key); stray && *stray) (*stray)->close();
    return db_fail(DbError::session_not_found(session_id));
  }
  return std::move(*pool);
}

DbResult<void> PostgresEngine::disconnect(const ConnectionHandle& h) {
  // Out of the map first; the pools close with the map's lock released, so
  // a busy pool does not hold up every other session's lookups.
  for (auto& [key, pool] : take_session_pools(h.session_id)) {
    if (pool) pool->close();
  }
  sessions_.take(h.session_id);
  return {};
}

bool PostgresEngine::ping(const ConnectionHandle& h) {
  auto pool = postgres_pool_for_database(h.session_id, std::nullopt);
  if (!pool) return false;
  return pg_execute(**pool, "SELECT 1").has_value();
}

DbResult<std::vector<DiagramEntry>> PostgresEngine::list_diagrams(const ConnectionHandle&, const std::string&) {
  return std::vector<DiagramEntry>{};
}

}  // namespace dv::db::postgres
