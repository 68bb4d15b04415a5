// Small texts around backups: a checksum comparison, a partial-restore
// statement, shell and command lines, paths, a notification, a comment of
// the chosen object kinds, an SFTP address and a webhook body. They only
// build text: nothing here reads a file or starts a process.
#pragma once

#include <cstdint>
#include <string>

#include "core/expected.h"

namespace dv::sql_text {

// Byte for byte.
bool validate_backup_checksum(const std::string& expected, const std::string& actual);
std::string partial_restore_table_sql(const std::string& table);
// A GNU find pipeline deleting the *.dbpack files in and below BACKUP_DIR
// beyond the KEEP newest; names travel NUL-separated, so any file name is
// one name.
std::string cleanup_old_backups_sql(const std::string& backup_dir, std::int64_t keep);
std::string list_backup_files_pattern(const std::string& db_name, const std::string& date);
std::string build_backup_notification(const std::string& status, const std::string& db_name, double size_mb);
// Fails for a DATE that has no whole year (4 bytes) and month (2 bytes).
dv::Expected<std::string> build_backup_path_template(const std::string& db_name, const std::string& date,
                                                     const std::string& time);
std::string build_object_type_selection(const std::string& db_name, bool tables, bool views, bool routines,
                                        bool triggers, bool events);
std::string build_sftp_target(const std::string& host, std::int64_t port, const std::string& remote_dir,
                              const std::string& filename);
std::string build_webhook_payload(const std::string& status, const std::string& db_name, const std::string& error);
// Each value one shell word.
std::string build_partial_restore_command(const std::string& backup_file, const std::string& table,
                                          const std::string& target_db);

}  // namespace dv::sql_text
