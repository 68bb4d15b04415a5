/*
 * Writes one database into a pack as numbered SQL members and appends to the job the steps that
 * replay them. write_mysql_dump makes a Dump for the call, and its run() takes the stages in
 * order: snapshot connections, header, table definitions, rows, views, routines, triggers, events,
 * footer. Rows stream from a SELECT through DataTaker, which turns them into INSERT text for the
 * pack or for a spool. Reader threads only fill spools; appending them, adding steps and reporting
 * progress stay on the thread that called run(). Step ids run on from one database to the next,
 * since the counter is the job's.
 */
#include "dbpack/pack_dump.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/text/ascii.h"
#include "core/runtime.h"
#include "db/manager/manager.h"
#include "db/manager/shared_snapshot.h"
#include "db/quoting/quoting.h"
#include "dbpack/definer.h"
#include "dbpack/insert_rows.h"
#include "dbpack/pack_members.h"

namespace dv::dbpack {

namespace {

using dv::db::CellValue;
using dv::db::DbResult;
using dv::db::JobConnection;
using dv::db::QueryResult;
using dv::db::ServerFlavour;

// The size at which DataTaker passes its text on. It is tested after a whole row, so the buffer
// can exceed it by that row's length.
constexpr std::size_t kFlushBytes = 1024 * 1024;
// Connections reading tables side by side: each keeps a server thread busy.
constexpr std::size_t kReaders = 4;

// Text and integers come out plain, and NULL gives the same empty string as an empty text. Other
// kinds are labelled: 1.5 gives Float(1.500000), and three raw bytes give Bytes(3), their count
// and not their content. This suits catalogue cells; table rows go through DataTaker instead.
std::string cell_text(const CellValue& c) {
  if (const auto* t = std::get_if<std::string>(&c)) return *t;
  if (std::holds_alternative<std::monostate>(c)) return {};
  if (const auto* n = std::get_if<std::int64_t>(&c)) return std::to_string(*n);
  if (const auto* b = std::get_if<bool>(&c)) return std::string("Bool(") + (*b ? "true" : "false") + ")";
  if (const auto* d = std::get_if<double>(&c)) return "Float(" + std::to_string(*d) + ")";
  return "Bytes(" + std::to_string(std::get<dv::db::Bytes>(c).size()) + ")";
}

// Takes ACTION_ORDER from the fifth cell, as an integer or as decimal text with an optional sign.
// A missing, malformed or out-of-range value gives 0, and run() writes no order line for a trigger
// unless its order is above 0.
std::int64_t action_order(const dv::db::Row& row) {
  if (row.size() < 5) return 0;
  if (const auto* n = std::get_if<std::int64_t>(&row[4])) return *n;
  if (const auto* t = std::get_if<std::string>(&row[4])) {
    std::string_view s = *t;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
      negative = s[0] == '-';
      s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return 0;
      // The bound is 1844674407370955160. Up to there v * 10 + 9 is at most 18446744073709551609,
      // which still fits, so the next step cannot wrap.
      if (v > (UINT64_MAX - 9) / 10) return 0;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    // The negative range reaches one further: 9223372036854775808 passes only with a minus sign.
    // Subtracting from 0 while still unsigned then gives the smallest int64 without a signed
    // overflow.
    if (negative ? v > 9223372036854775808ull : v > 9223372036854775807ull) return 0;
    return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  }
  return 0;
}

// run() puts names into a "--" comment, which ends with its line; a line break inside a name would
// let the rest be read as SQL. Each CR or LF becomes one space, so a CR LF pair leaves two.
std::string one_line(std::string s) {
  std::replace(s.begin(), s.end(), '\r', ' ');
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// The definition text of a SHOW CREATE row: its second cell.
const std::string* definition_of(const QueryResult& r) {
  // The result points into R and is good only while R lives. No row, a single cell or a second
  // cell that is not text all give null.
  if (r.rows.empty() || r.rows[0].size() < 2) return nullptr;
  return std::get_if<std::string>(&r.rows[0][1]);
}

struct Column {
  std::string name;
  bool generated = false;  // computed by the server: never inserted
  std::string charset;     // none for a column of no character set
};

using ColumnMap = std::map<std::string, std::vector<Column>>;

const std::vector<Column>& columns_of(const ColumnMap& columns, const std::string& table) {
  // The shared empty list is static because a reference to it is returned. The lookup uses find
  // and not operator[], so the map stays unchanged while several reader threads use it.
  static const std::vector<Column> kNone;
  const auto found = columns.find(table);
  return found == columns.end() ? kNone : found->second;
}

// A generated column's EXTRA says VIRTUAL, STORED or PERSISTENT; a default
// made by an expression (DEFAULT_GENERATED) takes values like any other.
bool is_computed(const std::string& extra) {
  // Upper-cased first so the match ignores ASCII case: "STORED GENERATED" is computed, while
  // "auto_increment" and "DEFAULT_GENERATED" contain none of the three words.
  const std::string upper = [&] {
    std::string u = extra;
    for (char& c : u) c = static_cast<char>(dv::text::ascii_upper(c));
    return u;
  }();
  return upper.find("VIRTUAL") != std::string::npos || upper.find("STORED") != std::string::npos ||
         upper.find("PERSISTENT") != std::string::npos;
}

// Views ordered so that each comes after the views its definition names,
// else in listing order (a cycle, impossible on a server, keeps that order).
std::vector<std::size_t> view_order(const std::vector<std::string>& names, const std::vector<std::string>& defs) {
  const std::size_t n = names.size();
  // needs[i] holds the views whose quoted name occurs in view i's text. The match is textual, so a
  // column sharing a view's name counts too; that can change the order but drops no view. A view
  // that could not be read has an empty text, so it needs nothing and does not hold back the views
  // that name it.
  std::vector<std::set<std::size_t>> needs(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j) continue;
      if (defs[i].find(dv::db::quote_identifier_by_family(ServerFlavour::Mysql, names[j])) != std::string::npos)
        needs[i].insert(j);
    }
  }
  std::vector<std::size_t> out;
  std::vector<bool> placed(n, false);
  // Each pass places one view and starts again from the front. With a, b, c where a names c: the
  // first pass places b, the second c, the third a, giving b, c, a.
  while (out.size() < n) {
    bool progressed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (placed[i]) continue;
      bool ready = true;
      for (std::size_t j : needs[i]) ready = ready && placed[j];
      if (!ready) continue;
      placed[i] = true;
      out.push_back(i);
      progressed = true;
      break;  // the earliest ready view first
    }
    // No view was ready, so the earliest one left is placed anyway. Every pass therefore adds one
    // index, and the loop ends after n passes.
    if (!progressed) {
      for (std::size_t i = 0; i < n; ++i)
        if (!placed[i]) {
          placed[i] = true;
          out.push_back(i);
          break;
        }
    }
  }
  return out;
}

