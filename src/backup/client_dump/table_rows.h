// One table's rows in the client dump: its key and columns from the
// catalogue, one streamed SELECT ordered by the whole key, and multi-row
// INSERT statements of at most 1 MiB, cut into chunks for progress and
// cancellation.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/client_dump/statement_out.h"
#include "backup/progress.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"
#include "db/records.h"
#include "db/traits.h"
#include "export/cells/insert_batcher.h"

namespace dv::backup {

inline constexpr std::size_t kMaxInsertBytes = 1024 * 1024;
inline constexpr std::string_view kClientDumpCancelled = "İptal edildi.";

struct MysqlColumn {
  std::string name;
  std::string type;  // DATA_TYPE, ASCII lower case; empty when not a text
  std::string charset{};  // CHARACTER_SET_NAME, where the row has one
  bool operator==(const MysqlColumn&) const = default;
};

// Rows of (COLUMN_NAME, DATA_TYPE, EXTRA[, CHARACTER_SET_NAME]) in column order. Virtual and stored
// generated columns are left out (the server computes them again); a column
// whose EXTRA marks only an expression default stays. A row whose name is
// not a text is skipped.
std::vector<MysqlColumn> read_mysql_column_types(const std::vector<dv::db::Row>& rows);

// The SELECT list: bits as unsigned integers, temporal values as the
// server's own text, everything else as it is.
std::string client_dump_select_list(const std::vector<MysqlColumn>& columns);

// Writes the rows it is handed as INSERT statements of PREFIX
// ("INSERT INTO `t` (`a`, `b`) VALUES\n"), a new statement before the row
// that would take one past LIMIT bytes. Every CHUNK rows the open statement
// ends and ON_CHUNK runs with the rows so far; its false stops the read.
class InsertWriter final : public dv::export_::InsertBatcher {
 public:
  InsertWriter(std::string prefix, StatementOut& out, std::uint64_t& bytes, std::uint64_t chunk,
               std::function<bool(std::uint64_t rows)> on_chunk, std::size_t limit = kMaxInsertBytes);

  // Ends the open statement, if any.
  dv::Expected<void> close();
  bool stopped() const { return stopped_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  bool statement_ended() override;
  bool row_ended() override;

  StatementOut& out_;
  std::uint64_t& bytes_;
  std::uint64_t chunk_;
  std::function<bool(std::uint64_t)> on_chunk_;
  bool stopped_ = false;
  std::optional<std::string> error_;
};

struct TableRowsResult {
  std::vector<std::string> warnings;
  std::uint64_t rows = 0;
  bool has_pk = false;
};

// The rows of one database's dump, shared by the tables read at once: the
// server's estimates of the tables still to read, each replaced by the
// table's count as it ends, and the rows read so far. The time left is the
// time since the rows began scaled by the estimated rows left over the rows
// read, so it falls as the dump goes and follows the whole database, not
// the table at hand; a table read past its estimate takes nothing from the
// others'. The connections and definitions before the rows are not counted:
// with four readers they took as long as the first tenth of the rows.
class ClientDumpRowCount {
 public:
  using Clock = std::chrono::steady_clock;
  // The rows begin at NOW.
  void begin(Clock::time_point now);
  void expect(std::uint64_t rows);
  // A table of ESTIMATE rows went from BEFORE rows read to NOW.
  void read(std::uint64_t estimate, std::uint64_t before, std::uint64_t now);
  // The table ended with ROWS: its estimate becomes its count.
  void ended(std::uint64_t estimate, std::uint64_t rows);
  std::uint64_t rows_read() const;
  // Seconds left at NOW, to the nearest; 0 before the first row.
  std::uint64_t eta_secs(Clock::time_point now) const;

 private:
  mutable std::mutex mutex_;
  Clock::time_point begun_{};
  std::uint64_t expected_ = 0;
  std::uint64_t covered_ = 0;  // of expected_, the rows read within their table's estimate
  std::uint64_t read_ = 0;
};

struct TableDumpContext {
  std::chrono::steady_clock::time_point start;
  const BackupProgressSink& sink;
  const dv::jobs::JobRegistration& job;
  const std::string& database;
  std::uint64_t chunk_size = 0;  // 0: 50000
  std::uint64_t db_done = 0;
  std::uint64_t db_total = 0;
  ClientDumpRowCount* rows = nullptr;  // the database's rows, for the time left
};

// The table's data section on CONN (which carries the dump's snapshot)
// into OUT; BYTES grows by every INSERT's length. A cancel between chunks
// writes the UNLOCK line and answers "İptal edildi."; the connection is
// then closed, since the rest of its result was never read.
dv::Expected<TableRowsResult> dump_mysql_table_rows(const TableDumpContext& ctx, dv::db::JobConnection& conn,
                                                    const std::string& table, StatementOut& out,
                                                    std::uint64_t& bytes);

// The server's row estimates of TABLES of DATABASE into COUNT; none where
// the catalogue cannot be read, which leaves the time left unknown.
void expect_mysql_rows(dv::db::JobConnection& conn, const std::string& database,
                       const std::vector<std::string>& tables, ClientDumpRowCount& count);

// The catalogue and data reads of one table, in their order.
enum class TableReadPhase { key, count, columns, rows };
using TableReadObserver = std::function<void(const std::string& table, TableReadPhase)>;
// Called before each read of every table's data, from the reading thread:
// where a dump stands when the server goes away. Set while no dump runs.
void observe_table_reads(TableReadObserver observer);

// Seconds since START, with fractions.
double client_dump_seconds_since(std::chrono::steady_clock::time_point start);
// BYTES over the seconds since START, 0 below a hundredth of a second.
double client_dump_rate(std::uint64_t bytes, std::chrono::steady_clock::time_point start);

}  // namespace dv::backup
