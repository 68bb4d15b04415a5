// What a Firebird database holds, read from its RDB$ and SEC$ relations:
// tables and views, triggers, users, stored procedures with their parameters.
// Names are bound as parameters, never written into the SQL.
#include <unordered_map>

#include "core/text/blank.h"
#include "db/firebird/firebird_engine.h"
#include "db/firebird/row_query.h"
#include "db/firebird/type_text.h"

namespace dv::db::firebird {

namespace {

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }
// Cuts only the end, where fixed-width system columns are padded with blanks; a leading blank can
// be part of a quoted name.
std::string trimmed_end(std::string_view s) { return std::string(text::trim_end(s)); }

// The name of a row: its first cell as text, trimmed; nothing for none.
std::optional<std::string> row_name(const Row& row) {
  auto name = first_cell_text(row);
  if (!name) return std::nullopt;
  return trimmed(*name);
}

DbError parameter_error(const char* what) { return DbError::query(std::string("Firebird procedure ") + what); }

// "IN A INTEGER" of one parameter row (procedure, name, direction, type,
// sub-type, precision, scale, length), or the reason it cannot be read.
DbResult<std::pair<std::string, std::string>> parameter_of(const Row& row) {
  // A missing procedure name, parameter name, direction or type is an error, not a skipped row,
  // since a list with a gap would show a wrong signature.
  const std::string* procedure = text_at(row, 0);
  if (!procedure) return db_fail(parameter_error("adı alınamadı"));
  const std::string* name = text_at(row, 1);
  if (!name) return db_fail(parameter_error("parametre adı alınamadı"));
  auto direction = int_at(row, 2);
  if (!direction) return db_fail(parameter_error("parametre yönü alınamadı"));
  // RDB$PARAMETER_TYPE is 0 for an input and 1 for an output; another value is refused with its
  // number in the message.
  if (*direction != 0 && *direction != 1)
    return db_fail(DbError::query("Firebird procedure parametresi için bilinmeyen yön: " + std::to_string(*direction)));
  auto type = int_at(row, 3);
  if (!type) return db_fail(parameter_error("parametre türü alınamadı"));
  // Only the type code is required. The sub-type, precision, scale and length are handed on as
  // read, present or not, for firebird_type_text to deal with.
  std::string text = std::string(*direction == 0 ? "IN " : "OUT ") + trimmed_end(*name) + " " +
                     firebird_type_text(*type, int_at(row, 4), int_at(row, 5), int_at(row, 6), int_at(row, 7));
  // The procedure name becomes the key that list_routines looks up, so it has to be trimmed there
  // in the same way.
  return std::pair{trimmed_end(*procedure), std::move(text)};
}

}  // namespace

// The database argument goes unused because a Firebird connection is attached to a single
// database. Relation types 0 and 1 are plain tables and views; other types, such as global
// temporary tables, are left out by the query.
DbResult<std::vector<ObjectEntry>> FirebirdEngine::list_tables(const ConnectionHandle& h, const std::string&) {
  auto rows = with_session(h.session_id, [](FirebirdClient& c) {
    return run_rows(c,
                    "SELECT RDB$RELATION_NAME, CASE RDB$RELATION_TYPE WHEN 1 THEN 'VIEW' ELSE 'TABLE' END FROM "
                    "RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 AND RDB$RELATION_TYPE IN (0, 1) ORDER BY RDB$RELATION_NAME");
  });
  if (!rows) return db_fail(std::move(rows).error());
  std::vector<ObjectEntry> out;
  for (const Row& row : rows->rows) {
    auto name = row_name(row);
    if (!name) continue;
    const std::string* kind = text_at(row, 1);
    // The word is searched for, not compared, so blanks that pad 'VIEW' to the length of 'TABLE'
    // do no harm. A row without a kind counts as a table.
    const bool view = kind && text::trim_end(*kind).find("VIEW") != std::string_view::npos;
    out.push_back(ObjectEntry{std::move(*name), view ? "view" : "table"});
  }
  return out;
}

