// The connections query tabs hold: one per (session, tab), opened outside
// the session's pool on the tab's first run and kept until the tab closes,
// the server ends it (the next run opens another in the tab's database), or
// the session is disconnected or reopened. Runs on one tab wait for each
// other; a stop, a close or the state comes from other threads meanwhile.
//
// Locks, taken only in this order:
//   Tab::run    held by the one run of a tab from before its connection is
//               opened to after its state is kept; a close waits for it.
//   Tab::guard  the tab's fields, held briefly: never across a round trip on
//               the tab's connection (cancel() speaks on another).
//   mutex_      the map, the closed keys and the sessions' counts; nothing
//               else is taken under it.
// A tab's flags:
//   running  its run's work is on the connection now, so a stop cancels it;
//            cleared by the run's own guard object, a throw included.
//   closed   the tab was closed and is out of the map: a run waiting for it,
//            or opening its connection, gives up, and the close ends what
//            that run opened.
//   stop     asked by a stop or a close: the work ends before its next
//            statement.
//   counted  the tab holds one of its session's kMaxConnections.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
  // Connections one session's tabs hold at once: well under a server's
  // usual limit (MariaDB's 151, PostgreSQL's 100), so the session's own
  // pool and other programs still connect.
  static constexpr std::size_t kMaxConnections = 32;

  // What a run is handed: the tab's connection and its stop request, set by
  // stop() (or a close) while the run goes on.
  using Work = std::function<void(LeasedConnection& connection, const std::atomic<bool>& stop)>;

  QueryTabs() = default;
  QueryTabs(const QueryTabs&) = delete;
  QueryTabs& operator=(const QueryTabs&) = delete;

  // Runs WORK on the tab's connection, opened through MANAGER first if the
  // tab has none (in DATABASE, else where its last one was). DATABASE
  // (blank or nullopt: wherever the connection is) is where the run must
  // start: the connection moves there first (USE on the MySQL family, a new
  // connection elsewhere), refused while a transaction is open on an engine
  // that must reconnect. Refused for a closed tab, and for a new connection
  // past kMaxConnections.
  DbResult<void> run(DbManager& manager, const ConnectionHandle& h, const std::string& tab, const OptText& database,
                     const Work& work);
  TabStopOutcome stop(const std::string& session_id, const std::string& tab);
  // Ends the tab's connection after cancelling what runs on it (one being
  // opened too); the server rolls back a transaction left open. closed: a
  // connection was ended. A run of the tab already waiting is refused, and
  // so is a first run arriving after the close of a tab that had none.
  TabCloseOutcome close(const std::string& session_id, const std::string& tab);
  TabState state(const std::string& session_id, const std::string& tab);
  // Every tab of the session, as close() does; its tabs may run again after.
  void close_session(const std::string& session_id);

 private:
  struct Tab {
    explicit Tab(std::string s) : session(std::move(s)) {}
    const std::string session;
    std::mutex run;    // held by the one run on this tab
    std::mutex guard;  // the fields below
    std::unique_ptr<LeasedConnection> connection;
    bool running = false;
    bool closed = false;
    std::optional<bool> in_transaction;  // as the last run left it
    std::optional<std::string> database;  // where the last run left it
    std::atomic<bool> stop{false};
    bool counted = false;  // under QueryTabs::mutex_
  };
  using Key = std::pair<std::string, std::string>;
  class Settle;

  // The tab, made when CREATE; null when it is not there or was closed.
  std::shared_ptr<Tab> find(const Key& key, bool create);
  bool count_in(Tab& tab);
  void count_out(Tab& tab);
  TabCloseOutcome end(Tab& tab);
  void remember_closed(const Key& key);

  std::mutex mutex_;
  std::map<Key, std::shared_ptr<Tab>> tabs_;
  std::map<std::string, std::size_t> counts_;  // connections held, by session
  // Keys of tabs closed before any run of theirs arrived, oldest first: a
  // first run sent before the close but arriving after it is refused, not
  // given a connection nothing closes.
  std::set<Key> closed_;
  std::deque<Key> closed_order_;
};

}  // namespace dv::db
