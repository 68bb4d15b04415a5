#include "db/manager/query_tabs.h"

#include <vector>

#include "core/text/blank.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

const char* const kNoConnection = "Bu sekmenin açık bir bağlantısı yok.";
const char* const kNothingRunning = "Bu sekmede çalışan bir sorgu yok.";
const char* const kCannotCancel =
    "Bu veritabanında çalışan ifade yarıda kesilemiyor; betik bu ifade bitince duracak.";
const char* const kMoveInTransaction =
    "Açık bir transaction varken başka veritabanına geçilemez: önce COMMIT ya da ROLLBACK çalıştırın.";

}  // namespace

std::shared_ptr<QueryTabs::Tab> QueryTabs::find(const Key& key, bool create) {
  std::lock_guard lock(mutex_);
  auto it = tabs_.find(key);
  if (it != tabs_.end()) return it->second;
  if (!create) return nullptr;
  auto tab = std::make_shared<Tab>();
  tabs_.emplace(key, tab);
  return tab;
}

DbResult<void> QueryTabs::run(DbManager& manager, const ConnectionHandle& h, const std::string& tab_id,
                              const OptText& database, const Work& work) {
  const Key key{h.session_id, tab_id};
  std::shared_ptr<Tab> tab;
  std::unique_lock<std::mutex> running;
  // A close that took the tab while this run waited leaves a new tab to open.
  for (;;) {
    tab = find(key, true);
    running = std::unique_lock(tab->run);
    std::lock_guard g(tab->guard);
    if (!tab->closed) break;
  }
  const bool wanted = database && !text::is_blank(*database);
  if (!tab->connection) {
    auto opened = manager.open_own_connection(h, wanted ? database : std::nullopt);
    if (!opened) return db_fail(std::move(opened).error());
    std::lock_guard g(tab->guard);
    tab->connection = std::move(*opened);
  } else if (wanted) {
    LeasedConnection& c = *tab->connection;
    const auto now = c.current_database();
    auto kind = manager.engine_kind_of(h);
    if (!kind) return db_fail(std::move(kind).error());
    if (*kind == EngineKind::Mysql) {
      if (now != *database) {
        if (auto used = c.execute(mysql_use_statement(*database)); !used) return db_fail(std::move(used).error());
      }
    } else if (now && *now != *database) {
      if (c.in_transaction().value_or(false)) return db_fail(DbError::query(kMoveInTransaction));
      auto opened = manager.open_own_connection(h, database);
      if (!opened) return db_fail(std::move(opened).error());
      std::unique_ptr<LeasedConnection> old;
      std::lock_guard g(tab->guard);
      old = std::exchange(tab->connection, std::move(*opened));
    }
  }
  {
    std::lock_guard g(tab->guard);
    tab->running = true;
    tab->stop = false;
  }
  work(*tab->connection, tab->stop);
  std::lock_guard g(tab->guard);
  tab->running = false;
  tab->in_transaction = tab->connection->in_transaction();
  tab->database = tab->connection->current_database();
  return {};
}

TabStopOutcome QueryTabs::stop(const std::string& session_id, const std::string& tab_id) {
  auto tab = find({session_id, tab_id}, false);
  if (!tab) return {false, kNoConnection};
  std::lock_guard g(tab->guard);
  if (!tab->connection) return {false, kNoConnection};
  if (!tab->running) return {false, kNothingRunning};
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
  std::lock_guard running(tab.run);  // the run, cancelled, ends
  std::unique_ptr<LeasedConnection> gone;
  TabCloseOutcome out;
  {
    std::lock_guard g(tab.guard);
    if (!tab.connection) return out;
    out.closed = true;
    out.rolled_back = tab.connection->in_transaction().value_or(false);
    gone = std::move(tab.connection);
  }
  return out;  // the connection closes here, outside the tab's guard
}

TabCloseOutcome QueryTabs::close(const std::string& session_id, const std::string& tab_id) {
  std::shared_ptr<Tab> tab;
  {
    std::lock_guard lock(mutex_);
    auto it = tabs_.find({session_id, tab_id});
    if (it == tabs_.end()) return {};
    tab = std::move(it->second);
    tabs_.erase(it);
  }
  return end(*tab);
}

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
    for (auto it = tabs_.begin(); it != tabs_.end();) {
      if (it->first.first == session_id) {
        taken.push_back(std::move(it->second));
        it = tabs_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& tab : taken) (void)end(*tab);
}

}  // namespace dv::db
