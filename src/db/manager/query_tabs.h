// The connections query tabs hold: one per (session, tab), opened outside
// the session's pool on the tab's first run and kept until the tab closes or
// the session is disconnected or reopened. Runs on one tab wait for each
// other; a stop, a close or the state comes from other threads meanwhile.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "db/connection_handle.h"
#include "db/error.h"
#include "db/traits.h"

namespace dv::db {

class DbManager;

struct TabStopOutcome {
  bool stopped = false;
  std::string why;  // when not stopped
};

struct TabCloseOutcome {
  bool closed = false;
  bool rolled_back = false;
};

struct TabState {
  bool open = false;
  std::optional<bool> in_transaction;
  std::optional<std::string> database;
  bool running = false;
};

class QueryTabs {
 public:
  // What a run is handed: the tab's connection and its stop request, set by
  // stop() (or a close) while the run goes on.
  using Work = std::function<void(LeasedConnection& connection, const std::atomic<bool>& stop)>;

  QueryTabs() = default;
  QueryTabs(const QueryTabs&) = delete;
  QueryTabs& operator=(const QueryTabs&) = delete;

  // Runs WORK on the tab's connection, opened through MANAGER first if the
  // tab has none. DATABASE (blank or nullopt: wherever the connection is)
  // is where the run must start: the connection moves there first (USE on
  // the MySQL family, a new connection elsewhere), refused while a
  // transaction is open on an engine that must reconnect.
  DbResult<void> run(DbManager& manager, const ConnectionHandle& h, const std::string& tab, const OptText& database,
                     const Work& work);
  TabStopOutcome stop(const std::string& session_id, const std::string& tab);
  // Ends the tab's connection after cancelling what runs on it; the server
  // rolls back a transaction left open.
  TabCloseOutcome close(const std::string& session_id, const std::string& tab);
  TabState state(const std::string& session_id, const std::string& tab);
  // Every tab of the session, as close() does.
  void close_session(const std::string& session_id);

 private:
  struct Tab {
    std::mutex run;    // held by the one run on this tab
    std::mutex guard;  // the fields below
    std::unique_ptr<LeasedConnection> connection;
    bool running = false;
    bool closed = false;  // taken out of the map: a run waiting for it looks again
    std::optional<bool> in_transaction;  // as the last run left it
    std::optional<std::string> database;
    std::atomic<bool> stop{false};
  };
  using Key = std::pair<std::string, std::string>;

  std::shared_ptr<Tab> find(const Key& key, bool create);
  static TabCloseOutcome end(Tab& tab);

  std::mutex mutex_;
  std::map<Key, std::shared_ptr<Tab>> tabs_;
};

}  // namespace dv::db
