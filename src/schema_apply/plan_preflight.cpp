/*
 * Compares a DDL plan with the live database and reports what stands in its way, running catalog
 * queries but no plan statement. preflight_apply takes the dialect's two queries, runs the table
 * query and then the permission query, and turns their rows into a hashed set of names and a
 * CreateRight. The plan's statements are matched against that set, and the findings become issues
 * whose severity decides can_apply. write_preflight_report turns the finished report into JSON,
 * and preflight_error_lines picks the errors out of an issue list.
 */
#include "schema_apply/plan_preflight.h"

#include <unordered_set>
#include <variant>

#include "core/json/dump.h"
#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/join.h"
#include "core/text/unicode.h"
#include "db/cell_text.h"
#include "schema_core/ddl/name_text.h"

namespace dv::schema_apply {
namespace {

namespace sc = dv::schema_core;

// Global grants count as well as the database's own: SCHEMA_PRIVILEGES
// holds database grants alone, so a user with CREATE on *.* read as none.
constexpr std::string_view kMysqlTables =
    "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE'";
// Adds the two counts into one cell: 1 global row and 0 database rows give 1, and
// read_create_right takes any integer but 0 as granted.
constexpr std::string_view kMysqlCreate =
    "SELECT (SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES WHERE PRIVILEGE_TYPE = 'CREATE') + "
    "(SELECT COUNT(*) FROM information_schema.SCHEMA_PRIVILEGES WHERE TABLE_SCHEMA = DATABASE() AND "
    "PRIVILEGE_TYPE = 'CREATE')";
// Tables go into the current schema: the database's CREATE right only
// allows new schemas.
constexpr std::string_view kPostgresTables =
    "SELECT n.nspname || '.' || c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind = 'r' AND n.nspname NOT IN ('pg_catalog','information_schema')";
constexpr std::string_view kPostgresCreate =
    "SELECT has_schema_privilege(current_schema(), 'CREATE') AS can_create_table";
constexpr std::string_view kMssqlTables =
    "SELECT s.name + '.' + t.name FROM sys.tables t JOIN sys.schemas s ON s.schema_id = t.schema_id "
    "WHERE t.is_ms_shipped = 0";
constexpr std::string_view kMssqlCreate =
    "SELECT HAS_PERMS_BY_NAME(DB_NAME(), 'DATABASE', 'CREATE TABLE') AS can_create_table";
constexpr std::string_view kSqliteTables =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'";
constexpr std::string_view kSqliteCreate = "SELECT 1 AS can_create_table";

// Plan objects go through the same two steps in preflight_apply; if only one side changed, lookups
// in ExistingTables would miss.
std::string normalised(std::string_view object) { return text::to_lower_text(sc::rejoin_dotted_name(object)); }

// The part after the last '.', the whole text without one.
std::string_view last_part(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The existing tables, hashed: whole names, and the last parts of dotted ones
// (an existing name ending in "." and X has the last part X).
struct ExistingTables {
  std::unordered_set<std::string> names;
  std::unordered_set<std::string> dotted_last_parts;

  // Expects a normalised name. A match on the last part is enough: with dbo.users existing,
  // "dbo.users" is found in names, while "users" and "sales.users" are both found through
  // dotted_last_parts.
  bool conflicts_with(const std::string& name) const {
    const std::string last(last_part(name));
    return names.contains(name) || names.contains(last) || dotted_last_parts.contains(last);
  }
};

ExistingTables existing_tables(const db::QueryResult& rows) {
  ExistingTables out;
  for (const auto& t : db::first_column_texts(rows.rows)) {
    std::string name = normalised(t);
    if (name.empty()) continue;
    // Must come before the move below, since last_part returns a view into name.
    if (name.find('.') != std::string::npos) out.dotted_last_parts.emplace(last_part(name));
    out.names.insert(std::move(name));
  }
  return out;
}

// Each name once, ASCII case ignored, as first spelt.
std::vector<std::string> distinct_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& n : names)
    if (seen.insert(text::ascii_lower(n)).second) out.push_back(n);
  return out;
}

void add_issue(DdlPreflightReport& r, std::string severity, std::string code, std::string message) {
  r.issues.push_back({std::move(severity), std::move(code), std::move(message)});
}

}  // namespace

// Without queries for a dialect, preflight_apply skips the catalog: no conflicts are found and the
// right stays unknown.
std::optional<PreflightQueries> preflight_queries(std::string_view dialect) {
  if (dialect == "mysql" || dialect == "mariadb") return PreflightQueries{kMysqlTables, kMysqlCreate};
  if (dialect == "postgres") return PreflightQueries{kPostgresTables, kPostgresCreate};
  if (dialect == "mssql") return PreflightQueries{kMssqlTables, kMssqlCreate};
  if (dialect == "sqlite") return PreflightQueries{kSqliteTables, kSqliteCreate};
  return std::nullopt;
}

CreateRight read_create_right(const db::QueryResult& probe) {
  // An empty probe proves nothing, and unknown does not block the apply; only refused does.
  if (probe.rows.empty() || probe.rows.front().empty()) return CreateRight::unknown;
  const db::CellValue& cell = probe.rows.front().front();
  if (const auto* s = std::get_if<std::string>(&cell)) {
    // Text cells are matched without regard to ASCII case: "T" and "Yes" grant, while "0", "false"
    // or other text refuses.
    const std::string v = text::ascii_lower(*s);
    return v == "true" || v == "yes" || v == "1" || v == "t" ? CreateRight::granted : CreateRight::refused;
  }
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return *i != 0 ? CreateRight::granted : CreateRight::refused;
  if (const auto* b = std::get_if<bool>(&cell)) return *b ? CreateRight::granted : CreateRight::refused;
  return CreateRight::granted;
}