// The work on a single database, used for one run(). It keeps references to the job and to the
// database name, so both must outlive it. run() sets family_, base_ and lease_ before the helpers
// that depend on them are called.
class Dump {
 public:
  Dump(DumpJob& job, const std::string& database) : j_(job), db_(database) {}

  dv::Expected<PackDatabaseEntry> run();

 private:
  // Quotes by family_, which run() sets from the server version before its first statement is
  // built.
  std::string q(std::string_view name) const { return dv::db::quote_identifier_by_family(family_, name); }
  std::string lit(std::string_view text) const { return dv::db::quote_literal_by_family(family_, text); }
  void progress(std::string_view step, const std::string& item, int current) {
    emit_dump_progress(j_.events, j_.job.id(), db_, step, item, current);
  }
  dv::Expected<void> cancel_point() const {
    if (j_.job.cancelled()) return dv::unexpected(std::string(kCancelledText));
    return {};
  }
  // Steps are replayed from this list, so they are added in the order of their members. The id is
  // raised before use: with the counter at 12, the next step is 13.
  void add_step(std::string title, std::string type, std::optional<std::string> file, bool optional,
                dv::json::Json args = nullptr) {
    RestoreStep s;
    s.id = ++j_.step_counter;
    s.title = std::move(title);
    s.database = db_;
    s.step_type = std::move(type);
    s.file = std::move(file);
    s.optional = optional;
    s.args = std::move(args);
    j_.steps.push_back(std::move(s));
  }
  std::string member(std::string_view file) const { return base_ + "/" + std::string(file); }
  std::string definition(std::string text) const {
    return j_.options.strip_definer ? strip_definer(text) : std::move(text);
  }
  // The same line goes to the job's warnings and into the pack's entry for this database, so the
  // gap is also recorded in the manifest.
  void warn_unreadable(const std::string& name, const std::string& why) {
    std::string line = "'" + name + "' tanımı okunamadı: " + why;
    j_.warn(line);
    entry_.warnings.push_back(std::move(line));
  }
  // Runs on lease_, which is null until open_snapshot() has succeeded. The reader threads use
  // their own connections instead.
  DbResult<QueryResult> query(const std::string& sql) { return lease_->run_query(sql); }