// The query trims the names itself, so the first cell is used as it comes. COALESCE keeps triggers
// whose system flag is null, which a plain comparison with 0 would drop.
DbResult<std::vector<ObjectEntry>> FirebirdEngine::list_triggers(const ConnectionHandle& h, const std::string&) {
  auto rows = with_session(h.session_id, [](FirebirdClient& c) {
    return run_rows(c,
                    "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                    "ORDER BY RDB$TRIGGER_NAME");
  });
  if (!rows) return db_fail(std::move(rows).error());
  std::vector<ObjectEntry> out;
  for (const Row& row : rows->rows) {
    if (auto name = first_cell_text(row)) out.push_back(ObjectEntry{std::move(*name), "trigger"});
  }
  return out;
}

DbResult<std::vector<UserEntry>> FirebirdEngine::list_users(const ConnectionHandle& h) {
  auto rows = with_session(h.session_id, [](FirebirdClient& c) -> DbResult<RowsResult> {
    auto r = run_rows(c, "SELECT SEC$USER_NAME FROM SEC$USERS WHERE SEC$USER_NAME NOT LIKE 'RDB$%' ORDER BY SEC$USER_NAME");
    // A login that may not read the user list sees none.
    return r ? std::move(r) : RowsResult{};
  });
  // A failed user query has already become an empty result above, so an error here comes from
  // with_session.
  if (!rows) return db_fail(std::move(rows).error());
  std::vector<UserEntry> out;
  for (const Row& row : rows->rows) {
    if (auto name = row_name(row)) out.push_back(UserEntry{std::move(*name), "", true});
  }
  return out;
}

// Reads the procedures, then the parameters of all of them in a second query, which avoids one
// round trip per procedure. The parameter texts are joined under their procedure's name and then
// attached to the entries. Both queries run within one with_session call on the same client, and a
// single unreadable parameter row fails the whole list.
DbResult<std::vector<RoutineEntry>> FirebirdEngine::list_routines(const ConnectionHandle& h, const std::string&) {
  return with_session(h.session_id, [](FirebirdClient& c) -> DbResult<std::vector<RoutineEntry>> {
    auto procedures = run_rows(c,
                               "SELECT RDB$PROCEDURE_NAME, RDB$OWNER_NAME FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0 "
                               "ORDER BY RDB$PROCEDURE_NAME");
    if (!procedures) return db_fail(std::move(procedures).error());
    auto parameters = run_rows(
        c,
        "SELECT TRIM(pp.RDB$PROCEDURE_NAME), TRIM(pp.RDB$PARAMETER_NAME), pp.RDB$PARAMETER_TYPE, f.RDB$FIELD_TYPE, "
        "f.RDB$FIELD_SUB_TYPE, f.RDB$FIELD_PRECISION, f.RDB$FIELD_SCALE, f.RDB$CHARACTER_LENGTH FROM "
        "RDB$PROCEDURE_PARAMETERS pp JOIN RDB$PROCEDURES p ON p.RDB$PROCEDURE_NAME = pp.RDB$PROCEDURE_NAME JOIN "
        "RDB$FIELDS f ON f.RDB$FIELD_NAME = pp.RDB$FIELD_SOURCE WHERE p.RDB$SYSTEM_FLAG = 0 ORDER BY "
        "pp.RDB$PROCEDURE_NAME, pp.RDB$PARAMETER_TYPE, pp.RDB$PARAMETER_NUMBER");
    if (!parameters) return db_fail(std::move(parameters).error());

    // Inputs and outputs are numbered from 0 each: sorted by direction first,
    // so the list reads as the signature does (inputs, then outputs).
    std::unordered_map<std::string, std::string> joined;
    for (const Row& row : parameters->rows) {
      auto p = parameter_of(row);
      if (!p) return db_fail(std::move(p).error());
      // The first parameter of a procedure creates an empty text here, so the separator goes only
      // between entries, as in "IN A INTEGER, OUT B INTEGER".
      std::string& list = joined[p->first];
      if (!list.empty()) list += ", ";
      list += p->second;
    }
    std::vector<RoutineEntry> out;
    // The procedure rows drive the result and keep its order by name; the map has no order of its
    // own. A procedure without parameters is still listed, with its parameters left at their
    // default.
    for (const Row& row : procedures->rows) {
      const std::string* name = text_at(row, 0);
      if (!name) return db_fail(parameter_error("adı alınamadı"));
      RoutineEntry e;
      e.name = trimmed_end(*name);
      e.kind = "procedure";
      if (auto it = joined.find(e.name); it != joined.end()) {
        // The text is moved out, not copied, and the emptied entry is then erased, as nothing
        // needs it again.
        e.parameters = std::move(it->second);
        joined.erase(it);
      }
      // The owner is optional: without one the entry keeps its default definer, whereas a missing
      // name above fails the call.
      if (const std::string* owner = text_at(row, 1)) e.definer = trimmed_end(*owner);
      out.push_back(std::move(e));
    }
    return out;
  });
}

}  // namespace dv::db::firebird
