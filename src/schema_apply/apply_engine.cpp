/*
 * Runs a DDL plan against a live session and turns the outcome into a report. Control passes from
 * the preflight to the choice of mode, then to conflict resolution, which yields the working list,
 * and then to one leased connection that takes the session statements and the list. Apply carries
 * the state both modes share: what was applied, the failure and the undo errors, gathered once at
 * the end. A blocked preflight or a failing plan statement still gives a report, with an error in
 * it; trouble in the stages before the list runs comes back as an unexpected text.
 */
#include "schema_apply/apply_engine.h"

#include <chrono>
#include <utility>

#include "core/text/ascii.h"
#include "core/text/join.h"
#include "db/cell_text.h"
#include "schema_apply/apply_steps.h"
#include "schema_apply/plan_preflight.h"
#include "schema_core/ddl/statement_split.h"
#include "schema_core/dialect/dialect_rules.h"
#include "schema_live/introspect.h"
#include "schema_live/manager_session.h"

namespace dv::schema_apply {
namespace {

namespace sc = dv::schema_core;
using db::EngineKind;
using sc::ApplyMode;

// The words that open, commit and roll back a transaction on the engine.
struct TransactionWords {
  // Views of string literals, so they stay valid however long the struct is kept.
  std::string_view begin;
  std::string_view commit;
  std::string_view rollback;
};

TransactionWords transaction_words(EngineKind kind) {
  switch (kind) {
    case EngineKind::Mysql:
      return {"START TRANSACTION", "COMMIT", "ROLLBACK"};
    case EngineKind::Mssql:
      // SQL Server may already have ended the transaction on an error; a bare ROLLBACK would then
      // raise a second one, hence the @@TRANCOUNT test.
      return {"BEGIN TRANSACTION", "COMMIT TRANSACTION", "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"};
    default:
      return {"BEGIN", "COMMIT", "ROLLBACK"};
  }
}

// "PRAGMA foreign_keys = OFF" in any spelling: the plan rebuilds tables and
// must not cascade while it does.
bool turns_foreign_keys_off(const std::vector<std::string>& pre_session) {
  for (const auto& s : pre_session) {
    std::string squeezed;
    for (char c : text::ascii_lower(s))
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';' && c != '"' && c != '\'') squeezed += c;
    if (squeezed == "pragmaforeign_keys=off" || squeezed == "pragmaforeign_keys=0" ||
        squeezed == "pragmaforeign_keys=false" || squeezed == "pragmaforeign_keys=no")
      return true;
  }
  return false;
}

// MySQL, MariaDB and Firebird commit each DDL statement at once: a
// transaction there would claim a rollback it cannot make. A SQLite plan
// that turns foreign keys off runs in one transaction, so that its rebuilds
// are checked before they commit.
ApplyMode engine_mode(ApplyMode preflight_mode, EngineKind kind, const sc::DdlPlan& plan) {
  if (kind == EngineKind::Mysql || kind == EngineKind::Interbase) return ApplyMode::compensation;
  if (kind == EngineKind::Sqlite && turns_foreign_keys_off(plan.pre_session)) return ApplyMode::transaction;
  return preflight_mode;
}

// The steady clock does not go backwards, so the unsigned result cannot wrap when the system time
// is changed.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// No statement has run at this point, so failed_seq is 0; the working list is numbered from 1. The
// code is that of the first issue of severity "error", and stays empty when there is none.
sc::ApplyFailure preflight_failure(const DdlPreflightReport& pf) {
  const std::vector<std::string> lines = preflight_error_lines(pf.issues);
  std::optional<std::string> first_code;
  for (const auto& i : pf.issues)
    if (i.severity == "error") {
      first_code = i.code;
      break;
    }
  const std::string joined = text::join_texts(lines, " | ");
  return {.failed_seq = 0,
          .object = "(preflight)",
          .sql = "",
          .driver_code = std::nullopt,
          .raw_message = joined,
          .diagnostic_code = first_code,
          .friendly_message = joined,
          .rolled_back = false,
          .undo_errors = {}};
}

// Used once, in this order: announce, one of the two runs, restore_session, report. It keeps
// references to the event sink, the connection and the plan, which must outlive it; the working
// list is its own.
class Apply {
 public:
  Apply(EventSink& events, schema_live::SchemaSession& pinned, EngineKind kind, const sc::DdlPlan& plan,
        std::vector<sc::DdlStatement> working)
      : events_(events), pinned_(pinned), kind_(kind), plan_(plan), working_(std::move(working)),
        total_(static_cast<std::uint32_t>(working_.size())) {}

