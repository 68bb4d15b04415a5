// One stored procedure call on one pooled connection: IN values bound, OUT
// and INOUT parameters carried through session variables, every result set
// that has rows kept, and on request the whole call rolled back.
#include <chrono>

#include <fmt/format.h>

#include "db/mysql/mysql_engine.h"
#include "db/mysql/mysql_statements.h"
#include "db/quoting/quoting.h"
#include "db/session_id.h"

namespace dv::db::mysql {

namespace {

// Checks the modes and builds the CALL text before a connection is taken, so bad input never costs
// one. One lease then serves the rest: the variables are set, a transaction is opened on request,
// the CALL runs, and a SELECT reads the variables back. Session variables and transactions belong
// to a single connection, so these steps cannot be spread over several. With rollback asked for,
// the end of the call also finds out whether that transaction is still there to undo.
enum class ParamMode { In, Out, InOut };

// Letter case is ignored, ASCII only: "inout" gives InOut. Blanks are not trimmed, so " IN" and an
// empty text give nullopt.
std::optional<ParamMode> parse_mode(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "IN") return ParamMode::In;
  if (upper == "OUT") return ParamMode::Out;
  if (upper == "INOUT") return ParamMode::InOut;
  return std::nullopt;
}

// The label, and the server's number and SQLSTATE when the server reported
// the failure.
DbError procedure_error(std::string_view label, const MysqlConnection& c) {
  // A failure found by the client has no server number or SQLSTATE to show, so only its text
  // follows the label.
  if (!c.server_error()) return DbError::query(fmt::format("{}: {}", label, c.error_message()));
  std::string state = c.error_sqlstate();
  if (state.empty()) state = "unavailable";
  return DbError::query(fmt::format("{} (MySQL error {}, SQLSTATE {}): {}", label, c.error_code(), state,
                                    c.error_message()));
}

// Runs a statement of this call only: it is not kept among the
// connection's cached statements (its text names this call's variables).
dv::Expected<ExecResult> run_once(MysqlConnection& c, const std::string& sql,
                                  const std::vector<const CellValue*>& params, QueryResult* rows = nullptr) {
  auto ran = mysql_run_bound(c, sql, params, rows);
  c.forget(sql);
  return ran;
}

// @@in_transaction of the connection, or the client's text.
dv::Expected<bool> in_transaction(MysqlConnection& c) {
  QueryResult r;
  auto ran = mysql_run_prepared(c, "SELECT @@in_transaction", &r);
  if (!ran) return dv::unexpected(std::move(ran).error());
  // No row, no cell or a cell that is not an integer becomes an error, so an unreadable answer is
  // never taken for "no transaction".
  const auto* v = !r.rows.empty() && !r.rows[0].empty() ? std::get_if<std::int64_t>(&r.rows[0][0]) : nullptr;
  if (!v) return dv::unexpected(std::string("@@in_transaction okunamadı"));
  return *v != 0;
}

}  // namespace