  dv::Expected<void> open_snapshot();
  dv::Expected<ColumnMap> read_columns();
  template <class Out>
  dv::Expected<void> read_table(JobConnection& conn, const std::string& table,
                                const std::vector<Column>& columns, Out& out, const std::atomic<bool>* halt);
  dv::Expected<void> write_table_data(const std::string& table, const std::vector<Column>& columns,
                                      const std::string& name);
  dv::Expected<void> serial_data(const std::vector<std::string>& tables, const ColumnMap& columns);
  dv::Expected<void> parallel_data(const std::vector<std::string>& tables, const ColumnMap& columns);

  DumpJob& j_;
  const std::string& db_;
  ServerFlavour family_ = ServerFlavour::Mysql;
  std::string base_;
  std::unique_ptr<JobConnection> lease_;
  std::vector<std::unique_ptr<JobConnection>> readers_;  // none: the tables go serially on lease_
  // Filled stage by stage and moved out at the end of run(), so a Dump cannot be run twice.
  PackDatabaseEntry entry_;
};

dv::Expected<void> Dump::open_snapshot() {
  // TIMESTAMP values are read in UTC, the zone the header loads them in; a
  // slow pack writer must not make the server give up on the reader.
  dv::db::SnapshotRequest request{std::nullopt, db_, kReaders,
                                  {"SET SESSION time_zone = '+00:00'", "SET SESSION net_write_timeout = 3600",
                                   "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"}};
  // A consistent snapshot holds across statements only under REPEATABLE READ, which is why the
  // session settings ask for it. Without it each SELECT would see the data as of its own start,
  // and tables could disagree with each other.
  auto readers = dv::db::open_snapshot_readers(j_.manager, j_.handle, request);
  if (!readers) return dv::unexpected(std::move(readers).error());
  lease_ = std::move(readers->main);
  readers_ = std::move(readers->workers);
  // The dump goes on without parallel readers; the reason is kept as a warning for the job and in
  // the entry.
  if (readers->serial_because) {
    std::string line = std::string(dv::db::kSerialSnapshotText) + *readers->serial_because;
    j_.warn(line);
    entry_.warnings.push_back(std::move(line));
  }
  return {};
}

// One query covers the whole database, so no table needs a catalogue query of its own.
// ORDINAL_POSITION gives each list the table's column order, which read_table keeps in both its
// SELECT and its INSERT.
dv::Expected<ColumnMap> Dump::read_columns() {
  auto r = query("SELECT TABLE_NAME, COLUMN_NAME, EXTRA, CHARACTER_SET_NAME FROM information_schema.COLUMNS WHERE "
                 "TABLE_SCHEMA = " +
                 lit(db_) + " ORDER BY TABLE_NAME, ORDINAL_POSITION");
  if (!r) return dv::unexpected(r.error().message());
  ColumnMap out;
  for (const auto& row : r->rows) {
    if (row.size() < 4) continue;
    // A column without a character set has NULL here, which cell_text turns into the empty charset
    // that Column expects.
    out[cell_text(row[0])].push_back({cell_text(row[1]), is_computed(cell_text(row[2])), cell_text(row[3])});
  }
  return out;
}

