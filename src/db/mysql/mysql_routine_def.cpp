// The CREATE statement of a procedure, function, trigger or event, from the
// server's SHOW CREATE; for a trigger the catalog's parts stand in when
// SHOW CREATE gives nothing usable.
#include <fmt/format.h>

#include "core/text/ascii.h"
#include "db/mysql/mysql_catalog.h"
#include "db/mysql/mysql_engine.h"
#include "db/mysql/mysql_statements.h"
#include "db/quoting/quoting.h"

namespace dv::db::mysql {

namespace {

// Maps a routine type to its SHOW CREATE form, runs it on the session's pool and picks the
// definition out of the row. The definition is sought by column name first, then by position. A
// failure is held back while a trigger still has its second source, information_schema.TRIGGERS,
// and is reported only if that gives nothing either.
struct RoutineKind {
  std::string_view type;     // lower-cased, as list_routines names it
  std::string_view keyword;  // of SHOW CREATE
  std::string_view column;   // tried first
};

constexpr RoutineKind kKinds[] = {
    {"procedure", "PROCEDURE", "Create Procedure"},
    {"function", "FUNCTION", "Create Function"},
    {"trigger", "TRIGGER", "SQL Original Statement"},
    {"event", "EVENT", "Create Event"},
};

// Expects a lower-cased type. The pointer goes into the static table, so it stays valid; null
// means an unknown type.
const RoutineKind* kind_of(std::string_view lowered) {
  for (const auto& k : kKinds)
    if (k.type == lowered) return &k;
  return nullptr;
}

// Needs at least one row, which the callers check. The name must match exactly, case included, and
// the first column bearing it decides: a NULL or non-text value there is an error, not a reason to
// look further.
dv::Expected<std::string> by_name(const QueryResult& r, std::string_view column) {
  for (std::size_t i = 0; i < r.columns.size(); ++i) {
    if (r.columns[i].name != column) continue;
    const CellValue& v = r.rows[0][i];
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return dv::unexpected(fmt::format("`{}` sütunu {}", column,
                                      std::holds_alternative<std::monostate>(v) ? "boş (NULL)" : "metin değil"));
  }
  return dv::unexpected(fmt::format("`{}` sütunu yok", column));
}

// A short row or a value that is not text gives an error rather than a read past the end.
dv::Expected<std::string> by_position(const QueryResult& r, std::size_t index) {
  if (index < r.rows[0].size()) {
    if (const auto* s = std::get_if<std::string>(&r.rows[0][index])) return *s;
  }
  return dv::unexpected(std::string("okunamadı"));
}

// The trigger assembled from information_schema.TRIGGERS, or nothing.
std::optional<std::string> trigger_from_catalog(MysqlPool& pool, ServerFlavour family, const std::string& database,
                                                const std::string& name) {
  auto r = mysql_select(pool,
                        "SELECT ACTION_TIMING, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, ACTION_STATEMENT FROM "
                        "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = ? AND TRIGGER_NAME = ?",
                        {database, name});
  // A failed query and an unknown trigger look the same to the caller, who then reports the SHOW
  // CREATE failure.
  if (!r || r->rows.empty()) return std::nullopt;
  std::string parts[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const auto* s = i < r->rows[0].size() ? std::get_if<std::string>(&r->rows[0][i]) : nullptr;
    // One missing or non-text part gives up the whole, since a statement with a gap would not run.
    if (!s) return std::nullopt;
    parts[i] = *s;
  }
  const std::string db = quote_identifier_by_family(family, database);
  // Timing BEFORE, event INSERT and table t give "BEFORE INSERT ON `db`.`t`", the body following
  // unchanged. The table is qualified with the trigger's own database, as a trigger and its table
  // share one.
  return fmt::format("CREATE TRIGGER {}.{}\n{} {} ON {}.{}\nFOR EACH ROW\n{}", db,
                     quote_identifier_by_family(family, name), parts[0], parts[1], db,
                     quote_identifier_by_family(family, parts[2]), parts[3]);
}

}  // namespace

dv::Expected<std::string> mysql_show_create_definition(std::string_view kind, const QueryResult& r) {
  const RoutineKind* k = kind_of(kind);
  // This check must come first: by_name and by_position read row 0 unasked.
  if (!k || r.rows.empty()) return dv::unexpected(std::string("satır yok"));
  auto first = by_name(r, k->column);
  if (first) return first;
  // The kind's own column gave no text, so the names of the other kinds are tried.
  for (std::string_view column :
       {"SQL Original Statement", "Create Trigger", "Create Procedure", "Create Function", "Create Event"}) {
    if (auto t = by_name(r, column)) return t;
  }
  // Counted from 0. SHOW CREATE EVENT puts the time zone ahead of the statement, which moves it
  // from index 2 to 3.
  const std::size_t positions[2] = {k->type == "event" ? 3u : 2u, k->type == "event" ? 2u : 1u};
  for (std::size_t p : positions) {
    if (auto t = by_position(r, p)) return t;
  }
  // The error of the kind's own column is the one returned, as it says whether that column was
  // absent, NULL or not text.
  return first;
}

DbResult<RoutineDefinition> MysqlEngine::get_routine_def(const ConnectionHandle& h, const std::string& database,
                                                         const std::string& routine_type, const std::string& name) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(DbError::unknown("get_routine_def: bağlantı havuzu hatası: " + pool.error().message()));
  // The lowered type is also what the result carries, so "TRIGGER" comes back as "trigger".
  const std::string type = text::ascii_lower(routine_type);
  const RoutineKind* kind = kind_of(type);
  if (!kind) return db_fail(DbError::unknown("get_routine_def: bilinmeyen routine türü: " + type));
  const ServerFlavour family = detect_server_flavour(EngineKind::Mysql, h.server_version).first;
  // Identifiers cannot be bound to markers, so they are quoted into the text by the rules of the
  // server's family.
  const std::string sql = fmt::format("SHOW CREATE {} {}.{}", kind->keyword,
                                      quote_identifier_by_family(family, database),
                                      quote_identifier_by_family(family, name));
  DbError failure;
  auto shown = mysql_select(**pool, sql, {});
  if (!shown) {
    failure = DbError::unknown(fmt::format("get_routine_def: SHOW CREATE {} hatası: {}", kind->keyword,
                                           shown.error().detail()));
  } else if (shown->rows.empty()) {
    failure = DbError::unknown(fmt::format("get_routine_def: SHOW CREATE {} hatası: {} bulunamadı", kind->keyword,
                                           name));
  } else {
    auto text = mysql_show_create_definition(type, *shown);
    if (text) return RoutineDefinition{name, type, std::move(*text)};
    failure = DbError::unknown(fmt::format("get_routine_def: SHOW CREATE {} tanım sütunu okunamadı: {}",
                                           kind->keyword, text.error()));
  }
  // Reached after any of the three failures above: a failed query, no row or no readable column.
  if (type == "trigger") {
    if (auto assembled = trigger_from_catalog(**pool, family, database, name))
      return RoutineDefinition{name, type, std::move(*assembled)};
  }
  // The SHOW CREATE failure is reported for triggers too; the catalog attempt leaves no message of
  // its own.
  return db_fail(std::move(failure));
}

}  // namespace dv::db::mysql
