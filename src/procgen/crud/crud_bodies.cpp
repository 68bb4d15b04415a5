// insert, upsert, update, patch, get and delete.
#include <algorithm>

#include "core/text/join.h"
#include "db/quoting/quoting.h"
#include "procgen/crud/crud_statements.h"

namespace dv::procgen::crud {

namespace {

// A NULL or empty p_actor falls back to the database account, so callers may leave the actor out
// by passing either.
constexpr std::string_view kActorExpression = "COALESCE(NULLIF(p_actor, ''), CURRENT_USER())";
constexpr std::string_view kActorParameter = "IN `p_actor` VARCHAR(128)";

bool contains(const std::vector<std::size_t>& list, std::size_t i) {
  return std::find(list.begin(), list.end(), i) != list.end();
}

std::string qname(const CrudSettings& s, std::size_t i) {
  return db::quote_identifier_by_family(db::ServerFlavour::Mysql, s.columns[i].name);
}
// The prefix keeps a parameter apart from its column: inside a MySQL procedure a bare name that
// fits both means the parameter, and a condition on it would compare the parameter with itself.
std::string pname(const CrudSettings& s, std::size_t i) {
  return db::quote_identifier_by_family(db::ServerFlavour::Mysql, "p_" + s.columns[i].name);
}

// For keys a and b this gives `a` = `p_a` AND `b` = `p_b`. There must be at least one key, as the
// callers put the result straight after WHERE.
std::string key_conditions(const CrudSettings& s) {
  std::vector<std::string> parts;
  for (std::size_t k : s.keys) parts.push_back(qname(s, k) + " = " + pname(s, k));
  return dv::text::join_texts(parts, " AND ");
}

// Appends to the list passed in, so that calls can be chained and the parameters keep the order of
// the calls. The first column whose type is refused ends it with that error and no list.
dv::Expected<std::vector<std::string>> declare(const CrudSettings& s, const std::vector<std::size_t>& columns,
                                               std::vector<std::string> into = {}) {
  for (std::size_t i : columns) {
    auto d = crud_param_declaration(s.columns[i]);
    if (!d) return dv::unexpected(std::move(d).error());
    into.push_back(std::move(*d));
  }
  return into;
}

// An assignment list's items for an actor column in actor mode: none for a
// creator, the actor expression for the others.
void actor_assignment(const CrudSettings& s, std::size_t i, std::vector<std::string>& items) {
  // Leaving a creator out keeps the value written when the row was inserted.
  if (!is_creator(s, i)) items.push_back(qname(s, i) + " = " + std::string(kActorExpression));
}

// The actor columns not among COLUMNS, appended after them.
void trailing_actor_assignments(const CrudSettings& s, const std::vector<std::size_t>& columns,
                                std::vector<std::string>& items) {
  // Skipping the listed ones matters because the caller's loop has already handled them; a second
  // assignment of the same column would be added otherwise.
  for (std::size_t a : s.actors)
    if (!contains(columns, a)) actor_assignment(s, a, items);
}

// Parallel lists: values[n] belongs to names[n], so both must grow together.
struct InsertLists {
  std::vector<std::string> names;
  std::vector<std::string> values;
};

InsertLists insert_lists(const CrudSettings& s, const std::vector<std::size_t>& columns) {
  InsertLists l;
  for (std::size_t i : columns) {
    l.names.push_back(qname(s, i));
    // An actor column takes the actor expression here even when it is in the list, not the
    // parameter of its own name.
    l.values.push_back(is_actor(s, i) ? std::string(kActorExpression) : pname(s, i));
  }
  for (std::size_t a : s.actors) {
    if (contains(columns, a)) continue;
    l.names.push_back(qname(s, a));
    l.values.push_back(std::string(kActorExpression));
  }
  return l;
}

// The new version comes from the stored one, never from the caller: a numeric 7 becomes 8, any
// other type takes the current time. row_version must be set.
std::string row_version_advance(const CrudSettings& s) {
  const std::size_t rv = *s.row_version;
  if (is_numeric_like(s.columns[rv].data_type)) return qname(s, rv) + " = " + qname(s, rv) + " + 1";
  return qname(s, rv) + " = NOW()";
}

// An updatable version column already has a "p_" parameter, which then serves for the comparison;
// otherwise a separate "p_check_" one is declared. The builders must declare the same name as this
// returns, since update_body refers to it. The name is returned unquoted.
std::string check_parameter_name(const CrudSettings& s) {
  const auto& c = s.columns[*s.row_version];
  return (is_updatable(c) ? "p_" : "p_check_") + c.name;
}

// The UPDATE of update and patch: their SET items, the key (and version)
// condition, the row-count check when a version is compared.
std::string update_body(const CrudSettings& s, const std::vector<std::string>& items) {
  // The version is part of the condition, so the comparison and the write are one statement and no
  // other session can change the row between them.
  std::string where = key_conditions(s);
  if (s.row_version)
    where += " AND " + qname(s, *s.row_version) + " = " +
             db::quote_identifier_by_family(db::ServerFlavour::Mysql, check_parameter_name(s));
  std::string body =
      "UPDATE " + s.db + "." + s.tbl + " SET " + dv::text::join_texts(items, ", ") + " WHERE " + where + ";";
  if (s.row_version) {
    // ROW_COUNT() speaks of the statement just before it, so nothing may be put between the UPDATE
    // and this test. The signal is caught by the exit handler of build_crud_procedure, which rolls
    // back and raises it again for the caller.
    body +=
        "\n  IF ROW_COUNT() = 0 THEN"
        "\n    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kayıt başkası tarafından değiştirildi veya bulunamadı.';"
        "\n  END IF;";
  }
  return body;
}

}  // namespace

// The indices follow the order of s.columns, and a builder given this list declares its parameters
// in that same order.
std::vector<std::size_t> writable_columns(const CrudSettings& s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.columns.size(); ++i)
    if (is_writable(s.columns[i])) out.push_back(i);
  return out;
}

