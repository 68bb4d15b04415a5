// Prepared statements over one DatabaseHandle, and the walk over a text that
// holds several statements.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "db/records.h"
#include "db/sqlite/database_handle.h"

struct sqlite3_stmt;

namespace dv::db::sqlite {

class Statement {
 public:
  Statement() = default;
  Statement(DatabaseHandle& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Prepares the first statement of sql (the engine's own one-statement texts).
  // With rest, what follows that statement in the text is handed back.
  static dv::Expected<Statement> prepare(DatabaseHandle& db, std::string_view sql, std::string_view* rest = nullptr);

  sqlite3_stmt* raw() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

  // Binds a cell to the 1-based parameter index. The value must outlive the
  // statement's run: texts and blobs are not copied.
  dv::Expected<void> bind(int index, const CellValue& value);
  dv::Expected<void> bind_text(int index, std::string_view text);

  enum class Step { Row, Done };
  dv::Expected<Step> step();
  // Ready for another run with new bindings.
  void reset();

  // Runs to the end, discarding rows.
  dv::Expected<void> run();

 private:
  DatabaseHandle* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// True when the text holds no statement (only white space and comments).
bool holds_no_statement(DatabaseHandle& db, std::string_view sql);

// Prepares each statement of a text in turn (skipping empty ones such as a
// trailing semicolon or a comment) and hands it to visit; stops at the first
// failure of preparing or of visit.
dv::Expected<void> for_each_statement(DatabaseHandle& db, std::string_view sql,
                                      const std::function<dv::Expected<void>(Statement&)>& visit);

}  // namespace dv::db::sqlite
