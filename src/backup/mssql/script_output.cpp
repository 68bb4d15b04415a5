/*
 * Sends script text to the database's writer and hands writer failures back as errors. The write
 * paths differ in accounting: write leaves bytes_done alone, write_counted adds the size the
 * writer returns, and progress computes its rate from that counter, so text sent through batch
 * does not raise the speed shown.
 */
#include "backup/mssql/script_output.h"

#include <algorithm>

#include "core/text/join.h"

namespace dv::backup {

dv::Expected<void> ScriptOutput::write(std::string_view text) {
  auto n = writer.write(text);
  if (!n) return dv::unexpected(std::move(n).error());
  return {};
}

dv::Expected<void> ScriptOutput::write_counted(std::string_view text) {
  auto n = writer.write(text);
  if (!n) return dv::unexpected(std::move(n).error());
  bytes_done += *n;
  return {};
}

dv::Expected<void> ScriptOutput::batch(std::string_view statement) {
  std::string text(statement);
  text += "\nGO\n\n";
  return write(text);
}

dv::Expected<void> ScriptOutput::batch(const std::vector<std::string>& statements) {
  if (statements.empty()) return {};
  // The list shares one GO, so a statement that must open its batch, such as CREATE VIEW, can only
  // come first.
  return batch(dv::text::join_texts(statements, "\n"));
}

void ScriptOutput::progress(std::string table, std::string step, std::uint64_t rows_done) const {
  // The 0.01 s floor keeps the division finite right after the start: 5000 bytes at 0 s give
  // 500000 per second.
  const double secs = std::max(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.01);
  LocalBackupProgress p{job.id(), database, std::move(table), std::move(step), rows_done, 0, bytes_done,
                        static_cast<double>(static_cast<std::uint64_t>(static_cast<double>(bytes_done) / secs)), 0,
                        db_done, db_total};
  report_progress(sink, p);
}

}  // namespace dv::backup