std::vector<std::size_t> required_columns(const CrudSettings& s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.columns.size(); ++i)
    if (is_required(s.columns[i])) out.push_back(i);
  return out;
}

std::vector<std::size_t> updatable_columns(const CrudSettings& s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.columns.size(); ++i)
    if (is_updatable(s.columns[i])) out.push_back(i);
  return out;
}

// Needs soft_delete to be set. The two states must match what build_delete_procedure writes: 0
// against 1 for a numeric column, NULL against a time for any other.
std::string active_condition(const CrudSettings& s) {
  const std::size_t c = *s.soft_delete;
  return qname(s, c) + (is_numeric_like(s.columns[c].data_type) ? " = 0" : " IS NULL");
}

std::string deleted_condition(const CrudSettings& s) {
  const std::size_t c = *s.soft_delete;
  return qname(s, c) + (is_numeric_like(s.columns[c].data_type) ? " = 1" : " IS NOT NULL");
}

dv::Expected<CrudProcedure> build_insert_procedure(const CrudSettings& s, CrudKind kind,
                                                   const std::vector<std::size_t>& columns) {
  auto params = declare(s, columns);
  if (!params) return dv::unexpected(std::move(params).error());
  if (s.actor_mode()) params->push_back(std::string(kActorParameter));
  const InsertLists l = insert_lists(s, columns);
  // With no column to name, the empty lists make MySQL insert a row of defaults.
  const std::string body = l.names.empty() ? "INSERT INTO " + s.db + "." + s.tbl + " () VALUES ();"
                                           : "INSERT INTO " + s.db + "." + s.tbl + " (" +
                                                 dv::text::join_texts(l.names, ", ") + ") VALUES (" +
                                                 dv::text::join_texts(l.values, ", ") + ");";
  return build_crud_procedure(s, kind, *params, {}, body);
}

// The same column list feeds the parameters, the insert and the update part. It must not be empty,
// as the fallback assignment takes its first column.
dv::Expected<CrudProcedure> build_upsert_procedure(const CrudSettings& s, CrudKind kind,
                                                   const std::vector<std::size_t>& columns) {
  auto params = declare(s, columns);
  if (!params) return dv::unexpected(std::move(params).error());
  if (s.actor_mode()) params->push_back(std::string(kActorParameter));
  const InsertLists l = insert_lists(s, columns);
  std::vector<std::string> updates;
  for (std::size_t i : columns) {
    // A primary key column is only inserted; the update part leaves the key of the existing row
    // alone.
    if (s.columns[i].primary_key) continue;
    if (is_actor(s, i)) {
      actor_assignment(s, i, updates);
    } else {
      // VALUES(column) is the value the insert would have stored, so the update part need not
      // repeat the parameter.
      updates.push_back(qname(s, i) + " = VALUES(" + qname(s, i) + ")");
    }
  }
  trailing_actor_assignments(s, columns, updates);
  // Reached when each listed column is a key or a creator and no other actor column adds an item.
  // ON DUPLICATE KEY UPDATE needs an assignment, and setting a column to itself changes nothing.
  if (updates.empty()) updates.push_back(qname(s, columns.front()) + " = " + qname(s, columns.front()));
  const std::string body = "INSERT INTO " + s.db + "." + s.tbl + " (" + dv::text::join_texts(l.names, ", ") +
                           ") VALUES (" + dv::text::join_texts(l.values, ", ") + ") ON DUPLICATE KEY UPDATE " +
                           dv::text::join_texts(updates, ", ") + ";";
  return build_crud_procedure(s, kind, *params, {}, body);
}

