// The CREATE text of a stored procedure or a trigger, assembled from the
// catalogue: the source kept there is only what follows the header, and a
// dump must reload it through isql.
#include <fmt/format.h>

#include "core/text/blank.h"
#include "db/firebird/firebird_engine.h"
#include "db/firebird/row_query.h"
#include "db/firebird/type_text.h"
#include "db/quoting/quoting.h"

namespace dv::db::firebird {

namespace {

// Catalogue names come from fixed-length columns padded with blanks. Quoted with the padding, they
// would no longer read as the plain name.
std::string trimmed_end(std::string_view s) { return std::string(text::trim_end(s)); }

// "A INTEGER NOT NULL = 5" of one parameter row (name, direction, type,
// sub-type, precision, scale, length, null flag, default source).
std::optional<std::string> parameter_text(const Row& row) {
  // Without a name or a type no valid declaration can be written. The caller then fails the whole
  // procedure, since leaving out one parameter would change its signature.
  const std::string* name = text_at(row, 0);
  auto type = int_at(row, 2);
  if (!name || !type) return std::nullopt;
  std::string out = quote_identifier_by_family(ServerFlavour::Firebird, trimmed_end(*name)) + " " +
                    firebird_type_text(*type, int_at(row, 3), int_at(row, 4), int_at(row, 5), int_at(row, 6));
  // A NULL flag gives an empty optional, which does not equal 1, so the parameter stays nullable.
  if (int_at(row, 7) == 1) out += " NOT NULL";
  // The stored default carries its own "=" or DEFAULT, so it is appended without adding one.
  if (const std::string* d = text_at(row, 8)) out += " " + trimmed_end(*d);
  return out;
}

DbResult<std::string> procedure_text(FirebirdClient& c, const std::string& name) {
  auto source = run_rows(c, "SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?", {name});
  if (!source) return db_fail(std::move(source).error());
  std::optional<std::string> body;
  if (!source->rows.empty()) body = first_cell_text(source->rows.front());
  // A procedure that does not exist and one whose source is NULL end in the same "not found"
  // error.
  if (!body) return db_fail(DbError::query("`" + name + "` adlı proc bulunamadı"));
  // Sorting by the parameter number within each type keeps the declared order, on which positional
  // calls depend. The field join supplies the type, which the parameter row itself does not hold.
  auto parameters = run_rows(
      c,
      "SELECT pp.RDB$PARAMETER_NAME, pp.RDB$PARAMETER_TYPE, f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, "
      "f.RDB$FIELD_PRECISION, f.RDB$FIELD_SCALE, f.RDB$CHARACTER_LENGTH, pp.RDB$NULL_FLAG, pp.RDB$DEFAULT_SOURCE FROM "
      "RDB$PROCEDURE_PARAMETERS pp JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = pp.RDB$FIELD_SOURCE WHERE "
      "pp.RDB$PROCEDURE_NAME = ? ORDER BY pp.RDB$PARAMETER_TYPE, pp.RDB$PARAMETER_NUMBER",
      {name});
  if (!parameters) return db_fail(std::move(parameters).error());
  std::string inputs, outputs;
  for (const Row& row : parameters->rows) {
    auto p = parameter_text(row);
    if (!p) return db_fail(DbError::query("Firebird procedure parametre türü alınamadı"));
    // Type 1 is an output; any other value, NULL included, goes to the inputs.
    std::string& list = int_at(row, 1) == 1 ? outputs : inputs;
    if (!list.empty()) list += ", ";
    list += *p;
  }
  std::string out = "CREATE PROCEDURE " + quote_identifier_by_family(ServerFlavour::Firebird, name);
  if (!inputs.empty()) out += " (" + inputs + ")";
  if (!outputs.empty()) out += " RETURNS (" + outputs + ")";
  // A procedure's stored source starts after AS, so AS is written here; trigger_text must not add
  // it.
  return out + "\nAS\n" + std::string(text::trim(*body));
}

// The events of a DML trigger type: before types are odd, and each of up to
// three two-bit slots above the lowest bit names insert, update or delete.
std::optional<std::string> trigger_phase(std::int64_t type) {
  // Database triggers are numbered from 8192 in the order of this array: 8194 gives index 2, ON
  // TRANSACTION START. Reordering the entries would change the meaning of stored triggers.
  static constexpr const char* kDatabase[] = {"ON CONNECT", "ON DISCONNECT", "ON TRANSACTION START",
                                              "ON TRANSACTION COMMIT", "ON TRANSACTION ROLLBACK"};
  if (type >= 8192 && type < 8192 + static_cast<std::int64_t>(std::size(kDatabase))) return kDatabase[type - 8192];
  // 114 is AFTER INSERT OR UPDATE OR DELETE, the highest value the three slots take in that order.
  if (type < 1 || type > 114) return std::nullopt;
  // Rounding an odd type up gives BEFORE and AFTER the same slot bits. Type 17 becomes 18, binary
  // 10010: the slot at bit 1 is 1 (INSERT) and the one at bit 3 is 2 (UPDATE), so the text is
  // "BEFORE INSERT OR UPDATE".
  const std::int64_t slots = type % 2 == 1 ? type + 1 : type;
  static constexpr const char* kEvents[] = {"", "INSERT", "UPDATE", "DELETE"};
  std::string out = type % 2 == 1 ? "BEFORE" : "AFTER";
  for (int i = 0; i < 3; ++i) {
    const std::int64_t slot = (slots >> (1 + 2 * i)) & 3;
    if (slot == 0) break;
    out += std::string(i == 0 ? " " : " OR ") + kEvents[slot];
  }
  // An empty first slot means no event was written, only BEFORE or AFTER. Type 8 ends here: its
  // bits 1 and 2 are both zero.
  if (slots >> 7 != 0 || (slots & 6) == 0) return std::nullopt;
  return out;
}

DbResult<std::string> trigger_text(FirebirdClient& c, const std::string& name) {
  auto rows = run_rows(c,
                       "SELECT RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE, RDB$TRIGGER_INACTIVE, "
                       "RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?",
                       {name});
  if (!rows) return db_fail(std::move(rows).error());
  // Points into rows, which must outlive it. A missing trigger and a NULL source both give null,
  // and the check below also guards the front() call after it.
  const std::string* source = rows->rows.empty() ? nullptr : text_at(rows->rows.front(), 4);
  if (!source) return db_fail(DbError::query("`" + name + "` adlı trigger bulunamadı"));
  const Row& row = rows->rows.front();
  const auto type = int_at(row, 1);
  // A NULL type and an unknown number both leave phase empty; the error then shows the number or
  // the word NULL.
  const auto phase = type ? trigger_phase(*type) : std::nullopt;
  if (!phase)
    return db_fail(DbError::query(fmt::format("`{}` tetikleyicisinin türü desteklenmiyor: {}", name,
                                              type ? std::to_string(*type) : std::string("NULL"))));
  std::string out = "CREATE TRIGGER " + quote_identifier_by_family(ServerFlavour::Firebird, name);
  // A database trigger belongs to no table, so its relation is NULL and the FOR clause is left
  // out.
  if (const std::string* table = text_at(row, 0))
    out += " FOR " + quote_identifier_by_family(ServerFlavour::Firebird, trimmed_end(*table));
  // Only a flag of 1 means inactive; NULL counts as active, and a NULL sequence below becomes
  // position 0.
  out += int_at(row, 3) == 1 ? " INACTIVE " : " ACTIVE ";
  out += *phase + " POSITION " + std::to_string(int_at(row, 2).value_or(0));
  // The stored source opens with AS.
  return out + "\n" + std::string(text::trim(*source));
}

}  // namespace

DbResult<RoutineDefinition> FirebirdEngine::get_routine_def(const ConnectionHandle& h, const std::string&,
                                                            const std::string& routine_type, const std::string& name) {
  // Only the exact text "trigger" picks the trigger path; any other type is looked up as a
  // procedure.
  auto text = with_session(h.session_id, [&](FirebirdClient& c) {
    return routine_type == "trigger" ? trigger_text(c, name) : procedure_text(c, name);
  });
  if (!text) return db_fail(std::move(text).error());
  return RoutineDefinition{name, routine_type, std::move(*text)};
}

}  // namespace dv::db::firebird
