/*
 * Reads one table through catalogue queries and a single streamed SELECT, and turns its rows into
 * INSERT statements for a StatementOut. dump_mysql_table_rows derives both the INSERT's column
 * names and the SELECT list from one column vector, so names and values line up. InsertWriter
 * passes each finished statement on and, at each chunk, calls back to report progress and ask
 * about a cancel. ClientDumpRowCount gathers the counts of the whole database under its mutex;
 * begin and expect belong before the reads, because eta_secs measures time from the first and rows
 * against the second.
 */
#include "backup/client_dump/table_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "db/quoting/mysql_escape.h"
#include "db/quoting/quoting.h"
#include "export/cells/cell_values.h"

namespace dv::backup {

namespace {

using dv::db::CellValue;

// Null for a row that is too short as well as for a cell that is not a text, so callers can ask
// for an optional column without checking the width first.
const std::string* cell_text(const dv::db::Row& row, std::size_t i) {
  return i < row.size() ? std::get_if<std::string>(&row[i]) : nullptr;
}

// Both words have to stand together: MySQL marks an expression default as DEFAULT_GENERATED, and
// matching that would drop an ordinary column's data from the dump.
bool is_generated(std::string_view extra) {
  const std::string e = dv::text::ascii_lower(extra);
  return e.find("virtual generated") != std::string::npos || e.find("stored generated") != std::string::npos;
}

template <class I>
void append_integer(std::string& out, I v) {
  // The longest values, 18446744073709551615 and -9223372036854775808, take 20 characters, so
  // to_chars has room enough. It writes no terminator, hence the length taken from r.ptr.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Integers bare, past the signed range too (BIT(64) and BIGINT UNSIGNED
// take them as numbers); DECIMAL digits as they came.
class DumpLiterals final : public dv::export_::InsertLiterals {
 public:
  void null(std::string& out) const override { out += "NULL"; }
  void boolean(std::string& out, bool v) const override { out += v ? '1' : '0'; }
  void integer(std::string& out, std::int64_t v) const override { append_integer(out, v); }
  void unsigned_integer(std::string& out, std::uint64_t v) const override { append_integer(out, v); }
  void floating(std::string& out, double v) const override { dv::export_::append_dump_double(out, v); }
  void decimal(std::string& out, std::string_view digits) const override { out += digits; }
  void text(std::string& out, std::string_view v) const override {
    out += '\'';
    dv::db::append_mysql_escaped(out, v);
    out += '\'';
  }
  // 0x and hexadecimal digits; none as X'', as a bare 0x is no literal to MariaDB.
  void bytes(std::string& out, std::string_view v) const override {
    dv::export_::SqlLiteral{out, dv::db::ServerFlavour::Mysql}.bytes(v);
  }
};

// A count's cell: an integer, or a text of plain digits.
std::uint64_t count_cell(const CellValue& c) {
  // What is not wholly a count becomes 0: a negative integer, a NULL, or a text such as "12.5",
  // where from_chars stops before the end. "+12" gives 12, as from_chars itself accepts no plus
  // sign.
  if (const auto* i = std::get_if<std::int64_t>(&c)) return *i < 0 ? 0 : static_cast<std::uint64_t>(*i);
  const auto* t = std::get_if<std::string>(&c);
  if (!t) return 0;
  std::string_view d = *t;
  if (!d.empty() && d.front() == '+') d.remove_prefix(1);
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
  return ec == std::errc() && end == d.data() + d.size() && !d.empty() ? v : 0;
}

std::uint64_t count_of(const dv::db::DbResult<dv::db::QueryResult>& r) {
  if (!r || r->rows.empty() || r->rows.front().empty()) return 0;
  return count_cell(r->rows.front().front());
}

std::string catalogue_failure(const std::string& table, const dv::db::DbError& e) {
  return fmt::format("Tablo kataloğu okunamadı ({}): {}", table, e.message());
}

// Empty until observe_table_reads fills it, and before() then calls nothing. No lock guards it,
// which is why it may change only while no dump runs.
TableReadObserver& table_read_observer() {
  static TableReadObserver observer;
  return observer;
}

void before(const std::string& table, TableReadPhase phase) {
  if (const auto& o = table_read_observer()) o(table, phase);
}

// A name in a comment line: its line breaks as spaces.
std::string comment_name(std::string_view name) {
  // A line break would end the "--" comment and leave the rest of the name to be parsed as SQL.
  std::string out(name);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

void ClientDumpRowCount::begin(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  begun_ = now;
}

void ClientDumpRowCount::expect(std::uint64_t rows) {
  std::lock_guard lock(mutex_);
  expected_ += rows;
}

// NOW must not be below BEFORE, as the differences are unsigned. With an estimate of 100, going
// from 80 to 120 adds 40 to read_ but only 20 to covered_, so the surplus does not eat into the
// rows expected of other tables.
void ClientDumpRowCount::read(std::uint64_t estimate, std::uint64_t before, std::uint64_t now) {
  std::lock_guard lock(mutex_);
  read_ += now - before;
  covered_ += std::min(now, estimate) - std::min(before, estimate);
}

// A table estimated at 100 that ends with 120 raises both expected_ and covered_ by 20; one that
// ends with 70 lowers expected_ by 30 and leaves covered_ alone. Where the estimates were never
// added, expected_ can be smaller than ESTIMATE, and the subtraction would wrap.
void ClientDumpRowCount::ended(std::uint64_t estimate, std::uint64_t rows) {
  std::lock_guard lock(mutex_);
  expected_ = expected_ >= estimate ? expected_ - estimate + rows : rows;
  covered_ += rows - std::min(rows, estimate);
}

std::uint64_t ClientDumpRowCount::rows_read() const {
  std::lock_guard lock(mutex_);
  return read_;
}

std::uint64_t ClientDumpRowCount::eta_secs(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  const double elapsed = std::chrono::duration<double>(now - begun_).count();
  if (read_ == 0 || !(elapsed > 0) || expected_ <= covered_) return 0;
  // After 10 seconds with 200 rows read, all within their estimates, and 1000 expected, this is 10
  // * 800 / 200 + 0.5 = 40.5, cut to 40. The half makes the cast round to the nearest second.
  const double eta = elapsed * static_cast<double>(expected_ - covered_) / static_cast<double>(read_) + 0.5;
  // The literal becomes 2^64 as a double, and casting a double that large to a 64-bit integer is
  // undefined, so it is capped first.
  if (eta >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(eta);
}

void expect_mysql_rows(dv::db::JobConnection& conn, const std::string& database,
                       const std::vector<std::string>& tables, ClientDumpRowCount& count) {
  auto r = conn.run_query("SELECT TABLE_NAME, TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
                          db::quote_literal_doubled(db::ServerFlavour::Mysql, database));
  if (!r) return;
  // The query answers for the whole schema; only the tables being dumped count, or the time left
  // would include rows that nobody reads. A NULL estimate, as views have, adds 0.
  for (const auto& row : r->rows) {
    const std::string* name = cell_text(row, 0);
    if (name && row.size() > 1 && std::find(tables.begin(), tables.end(), *name) != tables.end())
      count.expect(count_cell(row[1]));
  }
}

void observe_table_reads(TableReadObserver observer) { table_read_observer() = std::move(observer); }

double client_dump_seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double client_dump_rate(std::uint64_t bytes, std::chrono::steady_clock::time_point start) {
  const double elapsed = client_dump_seconds_since(start);
  // Over so short a time the quotient means little: 4096 bytes after one millisecond would show as
  // about 4 MB/s.
  return elapsed < 0.01 ? 0 : static_cast<double>(bytes) / elapsed;
}

std::vector<MysqlColumn> read_mysql_column_types(const std::vector<dv::db::Row>& rows) {
  std::vector<MysqlColumn> out;
  for (const auto& row : rows) {
    const std::string* name = cell_text(row, 0);
    if (!name) continue;
    const std::string* extra = cell_text(row, 2);
    if (extra && is_generated(*extra)) continue;
    const std::string* type = cell_text(row, 1);
    const std::string* charset = cell_text(row, 3);
    out.push_back({*name, type ? dv::text::ascii_lower(*type) : std::string(), charset ? *charset : std::string()});
  }
  return out;
}

std::string client_dump_select_list(const std::vector<MysqlColumn>& columns) {
  std::string out;
  for (const auto& c : columns) {
    if (!out.empty()) out += ", ";
    const std::string q = db::quote_identifier_by_family(db::ServerFlavour::Mysql, c.name);
    // DATA_TYPE carries no length, so a plain comparison is enough, and read_mysql_column_types
    // has already lowered the case. Without the cast a BIT arrives as raw bytes; with it, b'101'
    // arrives as 5.
    if (c.type == "bit") {
      out += "CAST(" + q + " AS UNSIGNED)";
    } else if (c.type == "date" || c.type == "time" || c.type == "year" || c.type == "datetime" ||
               c.type == "timestamp") {
      out += "CAST(" + q + " AS CHAR)";
    } else {
      out += q;
    }
  }
  return out;
}

InsertWriter::InsertWriter(std::string prefix, StatementOut& out, std::uint64_t& bytes, std::uint64_t chunk,
                           std::function<bool(std::uint64_t)> on_chunk, std::size_t limit)
    : InsertBatcher(std::make_unique<DumpLiterals>(), {.limit_bytes = limit}),
      out_(out),
      bytes_(bytes),
      chunk_(chunk == 0 ? 50000 : chunk),
      on_chunk_(std::move(on_chunk)) {
  start(std::move(prefix));
}

bool InsertWriter::statement_ended() {
  // The length is added before the write, since write takes the buffer's contents. A write that
  // fails may leave them in place, so the buffer is cleared either way.
  bytes_ += pending().size();
  auto w = out_.write(pending());
  pending().clear();
  if (!w) {
    error_ = std::move(w).error();
    return false;
  }
  return true;
}

// With a chunk of 50000 this acts at rows 50000, 100000 and so on. The open statement is finished
// before the callback, so the byte count it reports includes these rows. False can mean a failed
// write or a cancel; stopped_ is set only for the cancel, and the caller tells them apart by it.
bool InsertWriter::row_ended() {
  if (rows() % chunk_ != 0) return true;
  if (!finish()) return false;
  if (on_chunk_ && !on_chunk_(rows())) {
    stopped_ = true;
    return false;
  }
  return true;
}

dv::Expected<void> InsertWriter::close() {
  if (error_) return dv::unexpected(*error_);
  // Dereferencing error_ relies on statement_ended storing the cause before it answers false.
  if (!finish()) return dv::unexpected(*error_);
  return {};
}

dv::Expected<TableRowsResult> dump_mysql_table_rows(const TableDumpContext& ctx, dv::db::JobConnection& conn,
                                                    const std::string& table, StatementOut& out,
                                                    std::uint64_t& bytes) {
  TableRowsResult result;
  const std::string where =
      " WHERE TABLE_SCHEMA = " + db::quote_literal_doubled(db::ServerFlavour::Mysql, ctx.database) +
      " AND TABLE_NAME = " + db::quote_literal_doubled(db::ServerFlavour::Mysql, table);
  before(table, TableReadPhase::key);
  auto key = conn.run_query("SELECT COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE" + where +
                            " AND CONSTRAINT_NAME = 'PRIMARY' ORDER BY ORDINAL_POSITION");
  // A failed catalogue query fails the table: read as "no key" or "no
  // columns" it would be recorded done with no rows.
  if (!key) return dv::unexpected(catalogue_failure(table, key.error()));
  // Kept in ORDINAL_POSITION order, because the ORDER BY built from them further down must follow
  // a composite key's own column order.
  std::vector<std::string> key_columns;
  for (const auto& row : key->rows)
    if (const std::string* name = cell_text(row, 0)) key_columns.push_back(*name);
  result.has_pk = !key_columns.empty();
  if (!result.has_pk)
    result.warnings.push_back(
        fmt::format("Tablo '{}' birincil anahtar içermiyor — tek seferde okunuyor, tutarlılık garantisi yok.", table));

  const std::string qualified = db::quote_identifier_by_family(db::ServerFlavour::Mysql, ctx.database) + "." +
                                db::quote_identifier_by_family(db::ServerFlavour::Mysql, table);
  // The total only feeds the progress records: the server's estimate, since
  // an exact COUNT(*) reads the whole table once more before the dump does.
  before(table, TableReadPhase::count);
  auto counted = conn.run_query("SELECT TABLE_ROWS FROM information_schema.TABLES" + where);
  if (!counted) return dv::unexpected(catalogue_failure(table, counted.error()));
  const std::uint64_t estimate = count_of(counted);
  before(table, TableReadPhase::columns);
  auto described = conn.run_query("SELECT COLUMN_NAME, DATA_TYPE, EXTRA, CHARACTER_SET_NAME FROM "
                                  "information_schema.COLUMNS" + where +
                                  " ORDER BY ORDINAL_POSITION");
  if (!described) return dv::unexpected(catalogue_failure(table, described.error()));
  const std::vector<MysqlColumn> columns = read_mysql_column_types(described->rows);
  // With no column to write, for example when all are generated, the table gets no LOCK or INSERT
  // lines and counts as done with zero rows.
  if (columns.empty()) return result;

  const std::string quoted = db::quote_identifier_by_family(db::ServerFlavour::Mysql, table);
  auto head = out.write_text("-- Tablo verisi: " + comment_name(table) + "\nLOCK TABLES " + quoted + " WRITE;\n");
  if (!head) return dv::unexpected(std::move(head).error());

  std::string prefix = "INSERT INTO " + quoted + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) prefix += ", ";
    prefix += db::quote_identifier_by_family(db::ServerFlavour::Mysql, columns[i].name);
  }
  prefix += ") VALUES\n";
  // The SELECT names the database, while the INSERT and LOCK lines carry the table name alone, so
  // the dump can be loaded into a database of another name.
  std::string sql = "SELECT " + client_dump_select_list(columns) + " FROM " + qualified;
  for (std::size_t i = 0; i < key_columns.size(); ++i)
    sql += (i ? ", " : " ORDER BY ") + db::quote_identifier_by_family(db::ServerFlavour::Mysql, key_columns[i]);

  LocalBackupProgress progress{ctx.job.id(), ctx.database, table, "", 0, estimate, 0, 0, 0,
                               ctx.db_done, ctx.db_total};
  // Rows at the last report. The shared count takes only the difference from it, so no row is
  // counted twice.
  std::uint64_t reported = 0;
  auto report = [&](std::uint64_t rows, std::uint64_t total) {
    // Goes before eta_secs below, so that the time left already includes these rows.
    if (ctx.rows) ctx.rows->read(estimate, reported, rows);
    reported = rows;
    progress.step = fmt::format("{}/{} satır", rows, total);
    progress.rows_done = rows;
    progress.rows_total = total;
    progress.bytes_done = bytes;
    progress.bytes_per_sec = client_dump_rate(bytes, ctx.start);
    progress.eta_secs = ctx.rows ? ctx.rows->eta_secs(ClientDumpRowCount::Clock::now()) : 0;
    report_progress(ctx.sink, progress);
  };
  InsertWriter writer(std::move(prefix), out, bytes, ctx.chunk_size, [&](std::uint64_t rows) {
    // The estimate can be too low; taking the larger value keeps the rows done from passing the
    // total.
    report(rows, std::max(estimate, rows));
    return !ctx.job.cancelled();
  });
  std::vector<std::string> charsets;
  for (const auto& c : columns) charsets.push_back(c.charset);
  writer.charsets(std::move(charsets));
  before(table, TableReadPhase::rows);
  auto streamed = conn.stream_rows(sql, writer);
  // Checked before the stream's own result, so a failed write is answered with its cause, whatever
  // stream_rows returns for a read that was broken off.
  if (writer.error()) return dv::unexpected(*writer.error());
  if (!streamed) return dv::unexpected(streamed.error().message());
  if (writer.stopped()) {
    auto w = out.write_text("UNLOCK TABLES;\n");
    if (!w) return dv::unexpected(std::move(w).error());
    return dv::unexpected(std::string(kClientDumpCancelled));
  }
  auto closed = writer.close();
  if (!closed) return dv::unexpected(std::move(closed).error());
  result.rows = writer.rows();
  // Comes before the last report, so its time left rests on the real count. If 50000 rows were
  // read against an estimate of 60000, the chunk callback has already reported all of them, but
  // with the total 60000; the differing total alone triggers one more report.
  if (ctx.rows) ctx.rows->ended(estimate, result.rows);
  // The last record is exact: the rows read are the table's total.
  if (result.rows != reported || progress.rows_total != result.rows) report(result.rows, result.rows);
  auto tail = out.write_text("UNLOCK TABLES;\n\n");
  if (!tail) return dv::unexpected(std::move(tail).error());
  return result;
}

}  // namespace dv::backup
