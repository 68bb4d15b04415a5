// A query tab's attachment of its own on a Firebird session, run as the
// server's own client runs a script: every statement works in one
// transaction that stays open from call to call until the text's COMMIT or
// ROLLBACK ends it (DDL commits on its own at once), and a stop cancels the
// running statement at the server.
#include <atomic>
#include <cctype>
#include <string_view>

#include "core/text/ascii.h"
#include "core/text/sql_blanks.h"
#include "db/firebird/firebird_cells.h"
#include "db/firebird/firebird_engine.h"
#include "db/firebird/row_query.h"
#include "db/records_json.h"
#include "db/traits.h"

namespace dv::db::firebird {

namespace {

enum class Ending { Commit, Rollback, NewTransaction, None };

// The next word at AT (letters, digits, _ and $), upper-cased; AT moves
// past it and the blanks after it.
std::string next_word(std::string_view s, std::size_t& at) {
  at = text::skip_sql_blanks(s, at);
  std::string w;
  while (at < s.size()) {
    const char c = s[at];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) break;
    w += text::ascii_upper(c);
    ++at;
  }
  at = text::skip_sql_blanks(s, at);
  return w;
}

// COMMIT [WORK] [RETAIN] and ROLLBACK [WORK] [RETAIN] end the script's
// transaction; ROLLBACK ... TO SAVEPOINT goes to the server as it is. SET
// TRANSACTION rolls the open one back and starts the one it describes.
Ending ending_of(std::string_view sql) {
  std::size_t at = 0;
  const std::string first = next_word(sql, at);
  if (first == "SET") return next_word(sql, at) == "TRANSACTION" ? Ending::NewTransaction : Ending::None;
  if (first != "COMMIT" && first != "ROLLBACK") return Ending::None;
  for (std::string w = next_word(sql, at); !w.empty(); w = next_word(sql, at)) {
    if (w != "WORK" && w != "RETAIN") return Ending::None;
  }
  if (at < sql.size() && sql.substr(at) != ";") return Ending::None;
  return first == "COMMIT" ? Ending::Commit : Ending::Rollback;
}

// Read-write, waiting, reading the last committed version of each row: a
// row another attachment changed and has not committed does not hold the
// script up, and what the script's DDL committed apart is seen at once.
fbw::TransactionOptions script_transaction() {
  fbw::TransactionOptions o;
  o.isolation = fbw::TransactionOptions::Isolation::ReadCommittedRecordVersion;
  return o;
}

bool writes(fbw::StatementKind k) {
  using K = fbw::StatementKind;
  return k != K::Select && k != K::Ddl && k != K::StartTrans && k != K::Commit && k != K::Rollback;
}

class FirebirdTabConnection final : public LeasedConnection {
 public:
  explicit FirebirdTabConnection(std::shared_ptr<FirebirdSession> session) : session_(std::move(session)) {}

  DbResult<QueryResult> run_query(const std::string& sql) override {
    const auto start = Clock::now();
    auto rows = in_script<RowsResult>([&](FirebirdClient& c) { return run_rows(c, sql); }, sql);
    if (!rows) return db_fail(std::move(rows).error());
    return query_result_of(std::move(*rows), start);
  }

  // run_query's result written as each row is fetched, as run_query_json
  // writes it: the cells are never held beside the text.
  DbResult<std::uint64_t> run_query_text(const std::string& sql, std::string_view, std::size_t max_rows,
                                         bool& truncated, StreamedRows& rows) override {
    truncated = false;
    std::uint64_t seen = 0;
    std::string scratch;
    auto changed = in_script<std::uint64_t>(
        [&](FirebirdClient& c) {
          return for_each_row(c, sql, {}, [&](fbw::FbRow& row) {
            ++seen;
            if (max_rows > 0 && rows.rows() >= max_rows) {
              truncated = true;
              return;
            }
            rows.row([&] { return column_metas(row); },
                     [&](std::size_t i) { write_cell_json(row[i], rows.text(), scratch); });
          });
        },
        sql);
    if (!changed) return db_fail(std::move(changed).error());
    return seen == 0 ? *changed : seen;
  }

  DbResult<ExecResult> execute(const std::string& sql) override {
    return in_script<ExecResult>(
        [&](FirebirdClient& c) -> DbResult<ExecResult> {
          auto n = c.execute(sql);
          if (!n) return db_fail(query_error(n.error()));
          return ExecResult{*n, std::nullopt};
        },
        sql);
  }

  bool cancel() override { return session_->cancel(); }

  std::optional<bool> in_transaction() override { return wrote_.load(); }

  // The stream to the server broke, or the attachment is gone.
  bool lost() override {
    bool gone = false;
    auto seen = session_->with_client([&](FirebirdClient& c) -> DbResult<void> {
      auto& wire = c.wire();
      gone = !wire.connection || wire.connection->broken();
      return {};
    });
    return gone || !seen;
  }

 private:
  // RUN(client) inside the script's transaction, or the text's own COMMIT
  // or ROLLBACK of it. The answer of an ending is that of a statement that
  // changed nothing.
  template <class Value, class Run>
  DbResult<Value> in_script(Run&& run, const std::string& sql) {
    using Result = DbResult<Value>;
    return session_->with_client([&](FirebirdClient& c) -> Result {
      c.commit_ddl_apart(true);
      c.set_transaction_options(script_transaction());
      const Ending ending = ending_of(sql);
      if (ending == Ending::NewTransaction) {
        wrote_ = false;
        if (auto b = c.begin_as(sql); !b) return db_fail(query_error(b.error()));
        wrote_ = true;
        return Value{};
      }
      if (ending != Ending::None) {
        wrote_ = false;
        if (ending == Ending::Rollback) {
          c.rollback();
        } else if (auto done = c.commit(); !done) {
          return db_fail(query_error(done.error()));
        }
        return Value{};
      }
      if (!c.in_explicit_transaction()) {
        if (auto b = c.begin(); !b) return db_fail(query_error(b.error()));
      }
      auto result = run(c);
      if (result && c.last_kind() && writes(*c.last_kind())) wrote_ = true;
      return result;
    });
  }

  std::shared_ptr<FirebirdSession> session_;
  std::atomic<bool> wrote_{false};
};

}  // namespace

DbResult<std::unique_ptr<LeasedConnection>> FirebirdEngine::open_tab_connection(const ConnectionHandle& h,
                                                                                const OptText&) {
  auto session = firebird_client_for_session(h.session_id);
  if (!session) return db_fail(std::move(session).error());
  if (!(*session)->attach_another()) return db_fail(DbError::session_not_found(h.session_id));
  auto client = (*session)->attach_another()();
  if (!client) return db_fail(std::move(client).error());
  return std::unique_ptr<LeasedConnection>(
      std::make_unique<FirebirdTabConnection>(std::make_shared<FirebirdSession>(std::move(*client))));
}

}  // namespace dv::db::firebird