// Rows go from the client's buffers into statements and on into the member
// (OUT: the pack or a spool) as they arrive; memory holds one flush. A read
// value by value keeps every integer as stored (a TINYINT(1) holding 5
// stays 5). A cancel, or HALT set, stops it between statements.
template <class Out>
class DataTaker final : public InsertStatements {
 public:
  DataTaker(std::string_view quoted_table, std::string_view quoted_columns, Out& out,
            const dv::jobs::JobRegistration& job, const std::atomic<bool>* halt)
      : InsertStatements(quoted_table, quoted_columns), out_(out), job_(job), halt_(halt) {}
  // Returning false ends the stream, with the reason left in error_. The order matters: the row is
  // completed first, then a full buffer is passed on, then a cancel is looked for, and that only
  // while no statement is open.
  bool end_row() override {
    InsertStatements::end_row();
    if (buffer().size() >= kFlushBytes && !flush()) return false;
    if (rows_in_statement() == 0 && (job_.cancelled() || (halt_ && *halt_))) {
      error_ = std::string(kCancelledText);
      return false;
    }
    return true;
  }
  // The buffer is emptied whether or not the write worked; after a failure the caller stops and
  // nothing is retried.
  bool flush() {
    auto w = out_.write(buffer());
    buffer().clear();
    if (!w) error_ = std::move(w).error();
    return w.has_value();
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  Out& out_;
  const dv::jobs::JobRegistration& job_;
  const std::atomic<bool>* halt_;
  std::optional<std::string> error_;
};

// Streams one table as INSERT statements into OUT, which is the writer itself or a reader's spool.
// For columns id, total (generated) and name it selects only id and name. The charsets list skips
// the same columns, so its entries stay matched to the selected ones by position.
template <class Out>
dv::Expected<void> Dump::read_table(JobConnection& conn, const std::string& table,
                                    const std::vector<Column>& columns, Out& out, const std::atomic<bool>* halt) {
  std::string list;
  std::vector<std::string> charsets;
  for (const auto& c : columns) {
    if (c.generated) continue;
    if (!list.empty()) list += ", ";
    list += q(c.name);
    charsets.push_back(c.charset);
  }
  // With no column to insert, no SELECT is sent and the member stays empty.
  if (list.empty()) return {};
  DataTaker<Out> taker(q(table), list, out, j_.job, halt);
  taker.charsets(std::move(charsets));
  auto read = conn.stream_rows("SELECT " + list + " FROM " + q(db_) + "." + q(table), taker);
  // The taker's text is looked at before the connection's. When the taker itself stopped the
  // stream, that text names the cause, a cancel or a failed write, whatever stream_rows answers.
  if (taker.error()) return dv::unexpected(*taker.error());
  if (!read) return dv::unexpected(read.error().message());
  // Only a complete read gets here. The last statement is closed, and the text still below
  // kFlushBytes is handed on.
  taker.finish();
  if (!taker.flush()) return dv::unexpected(*taker.error());
  return {};
}

// Opens the member before the first row and leaves none open: a failed read goes to cut_member, a
// good one to end_member. The writer is thus ready for its next call either way.
dv::Expected<void> Dump::write_table_data(const std::string& table, const std::vector<Column>& columns,
                                          const std::string& name) {
  auto begun = j_.writer.begin_member(name);
  if (!begun) return begun;
  if (auto read = read_table(*lease_, table, columns, j_.writer, nullptr); !read) {
    j_.writer.cut_member();
    return read;
  }
  return j_.writer.end_member();
}

// Reads the tables one after another on lease_, straight into the pack. A table's step is added
// only after its member has ended, so no step names a member that was cut short.
dv::Expected<void> Dump::serial_data(const std::vector<std::string>& tables, const ColumnMap& columns) {
  SlugNames table_slugs;
  for (const auto& t : tables) {
    if (auto c = cancel_point(); !c) return c;
    progress("Veri aktarılıyor", t, 3);
    const std::string name = member("03_data/" + table_slugs.slug_for(t) + ".sql");
    auto d = write_table_data(t, columns_of(columns, t), name);
    if (!d) return d;
    add_step(data_step_title(db_, t), "exec_sql", name, false);
  }
  return {};
}

// The readers take the tables in order, each table deflated into a spool
// of its own; the spools go into the pack in table order as they come, so
// the pack is byte for byte the serial one.
dv::Expected<void> Dump::parallel_data(const std::vector<std::string>& tables, const ColumnMap& columns) {
  SlugNames table_slugs;
  std::vector<std::string> names;
  // All names are made here, on one thread and in table order, as serial_data does. The slugs
  // therefore match the serial ones however the readers are timed, and the readers only read this
  // list.
  for (const auto& t : tables) names.push_back(member("03_data/" + table_slugs.slug_for(t) + ".sql"));
  const std::size_t n = tables.size();
  std::mutex mutex;
  std::condition_variable ready;
  // One slot for each table, guarded by mutex. The vector keeps its size, and a slot is filled
  // once by the reader that took its index.
  std::vector<std::optional<dv::Expected<PackSpool>>> done(n);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> halt{false};
  // Runs on a reader thread. The spool is ended before it is handed over, so the appending thread
  // gets a finished member; on failure the spool is dropped here and only the text goes back.
  auto read_one = [&](JobConnection& conn, std::size_t i) -> dv::Expected<PackSpool> {
    auto spool = j_.writer.spool(names[i]);
    if (!spool) return spool;
    if (auto r = read_table(conn, tables[i], columns_of(columns, tables[i]), *spool, &halt); !r)
      return dv::unexpected(std::move(r).error());
    if (auto e = spool->end(); !e) return dv::unexpected(std::move(e).error());
    return spool;
  };
  std::vector<std::jthread> threads;
  // Whatever way this ends, the readers stop at their next statement and
  // are joined before the spools go.
  struct Halt {
    std::atomic<bool>& flag;
    std::vector<std::jthread>& threads;
    // Declared last, so it is destroyed first, while the slots, the mutex and the flag the readers
    // use still exist. Setting the flag before clearing matters: clearing joins each thread, and
    // without the flag that would wait for all the remaining tables.
    ~Halt() {
      flag = true;
      threads.clear();
    }
  } stop_readers{halt, threads};
  for (auto& reader : readers_)
    threads.emplace_back([&, conn = reader.get()] {
      while (!halt) {
        // The atomic increment gives each index to one reader. With three tables and two readers,
        // 0 and 1 go out first, whoever finishes first takes 2, and the later values 3 and 4 end
        // the threads.
        const std::size_t i = next++;
        if (i >= n) return;
        // An exception leaving a thread's function would terminate the process. It is caught here
        // and stored as the slot's result, so the waiting thread is still woken.
        auto r = dv::run_catching([&] { return read_one(*conn, i); });
        std::lock_guard lock(mutex);
        done[i].emplace(std::move(r));
        ready.notify_all();
      }
    });
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = cancel_point(); !c) return c;
    progress("Veri aktarılıyor", tables[i], 3);
    std::optional<dv::Expected<PackSpool>> got;
    {
      std::unique_lock lock(mutex);
      // This wait ends on a cancel too: the reader sees it in DataTaker and stores its text in the
      // slot. A failed table also fills its slot, and its reader goes on to the next index.
      ready.wait(lock, [&] { return done[i].has_value(); });
      got = std::move(done[i]);
    }
    if (!*got) return dv::unexpected(std::move(*got).error());
    // Done outside the lock, so readers can deliver other tables while this spool is copied into
    // the pack.
    if (auto a = j_.writer.append(std::move(**got)); !a) return a;
    add_step(data_step_title(db_, tables[i]), "exec_sql", names[i], false);
  }
  return {};
}

