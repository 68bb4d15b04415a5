/*
 * Describes the server behind a session and lists its databases. The session's engine kind picks
 * the query, and the cells are read by column position, so each SELECT list and the indexes that
 * read it must change together. The two describers share the host, MySQL and stamp helpers but
 * differ when the MySQL query yields no row: collect_mysql_server_info answers stock values,
 * get_server_info an error.
 */
#include "dbpack/server_info.h"

#include <charconv>

#include "core/text/number.h"
#include "core/text/unicode.h"
#include "db/manager/manager.h"
#include "dbpack/pack_members.h"
#include "dbpack/slug.h"

namespace dv::dbpack {

namespace {

using dv::db::CellValue;
using dv::db::EngineKind;

// A column past the end and a cell of another type both give null. The pointer leads into ROW and
// must not outlive it.
const std::string* text_at(const dv::db::Row& row, std::size_t i) {
  return i < row.size() ? std::get_if<std::string>(&row[i]) : nullptr;
}
std::optional<std::string> opt_text(const dv::db::Row& row, std::size_t i) {
  const std::string* t = text_at(row, i);
  return t ? std::optional<std::string>(*t) : std::nullopt;
}
const std::int64_t* int_at(const dv::db::Row& row, std::size_t i) {
  return i < row.size() ? std::get_if<std::int64_t>(&row[i]) : nullptr;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s) { return dv::text::parse_unsigned_decimal(s); }

// The sign is taken off by hand and the digits are read as unsigned: "-5" leaves "5" and gives -5.
std::optional<std::int32_t> parse_int32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  auto v = parse_unsigned(s);
  // A second plus, as in "++5", is refused here explicitly, whatever the unsigned parser makes of
  // it.
  if (!v || (s.size() && s[0] == '+')) return std::nullopt;
  // The negative side reaches one further: "-2147483648" passes and "2147483648" does not. The
  // negation below is done in 64 bits, so that this lowest value does not overflow.
  if (negative ? *v > 2147483648ull : *v > 2147483647ull) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*v) : static_cast<std::int64_t>(*v));
}

// MariaDB puts its name into the text of VERSION(), which is what tells the two apart under one
// engine kind. Text without it, such as "8.0", counts as "mysql".
std::string engine_word(const std::string& version) {
  return dv::text::to_lower_text(version).find("mariadb") != std::string::npos ? "mariadb" : "mysql";
}

// PORT is the engine's usual port, taken when the profile names none. Without a profile the host
// becomes "localhost".
void fill_host(ServerInfo& info, dv::db::DbManager& manager, const dv::db::ConnectionHandle& h, std::uint16_t port) {
  auto profile = manager.get_session_config(h.session_id);
  info.host = profile ? profile->host : "localhost";
  info.port = profile && profile->port ? *profile->port : port;
}

// The time is that of this call, when the description is made, so it is stamped last.
void stamp(ServerInfo& info) {
  info.backup_taken_at = utc_now_rfc3339();
  info.backup_tool_version = std::string(kToolVersionText);
}

// Positions 1 to 9 of the MySQL-family query: version, comment, os,
// charset, collation, lower_case_table_names, sql_mode, time_zone, packet.
void fill_mysql(ServerInfo& info, const dv::db::Row& row, bool parse_texts) {
  const std::string* version = text_at(row, 0);
  info.version = version ? *version : "MySQL";
  // Derived from the version just set, so that line must come first. The preflight's choice of
  // collation mappings rests on this word.
  info.engine = engine_word(info.version);
  info.version_comment = opt_text(row, 1);
  info.os = opt_text(row, 2);
  info.server_charset = opt_text(row, 3);
  info.server_collation = opt_text(row, 4);
  // An integer cell is taken in either mode, a text cell only with parse_texts. Otherwise the
  // field stays unset, as it does for text that is no valid number.
  if (const auto* n = int_at(row, 5)) info.lower_case_table_names = static_cast<std::int32_t>(static_cast<std::uint32_t>(*n));
  else if (const auto* t = text_at(row, 5); t && parse_texts) info.lower_case_table_names = parse_int32(*t);
  info.sql_mode = opt_text(row, 6);
  info.time_zone = opt_text(row, 7);
  if (const auto* n = int_at(row, 8)) info.max_allowed_packet = static_cast<std::uint64_t>(*n);
  else if (const auto* t = text_at(row, 8); t && parse_texts) info.max_allowed_packet = parse_unsigned(*t);
}

