/*
 * Wraps an engine connection so that its loss is reported once in full and then remembered. The
 * statement methods share one pattern: answer the stored why_ if lost_ is set, otherwise call
 * inner_ and pass the result through told(), which notices a loss. hung_up() can find the same
 * loss between statements. Both paths set lost_ and why_ together, which is what makes
 * dereferencing why_ valid wherever lost_ is true.
 */
#include "db/manager/tab_connection.h"

namespace dv::db {

DbError lost_connection_error(const DbError& server_words, std::optional<bool> had_transaction) {
  std::string text = "Sunucu bu sekmenin bağlantısını kapattı (" + server_words.detail() + "). ";
  // An unknown state gets a conditional sentence, true a plain statement of the rollback, and
  // false no sentence about transactions.
  if (!had_transaction) text += "Açık bir transaction varsa sunucuda geri alındı. ";
  else if (*had_transaction) text += "Açık transaction sunucuda geri alındı. ";
  text +=
      "Seçilen veritabanı, oturum ayarları ve geçici tablolar da bağlantıyla gitti. Sonraki çalıştırma sekmenin "
      "veritabanında yeni bir bağlantı açar; hiçbir ifade kendiliğinden yeniden çalıştırılmaz.";
  return DbError::query(std::move(text));
}

// Only a failed result that coincides with inner_ being lost is reworded. An ordinary SQL error
// passes through unchanged and leaves the tab usable, and a success is returned as it is.
template <class T>
DbResult<T> TabConnection::told(DbResult<T> r) {
  if (r || lost_ || !inner_->lost()) return r;
  lost_ = true;
  why_ = lost_connection_error(r.error(), inner_->in_transaction());
  return db_fail(*why_);
}

DbResult<QueryResult> TabConnection::run_query(const std::string& sql) {
  if (lost_) return db_fail(*why_);
  return told(inner_->run_query(sql));
}

DbResult<ExecResult> TabConnection::execute(const std::string& sql) {
  if (lost_) return db_fail(*why_);
  return told(inner_->execute(sql));
}

DbResult<QueryResult> TabConnection::run_query_capped(const std::string& sql, std::size_t max_rows,
                                                      bool& truncated) {
  if (lost_) return db_fail(*why_);
  return told(inner_->run_query_capped(sql, max_rows, truncated));
}

DbResult<QueryResult> TabConnection::run_query_input(const std::string& sql, std::string_view input,
                                                     std::size_t max_rows, bool& truncated) {
  if (lost_) return db_fail(*why_);
  return told(inner_->run_query_input(sql, input, max_rows, truncated));
}

DbResult<std::uint64_t> TabConnection::run_query_text(const std::string& sql, std::string_view input,
                                                      std::size_t max_rows, bool& truncated, StreamedRows& rows) {
  if (lost_) return db_fail(*why_);
  return told(inner_->run_query_text(sql, input, max_rows, truncated, rows));
}

DbResult<bool> TabConnection::use_database(const std::string& database) {
  if (lost_) return db_fail(*why_);
  return told(inner_->use_database(database));
}

std::optional<DbError> TabConnection::hung_up() {
  if (lost_) return why_;
  // Read first because the look itself may change what the engine reports, and the message depends
  // on the earlier state.
  const std::optional<bool> had = inner_->in_transaction();  // as it stood before the look
  auto words = inner_->hung_up();
  if (!words) return std::nullopt;
  lost_ = true;
  why_ = lost_connection_error(*words, had);
  return why_;
}

std::optional<bool> TabConnection::in_transaction() {
  if (lost_) return false;
  return inner_->in_transaction();
}

}  // namespace dv::db