// Stages run in the order a restore needs them. A table whose definition or rows cannot be read
// ends the dump, while an unreadable view, routine, trigger or event is left out with a warning.
// Steps for those four kinds are marked optional.
dv::Expected<PackDatabaseEntry> Dump::run() {
  family_ = dv::db::detect_server_flavour(dv::db::EngineKind::Mysql, j_.handle.server_version).first;
  entry_.name = db_;
  entry_.slug = j_.database_slugs.slug_for(db_);
  base_ = "databases/" + entry_.slug;
  if (auto c = cancel_point(); !c) return dv::unexpected(std::move(c).error());
  progress("Başlatılıyor", db_, 0);

  if (auto s = open_snapshot(); !s) return dv::unexpected(std::move(s).error());
  // These defaults stand when the schema query fails or a cell is not text. An answer without rows
  // is different and ends the dump.
  std::string charset = "utf8mb4";
  std::string collation = "utf8mb4_turkish_ci";
  auto schema = query("SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
                      "WHERE SCHEMA_NAME = " +
                      dv::db::quote_literal_doubled(family_, db_));
  // A database the server does not have is not packed as an empty one.
  if (schema && schema->rows.empty()) return dv::unexpected("'" + db_ + "' veritabanı sunucuda bulunamadı");
  if (schema) {
    const auto& row = schema->rows[0];
    if (row.size() > 0)
      if (const auto* t = std::get_if<std::string>(&row[0])) charset = *t;
    if (row.size() > 1)
      if (const auto* t = std::get_if<std::string>(&row[1])) collation = *t;
  }
  entry_.charset = charset;
  entry_.collation = collation;

  auto w = j_.writer.write_member(member("00_header.sql"), kDumpHeader);
  if (!w) return dv::unexpected(std::move(w).error());
  w = j_.writer.write_member(member("01_create_database.sql"),
                             "CREATE DATABASE IF NOT EXISTS " + q(db_) + " /*!40100 DEFAULT CHARACTER SET " + charset +
                                 " COLLATE " + collation + " */;\nUSE " + q(db_) + ";");
  if (!w) return dv::unexpected(std::move(w).error());
  dv::json::Json args = dv::json::Json::object();
  args["charset"] = charset;
  args["collation"] = collation;
  add_step("Veritabanı oluştur: " + db_, "create_database", member("01_create_database.sql"), false, std::move(args));
  progress("Tablo şemaları çıkarılıyor", db_, 1);

  auto listing = j_.manager.list_tables(j_.handle, db_);
  if (!listing) return dv::unexpected(listing.error().message());
  std::vector<std::string> tables, views;
  // Any kind other than "view", in whatever case, is treated as a table.
  for (const auto& e : *listing) (dv::text::ascii_iequals(e.kind, "view") ? views : tables).push_back(e.name);
  entry_.tables = static_cast<std::uint32_t>(tables.size());
  entry_.views = static_cast<std::uint32_t>(views.size());
  auto columns = read_columns();
  if (!columns) return dv::unexpected(std::move(columns).error());

  std::string text;
  for (const auto& t : tables) {
    if (auto c = cancel_point(); !c) return dv::unexpected(std::move(c).error());
    auto r = query("SHOW CREATE TABLE " + q(db_) + "." + q(t));
    if (!r) return dv::unexpected(r.error().message());
    const std::string* def = definition_of(*r);
    if (!def) return dv::unexpected("'" + t + "' tanımı okunamadı: SHOW CREATE TABLE satır döndürmedi");
    text += "DROP TABLE IF EXISTS " + q(t) + ";\n" + definition(*def) + ";\n" + std::string(kStatementSeparator);
  }
  w = j_.writer.write_member(member("02_tables.sql"), text);
  if (!w) return dv::unexpected(std::move(w).error());
  add_step("Tabloları oluştur: " + db_, "exec_sql", member("02_tables.sql"), false);
  progress("Tablo verileri dökülüyor", db_, 2);

  // Parallel reading pays only with two readers and two tables or more. A single table with four
  // readers still goes serially on lease_.
  auto data = readers_.size() >= 2 && tables.size() >= 2 ? parallel_data(tables, *columns) : serial_data(tables, *columns);
  if (!data) return dv::unexpected(std::move(data).error());
  // parallel_data has joined its threads by now, so these connections are idle. The transactions
  // only read, so a COMMIT that fails loses nothing; ending them releases the metadata locks held
  // on the tables.
  for (auto& r : readers_) (void)r->execute("COMMIT");
  readers_.clear();
  // The snapshot has served the data; definitions need none.
  (void)lease_->execute("COMMIT");

  progress("Görünümler çıkarılıyor", db_, 5);
  std::vector<std::string> view_defs(views.size());
  std::vector<bool> view_read(views.size(), false);
  for (std::size_t i = 0; i < views.size(); ++i) {
    auto r = query("SHOW CREATE VIEW " + q(db_) + "." + q(views[i]));
    const std::string* def = r ? definition_of(*r) : nullptr;
    if (!def) {
      warn_unreadable(views[i], r ? "SHOW CREATE VIEW satır döndürmedi" : r.error().message());
      continue;
    }
    view_defs[i] = definition(*def);
    view_read[i] = true;
  }
  text.clear();
  // The order covers all the views, including unread ones, so indexes match view_defs and
  // view_read; the unread are skipped only here.
  for (std::size_t i : view_order(views, view_defs)) {
    if (!view_read[i]) continue;
    text += "DROP VIEW IF EXISTS " + q(views[i]) + ";\n" + view_defs[i] + ";\n" + std::string(kStatementSeparator);
  }
  w = j_.writer.write_member(member("04_views.sql"), text);
  if (!w) return dv::unexpected(std::move(w).error());
  if (!views.empty()) add_step("Görünümleri oluştur: " + db_, "exec_sql", member("04_views.sql"), true);

  progress("Yordam ve fonksiyonlar çıkarılıyor", db_, 7);
  auto routines = j_.manager.list_routines(j_.handle, db_);
  if (!routines) return dv::unexpected(routines.error().message());
  text.clear();
  // The listing mixes kinds, so events are counted along the way and written later. Routines and
  // events count what was listed, even if a definition then cannot be read, while triggers count
  // what was written.
  for (const auto& r : *routines) {
    const std::string kind = dv::text::ascii_lower(r.kind);
    if (kind == "event") ++entry_.events;
    if (kind != "function" && kind != "procedure") continue;
    ++entry_.routines;
    auto def = j_.manager.get_routine_def(j_.handle, db_, r.kind, r.name);
    if (!def) {
      warn_unreadable(r.name, def.error().message());
      continue;
    }
    text += (kind == "procedure" ? "DROP PROCEDURE IF EXISTS " : "DROP FUNCTION IF EXISTS ") + q(r.name) + ";\n" +
            definition(def->definition) + ";\n" + std::string(kStatementSeparator);
  }
  w = j_.writer.write_member(member("05_routines.sql"), text);
  if (!w) return dv::unexpected(std::move(w).error());
  if (entry_.routines > 0)
    add_step("Yordam ve Fonksiyonları oluştur: " + db_, "exec_sql", member("05_routines.sql"), true);

  std::vector<PackTriggerEntry> triggers;
  if (auto r = query("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER FROM "
                     "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " +
                     dv::db::quote_literal_doubled(family_, db_) +
                     " ORDER BY EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER, TRIGGER_NAME")) {
    for (const auto& row : r->rows) {
      if (row.empty()) continue;
      PackTriggerEntry t;
      t.name = cell_text(row[0]);
      if (t.name.empty()) continue;
      if (row.size() > 1) t.table = cell_text(row[1]);
      if (row.size() > 2) t.timing = cell_text(row[2]);
      if (row.size() > 3) t.event = cell_text(row[3]);
      t.action_order = action_order(row);
      triggers.push_back(std::move(t));
    }
  }
  // Reached when the query failed or gave no rows. The listing supplies only names, so the order
  // stays 0 and no order line is written.
  if (triggers.empty()) {
    for (const auto& r : *routines)
      if (dv::text::ascii_iequals(r.kind, "trigger")) triggers.push_back({r.name, "", "", "", 0});
  }
  text.clear();
  // Triggers of one table, timing and event fire in the order they were created, so writing them
  // by ACTION_ORDER lets a replay restore that order. An order line reads, for example, "--
  // Trigger order: orders BEFORE INSERT #2".
  for (auto& t : triggers) {
    auto def = j_.manager.get_routine_def(j_.handle, db_, "trigger", t.name);
    if (!def) {
      warn_unreadable(t.name, def.error().message());
      continue;
    }
    if (t.action_order > 0)
      text += "-- Trigger order: " + one_line(t.table) + " " + one_line(t.timing) + " " + one_line(t.event) + " #" +
              std::to_string(t.action_order) + "\n";
    text += "DROP TRIGGER IF EXISTS " + q(t.name) + ";\n" + definition(def->definition) + ";\n" +
            std::string(kStatementSeparator);
    entry_.trigger_order.push_back(t);
  }
  entry_.triggers = static_cast<std::uint32_t>(entry_.trigger_order.size());
  w = j_.writer.write_member(member("06_triggers.sql"), text);
  if (!w) return dv::unexpected(std::move(w).error());
  if (entry_.triggers > 0) add_step("Tetikleyicileri oluştur: " + db_, "exec_sql", member("06_triggers.sql"), true);

  text.clear();
  for (const auto& r : *routines) {
    if (!dv::text::ascii_iequals(r.kind, "event")) continue;
    auto def = j_.manager.get_routine_def(j_.handle, db_, "event", r.name);
    if (!def) {
      warn_unreadable(r.name, def.error().message());
      continue;
    }
    text += "DROP EVENT IF EXISTS " + q(r.name) + ";\n" + definition(def->definition) + ";\n" +
            std::string(kStatementSeparator);
  }
  w = j_.writer.write_member(member("07_events.sql"), text);
  if (!w) return dv::unexpected(std::move(w).error());
  if (entry_.events > 0) add_step("Olayları oluştur: " + db_, "exec_sql", member("07_events.sql"), true);

  // The footer comes after every object, because the relaxed session settings of the header must
  // hold until the last one is created.
  w = j_.writer.write_member(member("99_footer.sql"), kDumpFooter);
  if (!w) return dv::unexpected(std::move(w).error());
  add_step("Oturum ayarlarını sıfırla: " + db_, "exec_sql", member("99_footer.sql"), false);
  add_step("Yedeği doğrula: " + db_, "verify", std::nullopt, false);
  progress("Tamamlandı", db_, 10);
  // entry_ is a member, which a plain return would copy.
  return std::move(entry_);
}

}  // namespace

// The scale is fixed at ten. run() reports 0, 1, 2, then 3 once for each table, and 5, 7 and 10.
void emit_dump_progress(dv::EventSink& events, const std::string& job_id, const std::string& database,
                        std::string_view step, const std::string& item, int current) {
  dv::json::Json p = dv::json::Json::object();
  p["jobId"] = job_id;
  p["database"] = database;
  p["step"] = std::string(step);
  p["item"] = item;
  p["current"] = current;
  p["total"] = 10;
  p["bytesDone"] = 0;
  events.emit("job-progress", p);
}

// Remembers the list's length and the counter so that a failure can restore both. With 8 steps
// before and 3 added by the failed dump, both return to 8, and the next database starts at id 9
// without a gap.
dv::Expected<PackDatabaseEntry> write_mysql_dump(DumpJob& job, const std::string& database) {
  const std::size_t steps_before = job.steps.size();
  const std::uint32_t counter_before = job.step_counter;
  auto r = Dump(job, database).run();
  if (!r) {
    job.steps.resize(steps_before);
    job.step_counter = counter_before;
  }
  return r;
}

}  // namespace dv::dbpack
