// The Firebird engine: one attached client per session on the project's own
// wire client. A session reads the one database it attached, so the
// database arguments of the operation set are not used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/firebird/firebird_session.h"
#include "db/locked_map.h"
#include "db/session_overrides.h"
#include "db/traits.h"

namespace dv::db::firebird {

class FirebirdEngine final : public DbConnection {
 public:
  FirebirdEngine() = default;

  DbResult<std::shared_ptr<FirebirdSession>> firebird_client_for_session(const std::string& session_id) const;
  std::size_t session_count() const { return sessions_.size(); }

  // disconnect removes the session; its client is torn down outside the
  // map's lock once no running operation holds it. run_query_json's rows go
  // from the wire straight into the reply text. With in_transaction,
  // execute_batch runs every statement in one explicit transaction: a
  // failure rolls back the statements before it. open_tab_connection: an
  // attachment of the tab's own, running a script's transaction as the
  // server's own client does.
  DV_DB_SESSION_OVERRIDES;

  DbResult<std::vector<std::uint64_t>> apply_data_change_sets(const ConnectionHandle& h, const std::string& database,
                                                              const std::vector<DataChangeSet>& sets) override;

  // The session call pattern: the session's client under its lock.
  template <class Work>
  auto with_session(const std::string& session_id, Work&& work) -> std::invoke_result_t<Work, FirebirdClient&> {
    auto session = firebird_client_for_session(session_id);
    if (!session) return db_fail(std::move(session).error());
    return (*session)->with_client(std::forward<Work>(work));
  }

 private:
  LockedMap<std::shared_ptr<FirebirdSession>> sessions_;
};

}  // namespace dv::db::firebird