Expected<DdlPreflightReport> preflight_apply(schema_live::SchemaSession& session, const sc::DdlPlan& plan,
                                             const sc::ApplyOptions& options, const db::OptText& database) {
  ExistingTables existing;
  CreateRight right = CreateRight::unknown;
  if (const auto queries = preflight_queries(plan.dialect)) {
    auto failed = [](std::string_view name, const db::DbError& e) {
      return unexpected("Preflight katalog sorgusu '" + std::string(name) + "' başarısız: " + db::format_db_error(e));
    };
    auto tables = session.run_query(std::string(queries->tables), database);
    if (!tables) return failed("tables", tables.error());
    existing = existing_tables(*tables);
    auto probe = session.run_query(std::string(queries->permissions), database);
    if (!probe) return failed("permissions", probe.error());
    right = read_create_right(*probe);
  }

  DdlPreflightReport r;
  r.dialect = plan.dialect;
  r.transactional = plan.transactional;
  r.statement_count = plan.statements.size();
  std::unordered_set<std::string> conflict_keys;
  for (const auto& s : plan.statements) {
    std::string display = sc::rejoin_dotted_name(s.object);
    // The lower-cased name serves the lookup only; the report keeps the plan's spelling. The
    // insert comes last, so only real conflicts enter conflict_keys, and Users followed by USERS
    // is listed once, as Users.
    if (s.kind == "create_table" && existing.conflicts_with(text::to_lower_text(display)) &&
        conflict_keys.insert(text::ascii_lower(display)).second)
      r.conflicts.push_back(display);
    if (s.destructive) r.destructive_objects.push_back(std::move(display));
  }
  // Without force_mode the mode in the options is ignored: a plan that is not transactional runs
  // as compensation even though the options default to transaction.
  r.mode = options.force_mode ? options.mode
                              : (plan.transactional ? sc::ApplyMode::transaction : sc::ApplyMode::compensation);

  if (!r.conflicts.empty()) {
    const std::string names = text::join_texts(r.conflicts, ", ");
    switch (options.conflict_resolution) {
      // Only cancel raises an error and so clears can_apply below; skip and droprecreate leave a
      // warning and let the plan go on.
      case sc::ConflictResolution::cancel:
        add_issue(r, "error", "PF001",
                  "Hedefte aynı adlı nesne(ler) var: " + names + ". Atla / İptal / Sil-ve-yeniden-oluştur seçin.");
        break;
      case sc::ConflictResolution::skip:
        add_issue(r, "warning", "PF001", "Var olan nesneler atlanacak: " + names);
        break;
      case sc::ConflictResolution::droprecreate:
        add_issue(r, "warning", "PF002", "Var olan nesneler silinip yeniden oluşturulacak (veri kaybı): " + names);
        break;
    }
  }
  if (!r.destructive_objects.empty()) {
    // Several objects are confirmed by typing the list the message shows.
    const std::string expected = text::join_texts(distinct_names(r.destructive_objects), ", ");
    // The whole list must be typed, in order and with the same separators; outer blanks and ASCII
    // case do not count. Objects Users, users and Orders expect "Users, Orders", and "users,
    // orders" confirms it.
    const bool confirmed =
        options.confirm_drop_name && text::ascii_iequals(text::trim(*options.confirm_drop_name), expected);
    if (!confirmed) {
      add_issue(r, "error", "PF003", "Yıkıcı işlem onayı gerekli. Onay için şu adı aynen yazın: " + expected);
      r.requires_drop_confirmation = true;
    }
  }
  // A compensation mode forced on a transactional plan gets no such warning, as the limit lies in
  // the plan's DDL and not in the mode.
  if (r.mode == sc::ApplyMode::compensation && !plan.transactional)
    add_issue(r, "warning", "Y010",
              "MySQL/MariaDB DDL işlemleri geri alınamaz; hata durumunda oluşturulan nesneler best-effort "
              "temizlenecek.");
  for (const auto& w : plan.warnings) add_issue(r, "info", "PLAN", w);
  r.can_apply = true;
  for (const auto& i : r.issues)
    if (i.severity == "error") r.can_apply = false;
  // This issue is added after the loop that derives can_apply, so the flag has to be cleared here
  // as well.
  if (right == CreateRight::refused) {
    add_issue(r, "error", "PF004", "Bağlı kullanıcının CREATE TABLE yetkisi yok.");
    r.can_apply = false;
  }
  return r;
}

std::vector<std::string> preflight_error_lines(const std::vector<sc::DdlPreflightIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues)
    if (i.severity == "error") out.push_back(i.code + ": " + i.message);
  return out;
}

Expected<std::string> write_preflight_report(const DdlPreflightReport& r) {
  json::Json out = json::Json::object();
  out["dialect"] = r.dialect;
  // Written with the same enumeration that reads the options, so the page sees the spellings it
  // sends.
  out["mode"] = std::string(sc::write_apply_mode(r.mode));
  out["transactional"] = r.transactional;
  out["conflicts"] = r.conflicts;
  out["destructive_objects"] = r.destructive_objects;
  out["requires_drop_confirmation"] = r.requires_drop_confirmation;
  sc::write_preflight_issues(out, r.issues);
  out["statement_count"] = r.statement_count;
  out["can_apply"] = r.can_apply;
  return json::dump_compact(out);
}

}  // namespace dv::schema_apply