// Parameters come in the order keys, updatable columns, version check, actor; callers pass them by
// position, so a change of order breaks them. At least one column must be updatable.
dv::Expected<CrudProcedure> build_update_procedure(const CrudSettings& s) {
  const auto updatable = updatable_columns(s);
  auto params = declare(s, s.keys);
  // If the keys failed, params still holds their error and the test below returns it.
  if (params) params = declare(s, updatable, std::move(*params));
  if (!params) return dv::unexpected(std::move(params).error());
  if (s.row_version && !is_updatable(s.columns[*s.row_version])) {
    auto d = crud_param_declaration(s.columns[*s.row_version], "p_check_");
    if (!d) return dv::unexpected(std::move(d).error());
    params->push_back(std::move(*d));
  }
  if (s.actor_mode()) params->push_back(std::string(kActorParameter));
  std::vector<std::string> items;
  for (std::size_t i : updatable) {
    // The order of the cases matters: an actor column is never set from its parameter, and the
    // version parameter is only compared in WHERE. Without a row version the optional equals no
    // index.
    if (is_actor(s, i)) {
      actor_assignment(s, i, items);
    } else if (s.row_version == i) {
      items.push_back(row_version_advance(s));
    } else {
      items.push_back(qname(s, i) + " = " + pname(s, i));
    }
  }
  trailing_actor_assignments(s, updatable, items);
  if (items.empty()) items.push_back(qname(s, updatable.front()) + " = " + qname(s, updatable.front()));
  return build_crud_procedure(s, CrudKind::Update, *params, {}, update_body(s, items));
}

// Like the update, but a NULL argument means "leave as it is", so this procedure cannot set a
// column to NULL.
dv::Expected<CrudProcedure> build_patch_procedure(const CrudSettings& s) {
  const auto updatable = updatable_columns(s);
  std::vector<std::size_t> patch;
  // The version column is taken out because its parameter is the expected old value, not a new
  // one; it is declared after the others.
  for (std::size_t i : updatable)
    if (s.row_version != i) patch.push_back(i);
  auto params = declare(s, s.keys);
  if (params) params = declare(s, patch, std::move(*params));
  if (!params) return dv::unexpected(std::move(params).error());
  if (s.row_version) {
    const auto& rv = s.columns[*s.row_version];
    // The prefix follows the same rule as check_parameter_name, which names this parameter in the
    // WHERE.
    auto d = crud_param_declaration(rv, is_updatable(rv) ? "p_" : "p_check_");
    if (!d) return dv::unexpected(std::move(d).error());
    params->push_back(std::move(*d));
  }
  if (s.actor_mode()) params->push_back(std::string(kActorParameter));
  std::vector<std::string> items;
  for (std::size_t i : patch) {
    if (is_actor(s, i)) {
      actor_assignment(s, i, items);
    } else {
      // With 5 stored, an argument of NULL writes 5 back and an argument of 9 writes 9.
      items.push_back(qname(s, i) + " = COALESCE(" + pname(s, i) + ", " + qname(s, i) + ")");
    }
  }
  // The version advances even when all the arguments are NULL.
  if (s.row_version) items.push_back(row_version_advance(s));
  trailing_actor_assignments(s, updatable, items);
  if (items.empty()) {
    const std::size_t first = patch.empty() ? updatable.front() : patch.front();
    items.push_back(qname(s, first) + " = " + qname(s, first));
  }
  return build_crud_procedure(s, CrudKind::Patch, *params, {}, update_body(s, items));
}

dv::Expected<CrudProcedure> build_get_procedure(const CrudSettings& s) {
  auto params = declare(s, s.keys);
  if (!params) return dv::unexpected(std::move(params).error());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < s.columns.size(); ++i) names.push_back(qname(s, i));
  std::string body = "SELECT " + dv::text::join_texts(names, ", ") + " FROM " + s.db + "." + s.tbl + " WHERE " +
                     key_conditions(s);
  // A row marked as deleted is therefore not found, the same as one that does not exist.
  if (s.soft_delete) body += " AND " + active_condition(s);
  body += ";";
  return build_crud_procedure(s, CrudKind::Get, *params, {}, body);
}

dv::Expected<CrudProcedure> build_delete_procedure(const CrudSettings& s) {
  auto params = declare(s, s.keys);
  if (!params) return dv::unexpected(std::move(params).error());
  std::string body;
  // With a soft delete column the row stays and is only marked, with the value deleted_condition
  // looks for.
  if (s.soft_delete) {
    const std::size_t c = *s.soft_delete;
    body = "UPDATE " + s.db + "." + s.tbl + " SET " + qname(s, c) +
           (is_numeric_like(s.columns[c].data_type) ? " = 1" : " = NOW()") + " WHERE " + key_conditions(s) + ";";
  } else {
    body = "DELETE FROM " + s.db + "." + s.tbl + " WHERE " + key_conditions(s) + ";";
  }
  return build_crud_procedure(s, CrudKind::Delete, *params, {}, body);
}

}  // namespace dv::procgen::crud