DbResult<ProcedureCallResult> MysqlEngine::call_procedure(const ConnectionHandle& h, const std::string& database,
                                                          const std::string& name,
                                                          const std::vector<CellValue>& parameters,
                                                          const std::vector<std::string>& parameter_modes,
                                                          bool rollback_after) {
  // The loops below index both vectors with the same i.
  if (parameters.size() != parameter_modes.size())
    return db_fail(DbError::query("Procedure parametre değerleri ile modlarının sayısı eşleşmiyor."));
  std::vector<ParamMode> modes;
  modes.reserve(parameter_modes.size());
  for (const auto& text : parameter_modes) {
    auto mode = parse_mode(text);
    if (!mode) return db_fail(DbError::query("Desteklenmeyen procedure parametre modu: " + text));
    modes.push_back(*mode);
  }
  // One fresh variable per OUT and INOUT parameter, so calls never meet.
  std::vector<std::string> variables(modes.size());
  // variables has one slot per parameter, empty for IN; outputs lists only the used names, in
  // parameter order. Modes IN, OUT, INOUT give variables ["", ..._0, ..._1] and outputs of size 2.
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    if (modes[i] == ParamMode::In) continue;
    std::string uuid = new_uuid_v4();
    // A dash is not allowed in an unquoted user variable name.
    std::erase(uuid, '-');
    variables[i] = fmt::format("@dravolin_out_{}_{}", uuid, outputs.size());
    outputs.push_back(variables[i]);
  }

  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  const ServerFlavour family = detect_server_flavour(EngineKind::Mysql, h.server_version).first;
  std::string call = "CALL " + quote_identifier_by_family(family, database) + "." +
                     quote_identifier_by_family(family, name) + "(";
  // Pointers into the caller's parameters, one per "?" and in the same order; run_prepared refuses
  // a count that differs from the statement's markers.
  std::vector<const CellValue*> in_values;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    if (i) call += ", ";
    if (modes[i] == ParamMode::In) {
      call += "?";
      in_values.push_back(&parameters[i]);
    } else {
      // The name goes into the text itself, since the server needs a variable there to write to.
      // IN, OUT gives CALL `db`.`p`(?, @dravolin_out_..._0) with one bound value.
      call += variables[i];
    }
  }
  call += ")";

  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query("Procedure bağlantısı alınamadı: " + lease.error()));
  MysqlConnection& c = **lease;

  // START TRANSACTION would implicitly commit a transaction already open, so the call is refused
  // instead.
  if (rollback_after) {
    auto open = in_transaction(c);
    if (!open) return db_fail(DbError::query("Mevcut transaction durumu doğrulanamadı: " + open.error()));
    if (*open) return db_fail(DbError::query("Geri alma seçeneği mevcut bir transaction açıkken çalıştırılamaz."));
  }
  for (std::size_t i = 0; i < modes.size(); ++i) {
    if (modes[i] == ParamMode::Out) {
      // Clears the variable, so a value read back later can only come from this call.
      if (!run_once(c, "SET " + variables[i] + " = NULL", {}))
        return db_fail(procedure_error("OUT parametresi hazırlanamadı", c));
    } else if (modes[i] == ParamMode::InOut) {
      if (!run_once(c, "SET " + variables[i] + " = ?", {&parameters[i]}))
        return db_fail(procedure_error("INOUT parametresi hazırlanamadı", c));
    }
  }
  // Opened after the variables are set: a failure up there returns with no transaction of this
  // call to undo.
  if (rollback_after && !c.run_plain("START TRANSACTION"))
    return db_fail(procedure_error("Procedure transaction'ı başlatılamadı", c));

  const auto start = std::chrono::steady_clock::now();
  ProcedureCallResult result;
  std::optional<DbError> failed;
  // A failure is kept rather than returned at once, because the transaction may have to be rolled
  // back first.
  if (auto ran = mysql_run_result_sets(c, call, in_values, result.result_sets); !ran) {
    failed = procedure_error("Procedure çağrısı başarısız", c);
  } else {
    result.affected_rows = ran->affected_rows;
  }
  // Without outputs the SELECT would have an empty list, which is a syntax error.
  if (!failed && !outputs.empty()) {
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < outputs.size(); ++i) select += (i ? ", " : "") + outputs[i];
    QueryResult values;
    if (!run_once(c, select, {}, &values) || values.rows.empty()) {
      failed = procedure_error("Procedure çıktı parametreleri alınamadı", c);
    } else {
      // The cells stand in the order of outputs, so the n-th is the n-th OUT or INOUT parameter,
      // not the n-th parameter of the call.
      result.output_parameters = std::move(values.rows[0]);
    }
  }
  result.execution_time_ms = elapsed_ms(start);

  if (failed) {
    if (!rollback_after) return db_fail(std::move(*failed));
    // The original error was already put into text, so it survives the ROLLBACK; a failing
    // ROLLBACK is appended to it.
    if (c.run_plain("ROLLBACK")) return db_fail(std::move(*failed));
    return db_fail(DbError::query(failed->message() + "; ayrıca transaction geri alınamadı: " + c.error()));
  }
  // Only the whole call is timed, the reading of the outputs included; no time is claimed for a
  // single set.
  for (auto& set : result.result_sets) set.execution_time_ms = 0;
  if (!rollback_after) return result;
  // The procedure may have ended the transaction itself, by a COMMIT or by DDL that commits
  // implicitly. A ROLLBACK would then succeed and undo nothing, so the state is asked first.
  auto still_open = in_transaction(c);
  if (!still_open) {
    const std::string check = still_open.error();
    if (!c.run_plain("ROLLBACK"))
      return db_fail(DbError::query("Transaction durumu doğrulanamadı: " + check + "; geri alma başarısız: " + c.error()));
    return db_fail(DbError::query("Procedure tamamlandı ancak transaction durumu doğrulanamadı; geri alma denendi: " +
                                  check));
  }
  if (!*still_open) {
    // Tells the caller that the changes were not undone by this call, though the call itself
    // succeeded.
    result.rollback_status = "transaction_ended";
    return result;
  }
  if (!c.run_plain("ROLLBACK"))
    return db_fail(DbError::query("Procedure tamamlandı ancak transaction geri alınamadı: " + c.error()));
  result.rollback_status = "rolled_back";
  return result;
}

}  // namespace dv::db::mysql
