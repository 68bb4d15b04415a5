/*
 * Gives each query tab one connection and carries it from run to run. A run finds or makes the
 * Tab, opens or moves its connection, calls the work, and leaves Settle to record the state and
 * drop a lost connection. Stop and state requests meet a run through the tab's guard and its
 * atomic stop flag, without waiting for the work; a close also cancels, then waits for the run
 * lock before it takes the connection. The per-session counts change together with each tab's
 * counted flag.
 */
#include "db/manager/query_tabs.h"

#include <string>
#include <vector>

#include "core/text/blank.h"
#include "db/manager/manager.h"
#include "db/manager/tab_connection.h"

namespace dv::db {

namespace {

const char* const kNoConnection = "Bu sekmenin açık bir bağlantısı yok.";
const char* const kNothingRunning = "Bu sekmede çalışan bir sorgu yok.";
const char* const kCannotCancel =
    "Bu veritabanında çalışan ifade yarıda kesilemiyor; betik bu ifade bitince duracak.";
const char* const kMoveInTransaction =
    "Açık bir transaction varken başka veritabanına geçilemez: önce COMMIT ya da ROLLBACK çalıştırın.";
const char* const kClosed = "Bu sekme kapatıldı; betik çalıştırılmadı.";

// Closed tabs remembered at once; a run that late is long past by then.
constexpr std::size_t kRememberedCloses = 4096;

DbError too_many_tabs() {
  return DbError::query("Bu oturumun sorgu sekmeleri en çok " + std::to_string(QueryTabs::kMaxConnections) +
                        " bağlantı açık tutabilir; bu sekmede çalıştırmak için bağlantısı olan bir sorgu sekmesini "
                        "kapatın.");
}

}  // namespace

// The end of a run, however it ends (a throw too): the tab no longer
// running, and the connection's state kept, or the connection let go if the
// server ended it.
class QueryTabs::Settle {
 public:
  Settle(QueryTabs& tabs, Tab& tab) : tabs_(tabs), tab_(tab) {}
  Settle(const Settle&) = delete;
  Settle& operator=(const Settle&) = delete;
  ~Settle() {
    // The run lock is held: the connection changes under no one else.
    LeasedConnection* c = tab_.connection.get();
    // A lost connection is not asked about its transaction, so in_transaction is stored empty. The
    // database is still kept, because the next run reopens there.
    const bool gone = c && c->lost();
    std::optional<bool> tx;
    std::optional<std::string> db;
    if (c) {
      db = c->current_database();
      if (!gone) tx = c->in_transaction();
    }
    // Declared outside the block so that a lost connection is destroyed after the guard is
    // released.
    std::unique_ptr<LeasedConnection> dropped;
    {
      std::lock_guard g(tab_.guard);
      tab_.running = false;
      if (c) {
        tab_.in_transaction = tx;
        if (db) tab_.database = db;
      }
      if (gone) dropped = std::move(tab_.connection);
    }
    if (gone) tabs_.count_out(tab_);
  }