  // Sent for the whole list before the first statement runs, so a listener knows every step up
  // front.
  void announce() {
    for (const auto& s : working_) emit(s, "start", std::nullopt);
  }

  // One transaction; on SQLite the foreign keys are checked before COMMIT.
  void run_transaction() {
    const TransactionWords words = transaction_words(kind_);
    std::optional<std::string> error = run_batch(words);
    if (!error) {
      // Filled only after COMMIT: if the third of three statements fails, the report lists nothing
      // as applied and no "done" was sent for the first two.
      applied_ = working_;
      for (const auto& s : working_) emit(s, "done", std::nullopt);
      return;
    }
    (void)pinned_.execute(std::string(words.rollback), std::nullopt);
    // run_batch hands back only an error text, not which statement failed, so the failure is put
    // on the batch as a whole: seq 0 and the joined SQL.
    const sc::DdlStatement whole{.seq = 0, .kind = "rollback", .object = "(transaction)",
                                 .sql = batch_sql_text(working_), .undo_sql = std::nullopt};
    failure_ = build_apply_failure(plan_.dialect, whole, extract_driver_code(*error), *error);
    failure_->rolled_back = true;
    emit_apply_progress(events_, {0, total_, "(transaction)", "rollback", "rollback", *error});
  }

  // Stops at the first failure. With five statements and the third failing, applied_ holds 1 and
  // 2, the undo runs for 2 and then 1, and 4 and 5 are not tried.
  void run_compensated() {
    for (const auto& s : working_) {
      auto ran = pinned_.execute(s.sql, std::nullopt);
      if (ran) {
        applied_.push_back(s);
        emit(s, "done", std::nullopt);
        continue;
      }
      const std::string error = db::format_db_error(ran.error());
      failure_ = build_apply_failure(plan_.dialect, s, extract_driver_code(error), error);
      emit(s, "fail", error);
      // Must follow the setting of failure_, since compensate() writes the undo errors into it.
      compensate();
      return;
    }
  }

  // The SQLite connection goes back to the pool with its keys on.
  void restore_session() {
    if (kind_ == EngineKind::Sqlite) (void)pinned_.execute("PRAGMA foreign_keys = ON", std::nullopt);
  }

  // Moves the failure out, so it is called once, last. After a compensated failure the applied
  // list still names the statements that ran, the undone ones included.
  sc::ApplyReport report(ApplyMode mode) {
    sc::ApplyReport r;
    r.success = !failure_;
    r.mode = mode;
    for (const auto& s : applied_) r.applied.push_back({s.seq, s.kind, s.object, 0});
    r.undo_errors = undo_errors_;
    r.error = std::move(failure_);
    return r;
  }

 private:
  void emit(const sc::DdlStatement& s, const char* state, std::optional<std::string> message) {
    emit_apply_progress(events_, {s.seq, total_, s.object, s.kind, state, std::move(message)});
  }

  // The error text of the first failure, none when the batch committed.
  std::optional<std::string> run_batch(const TransactionWords& words) {
    // Returns at the first error and leaves the transaction as it is; run_transaction sends the
    // rollback for every error, a failed BEGIN or COMMIT included.
    if (auto b = pinned_.execute(std::string(words.begin), std::nullopt); !b) return db::format_db_error(b.error());
    for (const auto& s : working_)
      if (auto ran = pinned_.execute(s.sql, std::nullopt); !ran) return db::format_db_error(ran.error());
    if (kind_ == EngineKind::Sqlite) {
      // Violations come back as rows, not as an error, so an empty result is the pass. Returning a
      // text here, before COMMIT, is what makes the caller roll the rebuilds back.
      auto check = pinned_.run_query("PRAGMA foreign_key_check", std::nullopt);
      if (!check) return db::format_db_error(check.error());
      if (!check->rows.empty()) {
        const auto tables = db::first_column_texts(check->rows);
        return "Yabancı anahtar denetimi başarısız: " + (tables.empty() ? std::string() : tables.front());
      }
    }
    if (auto c = pinned_.execute(std::string(words.commit), std::nullopt); !c) return db::format_db_error(c.error());
    return std::nullopt;
  }

