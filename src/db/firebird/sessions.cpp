// connect, disconnect, ping and the session look-up of the Firebird engine.
#include <algorithm>
#include <chrono>
#include <future>

#include "core/runtime.h"
#include "core/text/blank.h"
#include "db/cell_text.h"
#include "db/firebird/firebird_engine.h"
#include "db/firebird/row_query.h"
#include "db/no_server_text.h"
#include "db/profile_types.h"
#include "db/session_id.h"
#include "firebird_wire/cancel.h"

namespace dv::db::firebird {

namespace {

struct ConnectTarget {
  std::string host;
  std::uint16_t port = 0;
  std::string database;
  std::string user;
  std::string password;
  std::chrono::seconds limit{3};
};

using Attempt = fbw::FbResult<std::unique_ptr<FirebirdClient>>;

// Connect, authenticate and attach. Every socket step is bounded by a
// little more than the limit, so an attempt given up by its caller ends soon
// on its own, while the caller's own wait always runs out first (a silent
// server is a time-out, not a socket error).
Attempt attach(const ConnectTarget& t) {
  fbw::ConnectOptions options;
  options.timeouts.connect = t.limit + std::chrono::seconds(2);
  options.timeouts.io = t.limit + std::chrono::seconds(2);
  auto wire = fbw::attach_database(t.host, t.port, t.database, t.user, t.password, fbw::AttachOptions{}, options);
  if (!wire) return fbw::fb_fail(std::move(wire).error());
  wire->connection->stream().set_io_timeout(fbw::SocketTimeouts{}.io);
  return std::make_unique<FirebirdClient>(std::move(*wire));
}

// The attempt on a worker of its own, waited for at most the limit. An
// attempt that runs late finishes there, and the client it makes is torn
// down (detached) with the shared state nobody reads.
DbResult<std::unique_ptr<FirebirdClient>> attach_within_limit(const ConnectTarget& t) {
  auto promise = std::make_shared<std::promise<Attempt>>();
  auto future = promise->get_future();
  Runtime::global().spawn([promise, t] {
    try {
      promise->set_value(attach(t));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (future.wait_for(t.limit) != std::future_status::ready) return db_fail(DbError::timeout());
  const std::string address = t.host + ":" + std::to_string(t.port);
  try {
    auto attempt = future.get();
    if (!attempt && attempt.error().no_server) {
      return db_fail(DbError::connection(dv::db::no_server_text(t.host, t.port, attempt.error().text())));
    }
    if (!attempt) return db_fail(DbError::connection(address + ": " + attempt.error().text()));
    return std::move(*attempt);
  } catch (const std::exception& e) {
    return db_fail(DbError::unknown(std::string("bağlantı görevi iptal edildi: ") + e.what()));
  }
}

// The first cell of the first row, trimmed; nothing on any failure.
std::optional<std::string> server_version(FirebirdClient& client) {
  auto reader = client.query("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
  if (!reader) return std::nullopt;
  auto row = reader->next();
  if (!row || !*row || (*row)->empty()) return std::nullopt;
  auto text = cell_to_text(take_cell((*row)->front()));
  if (!text) return std::nullopt;
  return std::string(text::trim(*text));
}

}  // namespace

DbResult<std::shared_ptr<FirebirdSession>> FirebirdEngine::firebird_client_for_session(
    const std::string& session_id) const {
  auto session = sessions_.get(session_id);
  if (!session || !*session) return db_fail(DbError::session_not_found(session_id));
  return std::move(*session);
}

DbResult<ConnectionHandle> FirebirdEngine::connect(const dv::profiles::SessionConfig& profile) {
  ConnectTarget t;
  t.database = std::string(text::trim(profile.database.value_or("")));
  if (t.database.empty())
    return db_fail(DbError::connection("Firebird/Interbase için veritabanı adı (database) zorunludur"));
  t.host = std::string(text::trim(profile.host));
  t.port = profile.port.value_or(default_port(profile.db_type));
  t.user = std::string(text::trim(profile.user));
  t.password = profile.password.value_or("");
  t.limit = std::chrono::seconds(std::max<std::uint32_t>(profile.timeout, 3));

  auto client = attach_within_limit(t);
  if (!client) return db_fail(std::move(client).error());

  ConnectionHandle h;
  h.server_version = server_version(**client);
  h.session_id = session_id_for(profile.id);
  // A session replaced here is torn down once its last running operation ends.
  sessions_.put(h.session_id,
                std::make_shared<FirebirdSession>(std::move(*client), [t] { return attach_within_limit(t); }));
  h.connected_at_ms = now_unix_ms();
  return h;
}

DbResult<void> FirebirdEngine::disconnect(const ConnectionHandle& h) {
  // Taken out under the map's lock, torn down after it is let go, once the
  // statement it may be running has been cancelled at the server.
  if (auto session = sessions_.take(h.session_id); session && *session) (void)(*session)->cancel();
  return {};
}

bool FirebirdSession::cancel() {
  std::lock_guard lock(running_mutex_);
  if (!running_) return false;
  auto& conn = client_->wire().connection;
  return conn && fbw::send_cancel(*conn);
}

bool FirebirdEngine::ping(const ConnectionHandle& h) {
  auto answered = with_session(h.session_id, [](FirebirdClient& client) -> DbResult<bool> {
    auto reader = client.query("SELECT 1 FROM RDB$DATABASE");
    if (!reader) return false;
    auto row = reader->next();
    return row && *row;
  });
  return answered && *answered;
}

}  // namespace dv::db::firebird
