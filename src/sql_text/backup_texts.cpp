/*
 * Assembles backup-related texts in two ways: fixed shapes go through a named template, while
 * texts that need a branch, a check or a loop are appended by hand. The hand-built ones must do
 * their own escaping, so a value bound for a shell line or an SQL comment passes through the
 * placing helper for that context.
 */
#include "sql_text/backup_texts.h"

#include <limits>
#include <string_view>

#include "core/json/dump.h"
#include "core/text/utf8.h"
#include "sql_text/placing.h"
#include "sql_text/render.h"

namespace dv::sql_text {

bool validate_backup_checksum(const std::string& expected, const std::string& actual) { return expected == actual; }

std::string partial_restore_table_sql(const std::string& table) {
  return render_row<template_index("partial_restore_table_sql")>(table);
}

std::string cleanup_old_backups_sql(const std::string& backup_dir, std::int64_t keep) {
  // A directory beginning with "-" would be read by find as its expression
  // ("-delete" deleting the working folder); "./" keeps it a path.
  std::string out = "find '";
  // Added after the opening quote, so "-old" becomes './-old'. The empty test comes first because
  // front() on an empty string is undefined.
  if (!backup_dir.empty() && backup_dir.front() == '-') out += "./";
  append_single_quoted_inside(out, backup_dir);
  // Each record is the modification time, a space and the path, so the reverse numeric sort puts
  // the newest first. tail counts from 1: KEEP 3 gives "+4", which passes on the fourth record and
  // later; KEEP 0 gives "+1", which passes on all of them.
  out += "' -name '*.dbpack' -type f -printf '%T@ %p\\0' | sort -zrn | tail -zn +";
  // KEEP + 1 would overflow a signed 64-bit integer here, so the sum is written out as text.
  if (keep == std::numeric_limits<std::int64_t>::max()) {
    out += "9223372036854775808";
  } else {
    append_integer(out, keep + 1);
  }
  // Only the first space separates the fields, and "-f2-" keeps the rest, so paths with spaces
  // survive. The r flag stops xargs from running rm when no record is left.
  out += " | cut -zd' ' -f2- | xargs -0r rm -f";
  return out;
}

std::string list_backup_files_pattern(const std::string& db_name, const std::string& date) {
  return render_row<template_index("list_backup_files_pattern")>(db_name, date);
}

std::string build_backup_notification(const std::string& status, const std::string& db_name, double size_mb) {
  return render_row<template_index("build_backup_notification")>(status, db_name, size_mb);
}

dv::Expected<std::string> build_backup_path_template(const std::string& db_name, const std::string& date,
                                                     const std::string& time) {
  // True when a cut before byte AT would split a UTF-8 character. AT equal to the size is not a
  // split, so a DATE of exactly six bytes passes.
  const auto inside_char = [&](std::size_t at) { return at < date.size() && dv::text::is_utf8_continuation(date[at]); };
  if (date.size() < 6 || inside_char(4) || inside_char(6))
    return dv::unexpected("Tarih yıl ve ay olarak ayrılamıyor: " + date);
  const std::string_view d(date);
  std::string out;
  out.reserve(2 * db_name.size() + date.size() + time.size() + 20);
  out += db_name;
  out += '/';
  // The slices are positional: DATE "20240115" with name "shop" and time "0300" gives
  // "shop/2024_01/shop_20240115_0300.dbpack".
  out += d.substr(0, 4);
  out += '_';
  out += d.substr(4, 2);
  out += '/';
  out += db_name;
  out += '_';
  out += date;
  out += '_';
  out += time;
  out += ".dbpack";
  return out;
}

std::string build_object_type_selection(const std::string& db_name, bool tables, bool views, bool routines,
                                        bool triggers, bool events) {
  std::string out = "-- ";
  append_comment_rest(out, db_name);
  out += " için seçilen nesneler: ";
  const std::pair<bool, std::string_view> kinds[] = {
      {tables, "TABLES"}, {views, "VIEWS"}, {routines, "ROUTINES"}, {triggers, "TRIGGERS"}, {events, "EVENTS"}};
  // Tracks the first chosen kind rather than the first array entry, so views and events alone give
  // "VIEWS, EVENTS" with no leading comma. With no flag set the line ends after its label.
  bool first = true;
  for (const auto& [on, word] : kinds) {
    if (!on) continue;
    if (!first) out += ", ";
    out += word;
    first = false;
  }
  return out;
}

std::string build_sftp_target(const std::string& host, std::int64_t port, const std::string& remote_dir,
                              const std::string& filename) {
  return render_row<template_index("build_sftp_target")>(host, port, remote_dir, filename);
}

std::string build_webhook_payload(const std::string& status, const std::string& db_name, const std::string& error) {
  dv::json::Json body = dv::json::Json::object();
  body["status"] = status;
  body["database"] = db_name;
  body["error"] = error;
  return dv::json::dump_lenient(body);
}

std::string build_partial_restore_command(const std::string& backup_file, const std::string& table,
                                          const std::string& target_db) {
  return render_row<template_index("build_partial_restore_command")>(backup_file, table, target_db);
}

}  // namespace dv::sql_text