  // The undo statements last applied first; one of several statements runs
  // piece by piece, since a server call takes one statement.
  void compensate() {
    const sql_script::ScriptDialect dialect = sql_script::script_dialect_of(kind_);
    const std::vector<sc::DdlStatement> undo = build_undo_statements(applied_);
    for (const auto& u : undo) {
      for (const auto& piece : sc::split_sql_statements(u.sql, dialect)) {
        if (auto ran = pinned_.execute(piece, std::nullopt); !ran) {
          undo_errors_.push_back(u.object + ": " + db::format_db_error(ran.error()));
          // The remaining pieces of this undo statement are given up, but the loop goes on to the
          // next one, so one failed undo does not hold back the others.
          break;
        }
      }
    }
    for (const auto& u : undo) emit_apply_progress(events_, {0, total_, u.object, u.kind, "undo", std::nullopt});
    failure_->undo_errors = undo_errors_;
  }

  EventSink& events_;
  // One connection for everything: a transaction and a session setting exist only on the
  // connection that made them.
  schema_live::SchemaSession& pinned_;
  EngineKind kind_;
  const sc::DdlPlan& plan_;
  std::vector<sc::DdlStatement> working_;
  // Must stay declared after working_: members are initialised in declaration order, and this one
  // counts the list already moved in.
  std::uint32_t total_;
  std::vector<sc::DdlStatement> applied_;
  std::optional<sc::ApplyFailure> failure_;
  std::vector<std::string> undo_errors_;
};

}  // namespace

Expected<sc::ApplyReport> execute_ddl_plan(EventSink& events, schema_live::SchemaSession& session,
                                           const db::OptText& database, const sc::DdlPlan& plan,
                                           const sc::ApplyOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  auto pf = preflight_apply(session, plan, options, database);
  if (!pf) return unexpected(std::move(pf).error());
  auto kind = session.engine_kind();
  if (!kind) return unexpected(db::format_db_error(kind.error()));
  // Settled before the can_apply test so that a blocked report also carries the mode the engine
  // would have used.
  const ApplyMode mode = engine_mode(pf->mode, *kind, plan);
  if (!pf->can_apply) {
    sc::ApplyReport r;
    r.mode = mode;
    r.error = preflight_failure(*pf);
    r.duration_ms = elapsed_ms(start);
    return r;
  }
  // The rules serve to quote the DROP TABLE of drop-and-recreate; an unknown dialect name falls
  // back to the PostgreSQL rules.
  const sc::DialectRules* found = sc::normalize_dialect_name(plan.dialect);
  auto working =
      resolve_plan_conflicts(plan.statements, pf->conflicts, options.conflict_resolution,
                             found ? *found : sc::postgres_rules());
  if (!working) return unexpected(std::move(working).error());

  // The inner block ends the lease before the round-trip check, which reads the schema through the
  // session itself.
  sc::ApplyReport r;
  {
    auto pinned = session.lease(database);
    if (!pinned) return unexpected(db::format_db_error(pinned.error()));
    for (const auto& s : plan.pre_session) {
      if (auto ran = (*pinned)->execute(s, std::nullopt); !ran) {
        // An earlier session statement may already have turned the keys off; an Apply with an
        // empty list serves just to turn them on again.
        Apply(events, **pinned, *kind, plan, {}).restore_session();
        return unexpected("Oturum ifadesi başarısız (" + s + "): " + db::format_db_error(ran.error()));
      }
    }
    Apply apply(events, **pinned, *kind, plan, std::move(*working));
    apply.announce();
    if (mode == ApplyMode::transaction)
      apply.run_transaction();
    else
      apply.run_compensated();
    apply.restore_session();
    r = apply.report(mode);
  }
  // Checked only after a success. A table not found adds a line to the verification and leaves
  // success true. The duration taken next includes this check and the preflight.
  if (r.success && options.verify_round_trip)
    r.verification = check_created_tables(plan, schema_live::introspect_live_schema(session, database, {}));
  r.duration_ms = elapsed_ms(start);
  return r;
}

Expected<sc::ApplyReport> execute_ddl_plan(EventSink& events, db::DbManager& manager,
                                           const db::ConnectionHandle& handle, const db::OptText& database,
                                           const sc::DdlPlan& plan, const sc::ApplyOptions& options) {
  // Lives for this call only; the report holds its own data and does not refer to it.
  schema_live::ManagerSession session(manager, handle);
  return execute_ddl_plan(events, session, database, plan, options);
}

}  // namespace dv::schema_apply