 private:
  QueryTabs& tabs_;
  Tab& tab_;
};

// The shared pointer keeps a Tab alive for a run or stop still using it after a close has taken it
// out of the map.
std::shared_ptr<QueryTabs::Tab> QueryTabs::find(const Key& key, bool create) {
  std::lock_guard lock(mutex_);
  auto it = tabs_.find(key);
  if (it != tabs_.end()) return it->second;
  if (!create || closed_.count(key)) return nullptr;
  auto tab = std::make_shared<Tab>(key.first);
  tabs_.emplace(key, tab);
  return tab;
}

// Calling it again for a counted tab changes nothing. With 31 held the next tab gets in and makes
// 32; the one after is refused.
bool QueryTabs::count_in(Tab& tab) {
  std::lock_guard lock(mutex_);
  if (tab.counted) return true;
  std::size_t& n = counts_[tab.session];
  if (n >= kMaxConnections) return false;
  ++n;
  tab.counted = true;
  return true;
}

void QueryTabs::count_out(Tab& tab) {
  std::lock_guard lock(mutex_);
  if (!tab.counted) return;
  tab.counted = false;
  auto it = counts_.find(tab.session);
  if (it != counts_.end() && --it->second == 0) counts_.erase(it);
}

void QueryTabs::remember_closed(const Key& key) {
  // A key already remembered keeps its place, so the set and the queue hold the same keys. The
  // 4097th key pushes out the oldest.
  if (!closed_.insert(key).second) return;
  closed_order_.push_back(key);
  if (closed_order_.size() > kRememberedCloses) {
    closed_.erase(closed_order_.front());
    closed_order_.pop_front();
  }
}

DbResult<void> QueryTabs::run(DbManager& manager, const ConnectionHandle& h, const std::string& tab_id,
                              const OptText& database, const Work& work) {
  std::shared_ptr<Tab> tab = find({h.session_id, tab_id}, true);
  if (!tab) return db_fail(DbError::query(kClosed));
  std::lock_guard running(tab->run);
  std::optional<std::string> was_in;
  {
    std::lock_guard g(tab->guard);
    if (tab->closed) return db_fail(DbError::query(kClosed));
    was_in = tab->database;
  }
  const bool wanted = database && !text::is_blank(*database);
  const bool fresh = !tab->connection;
  if (fresh) {
    // The slot is taken before the connection is opened, so tabs connecting at the same time
    // cannot pass the limit together. A failed open gives it back.
    if (!count_in(*tab)) return db_fail(too_many_tabs());
    auto opened = manager.open_tab_connection(h, wanted ? database : was_in);
    if (!opened) {
      count_out(*tab);
      return db_fail(std::move(opened).error());
    }
    std::lock_guard g(tab->guard);
    tab->connection = std::make_unique<TabConnection>(std::move(*opened));
    // Closed while it connected: the close, waiting for this run, ends it.
    if (tab->closed) return db_fail(DbError::query(kClosed));
  }
  // Declared after the run lock, so it is destroyed while that lock is still held. From here on
  // every return, a refused move included, settles the tab. Settle takes the guard itself, so the
  // guard locks below stay in inner blocks.
  Settle settle(*this, *tab);
  if (!fresh && wanted) {
    LeasedConnection& c = *tab->connection;
    const auto now = c.current_database();
    if (auto kind = manager.engine_kind_of(h); !kind) return db_fail(std::move(kind).error());
    auto moved = c.use_database(*database);
    if (!moved) return db_fail(std::move(moved).error());
    // With the connection in "sales" and "hr" wanted, an engine that cannot move gets a new
    // connection; if "sales" is wanted, or the current database is unknown, the connection stays.
    if (!*moved && now && *now != *database) {
      // A transaction the server already rolled back with the connection
      // does not hold the tab: the loss is told as any run finds it.
      if (auto gone = c.hung_up()) return db_fail(std::move(*gone));
      if (c.in_transaction().value_or(false)) return db_fail(DbError::query(kMoveInTransaction));
      // Opened before the old one is given up, so a failure leaves the tab its old connection. The
      // replacement uses the slot the tab already holds.
      auto opened = manager.open_tab_connection(h, database);
      if (!opened) return db_fail(std::move(opened).error());
      // Declared before the lock, so the old connection is destroyed after the guard is released.
      std::unique_ptr<LeasedConnection> old;
      std::lock_guard g(tab->guard);
      old = std::exchange(tab->connection, std::make_unique<TabConnection>(std::move(*opened)));
    }
  }
  {
    // Checking closed, setting running and clearing stop form one step under the guard. A close
    // that came earlier is seen here; a later one finds running set and cancels, and its stop
    // request is not wiped out.
    std::lock_guard g(tab->guard);
    if (tab->closed) return db_fail(DbError::query(kClosed));
    tab->running = true;
    tab->stop = false;
  }
  work(*tab->connection, tab->stop);
  return {};
}

TabStopOutcome QueryTabs::stop(const std::string& session_id, const std::string& tab_id) {
  auto tab = find({session_id, tab_id}, false);
  if (!tab) return {false, kNoConnection};
  std::lock_guard g(tab->guard);
  if (!tab->connection) return {false, kNoConnection};
  if (!tab->running) return {false, kNothingRunning};
  // Set before cancelling, so the work still sees the request when the engine cannot cancel.
  // Settle needs the guard to clear running, so the cancel cannot reach a later run.
  tab->stop = true;
  if (!tab->connection->cancel()) return {false, kCannotCancel};
  return {true, {}};
}

TabCloseOutcome QueryTabs::end(Tab& tab) {
  {
    std::lock_guard g(tab.guard);
    tab.closed = true;
    tab.stop = true;
    if (tab.running && tab.connection) (void)tab.connection->cancel();
  }
  std::lock_guard running(tab.run);  // the run, cancelled, ends; one connecting gives up
  std::unique_ptr<LeasedConnection> gone;
  TabCloseOutcome out;
  {
    std::lock_guard g(tab.guard);
    // Nothing is left to end if the tab never got a connection or its run already dropped a lost
    // one; the slot was given back there.
    if (!tab.connection) return out;
    out.closed = true;
    out.rolled_back = tab.connection->in_transaction().value_or(false);
    gone = std::move(tab.connection);
  }
  gone.reset();  // closed outside the tab's guard
  count_out(tab);
  return out;
}

TabCloseOutcome QueryTabs::close(const std::string& session_id, const std::string& tab_id) {
  const Key key{session_id, tab_id};
  std::shared_ptr<Tab> tab;
  {
    std::lock_guard lock(mutex_);
    auto it = tabs_.find(key);
    if (it == tabs_.end()) {
      remember_closed(key);
      return {};
    }
    tab = std::move(it->second);
    tabs_.erase(it);
  }
  // Called without mutex_, since end may wait for a run and that run needs mutex_ to settle.
  return end(*tab);
}

// Answers from the fields the last run left, without asking the connection, so it stays quick
// during a long query.
TabState QueryTabs::state(const std::string& session_id, const std::string& tab_id) {
  auto tab = find({session_id, tab_id}, false);
  TabState out;
  if (!tab) return out;
  std::lock_guard g(tab->guard);
  out.open = tab->connection != nullptr;
  out.running = tab->running;
  if (out.open) {
    out.in_transaction = tab->in_transaction;
    out.database = tab->database;
  }
  return out;
}

void QueryTabs::close_session(const std::string& session_id) {
  std::vector<std::shared_ptr<Tab>> taken;
  {
    std::lock_guard lock(mutex_);
    // Forgetting the session's closed keys lets the same tab ids run again after a reconnect.
    for (auto it = closed_.begin(); it != closed_.end();) {
      if (it->first == session_id) it = closed_.erase(it);
      else ++it;
    }
    std::erase_if(closed_order_, [&](const Key& k) { return k.first == session_id; });
    for (auto it = tabs_.begin(); it != tabs_.end();) {
      if (it->first.first == session_id) {
        taken.push_back(std::move(it->second));
        it = tabs_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The tabs are already out of the map, so they can be ended one by one without holding mutex_.
  for (auto& tab : taken) (void)end(*tab);
}

}  // namespace dv::db