// MySQL's SUM over integers is a DECIMAL, which may arrive as text, so both forms are read. What
// cannot be read counts as 0.
std::uint64_t count_cell(const dv::db::Row& row, std::size_t i) {
  if (const auto* n = int_at(row, i)) return static_cast<std::uint64_t>(*n);
  if (const auto* t = text_at(row, i)) return parse_unsigned(*t).value_or(0);
  return 0;
}

}  // namespace

// A failed lookup or query is an error, but another engine or an empty result gets the fallback
// description.
dv::Expected<ServerInfo> collect_mysql_server_info(dv::db::DbManager& manager, const dv::db::ConnectionHandle& h) {
  auto kind = manager.lookup_engine_kind(h.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  ServerInfo info;
  fill_host(info, manager, h, 3306);
  // Host and port are already filled and are kept. The session's known server version is preferred
  // to the fixed "8.0".
  auto fallback = [&] {
    info.engine = "mysql";
    info.version = h.server_version ? *h.server_version : "8.0";
    info.server_charset = "utf8mb4";
    info.server_collation = "utf8mb4_turkish_ci";
    info.time_zone = "+00:00";
    stamp(info);
    return info;
  };
  if (*kind != EngineKind::Mysql) return fallback();
  auto r = manager.run_query(h,
                             "SELECT VERSION(), @@version_comment, @@version_compile_os, @@character_set_server, "
                             "@@collation_server, @@lower_case_table_names, @@sql_mode, @@time_zone, "
                             "@@max_allowed_packet;",
                             std::nullopt);
  if (!r) return dv::unexpected(r.error().message());
  if (r->rows.empty()) return fallback();
  // Numbers that arrive as text are left unset on this path, and the preflight then passes over
  // the checks that need them.
  fill_mysql(info, r->rows[0], false);
  stamp(info);
  return info;
}

dv::Expected<ServerInfo> get_server_info(dv::db::DbManager& manager, const dv::db::ConnectionHandle& h) {
  auto kind = manager.lookup_engine_kind(h.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  ServerInfo info;
  // Answers the first row, or NO_ROW as the error when there is none. The row is moved out because
  // the result it came from ends with this call.
  auto run = [&](const char* sql, const char* no_row) -> dv::Expected<dv::db::Row> {
    auto r = manager.run_query(h, sql, std::nullopt);
    if (!r) return dv::unexpected(r.error().message());
    if (r->rows.empty()) return dv::unexpected(std::string(no_row));
    return std::move(r->rows[0]);
  };
  switch (*kind) {
    case EngineKind::Mysql: {
      fill_host(info, manager, h, 3306);
      auto row = run("SELECT VERSION() AS version, @@version_comment AS version_comment, @@version_compile_os AS os, "
                     "@@character_set_server AS server_charset, @@collation_server AS server_collation, "
                     "@@lower_case_table_names AS lower_case_table_names, @@sql_mode AS sql_mode, "
                     "@@time_zone AS time_zone, @@max_allowed_packet AS max_allowed_packet;",
                     "Sunucu bilgisi alınamadı");
      if (!row) return dv::unexpected(std::move(row).error());
      fill_mysql(info, *row, true);
      break;
    }
    case EngineKind::Mssql: {
      // The table-name case and packet size stay unset for this engine and the ones below, so the
      // preflight compares neither.
      fill_host(info, manager, h, 1433);
      auto row = run("SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)), CAST(SERVERPROPERTY('Edition') "
                     "AS nvarchar(128)), CAST(SERVERPROPERTY('Collation') AS nvarchar(128)), "
                     "CAST(SERVERPROPERTY('MachineName') AS nvarchar(128));",
                     "MSSQL sunucu bilgisi alınamadı");
      if (!row) return dv::unexpected(std::move(row).error());
      info.engine = "mssql";
      info.version = text_at(*row, 0) ? *text_at(*row, 0) : "SQL Server";
      info.version_comment = opt_text(*row, 1);
      info.server_collation = opt_text(*row, 2);
      break;
    }
    case EngineKind::Postgres: {
      fill_host(info, manager, h, 5432);
      auto row = run("SELECT version(), current_setting('server_version'), current_setting('server_encoding'), "
                     "current_setting('lc_collate'), current_setting('TimeZone');",
                     "PostgreSQL sunucu bilgisi alınamadı");
      if (!row) return dv::unexpected(std::move(row).error());
      info.engine = "postgres";
      // The short server_version, in the second column, becomes the version; the long text of
      // version() goes into the comment.
      info.version = text_at(*row, 1) ? *text_at(*row, 1) : "PostgreSQL";
      info.version_comment = opt_text(*row, 0);
      info.server_charset = opt_text(*row, 2);
      info.server_collation = opt_text(*row, 3);
      info.time_zone = opt_text(*row, 4);
      break;
    }
    case EngineKind::Sqlite:
    case EngineKind::Interbase:
      // No query is sent for these engines. The port is 0 unless the profile names one, and the
      // version is what the session already knows.
      fill_host(info, manager, h, 0);
      info.engine = "generic";
      info.version = h.server_version ? *h.server_version : "1.0";
      break;
  }
  stamp(info);
  return info;
}

// MySQL answers everything in one query; other engines go through the manager's listing, which
// fills only the name, slug and table count here.
dv::Expected<std::vector<DatabaseDetails>> get_database_details(dv::db::DbManager& manager,
                                                                const dv::db::ConnectionHandle& h) {
  auto kind = manager.lookup_engine_kind(h.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  std::vector<DatabaseDetails> out;
  if (*kind == EngineKind::Mysql) {
    // The LEFT JOIN keeps databases without tables, where COUNT over the null table name gives 0
    // and COALESCE turns the null sum into 0. The BASE TABLE test belongs in the ON clause: in
    // WHERE it would drop empty databases and those that hold only views.
    auto r = manager.run_query(
        h,
        "SELECT s.SCHEMA_NAME, s.DEFAULT_CHARACTER_SET_NAME AS charset, s.DEFAULT_COLLATION_NAME AS collation, "
        "COUNT(t.TABLE_NAME) AS table_count, COALESCE(SUM(t.DATA_LENGTH + t.INDEX_LENGTH), 0) AS size_bytes FROM "
        "information_schema.SCHEMATA s LEFT JOIN information_schema.TABLES t ON t.TABLE_SCHEMA = s.SCHEMA_NAME AND "
        "t.TABLE_TYPE = 'BASE TABLE' WHERE s.SCHEMA_NAME NOT IN ('information_schema','performance_schema','mysql',"
        "'sys') GROUP BY s.SCHEMA_NAME, s.DEFAULT_CHARACTER_SET_NAME, s.DEFAULT_COLLATION_NAME ORDER BY "
        "s.SCHEMA_NAME;",
        std::nullopt);
    if (!r) return dv::unexpected(r.error().message());
    for (const auto& row : r->rows) {
      DatabaseDetails d;
      d.name = text_at(row, 0) ? *text_at(row, 0) : "";
      d.slug = details_slug(d.name);
      d.charset = opt_text(row, 1);
      d.collation = opt_text(row, 2);
      d.table_count = static_cast<std::uint32_t>(count_cell(row, 3));
      d.size_bytes = count_cell(row, 4);
      out.push_back(std::move(d));
    }
    return out;
  }
  // Here a failed listing is an error, because the list itself is the answer.
  auto list = manager.list_databases(h);
  if (!list) return dv::unexpected(list.error().message());
  for (const auto& e : *list) {
    DatabaseDetails d;
    d.name = e.name;
    d.slug = details_slug(e.name);
    // An engine that gives no count shows 0, so 0 does not prove that the database is empty.
    d.table_count = e.table_count.value_or(0);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace dv::dbpack
