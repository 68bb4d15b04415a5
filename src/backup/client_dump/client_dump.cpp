// The client dump: one database at a time (run_client_dump), each as a
// ClientDump::run() through these states.
//
//   locked      the resume paths are known and ClientDumpLock taken (run).
//   snapshot    the main connection, and 2..8 workers where tables go in
//               parallel, hold one consistent snapshot each, the workers'
//               started under one brief global lock (start_snapshots); a
//               lock refused leaves the main connection alone, serial.
//   listed      tables, views, sequences and routines read (read_lists).
//   fresh       no usable resume state: the part file starts anew with the
//               header and every table's definition (write_definitions).
//   resuming    the resume state matched the server and the part file's
//               digest, the part is cut back to it (load_state), its done
//               tables are reported skipped and the part reopened (reopen).
//   data        each table not yet done: its rows (dump_mysql_table_rows,
//               or dump_tables_parallel), then record_table and
//               save_checkpoint, which closes the part so it can be resumed,
//               and reopen.
//   objects     views in dependency order, routines, triggers, events and
//               sequences (write_views .. write_sequences); one that cannot
//               be read is a warning, not a failure.
//   published   footer written, snapshots committed, the part renamed to
//               its file and the resume state removed; the manifest recorded.
//
// A cancel between tables ends in cancel_stop(): the snapshot rolled back,
// part and resume state removed, "İptal edildi.". Any other failure, a
// cancel inside a table's rows among them, leaves the part and the last
// checkpoint for the next run to resume, and says so; a part with no
// checkpoint could not be resumed and is removed. The lock file goes with
// the run either way.
#include "backup/client_dump/client_dump.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>
#include <unistd.h>

#include "backup/backup_paths.h"
#include "backup/client_dump/dump_state.h"
#include "backup/local_time.h"
#include "backup/manifest.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "db/manager/manager.h"
#include "db/manager/shared_snapshot.h"
#include "db/quoting/quoting.h"
#include "platform/folders/atomic_write.h"
#include "platform/folders/user_folders.h"

namespace dv::backup {

namespace {

namespace fs = std::filesystem;
using Fail = dv::Unexpected<std::string>;

// Lets the script load tables in any order, since foreign keys are not checked meanwhile, and
// keeps a 0 in an auto-increment column as 0. The UTC time zone matches the one the snapshot
// connections read temporal values in; the old zone is saved for the footer.
constexpr std::string_view kHeader =
    "/*!40101 SET NAMES utf8mb4 */;\n/*!40014 SET FOREIGN_KEY_CHECKS=0 */;\n/*!40014 SET UNIQUE_CHECKS=0 */;\n"
    "/*!40101 SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\n"
    "/*!40103 SET TIME_ZONE='+00:00' */;\n\n";
constexpr std::string_view kFooter =
    "/*!40014 SET FOREIGN_KEY_CHECKS=1 */;\n/*!40014 SET UNIQUE_CHECKS=1 */;\n"
    "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n";

// Null for a missing cell or one that is not text. The pointer looks into the row, so it is valid
// only as long as the row is.
const std::string* text_cell(const dv::db::Row& row, std::size_t i) {
  return i < row.size() ? std::get_if<std::string>(&row[i]) : nullptr;
}

// A trigger row's cell as text: texts, integers, nothing for the rest.
std::string cell_words(const dv::db::Row& row, std::size_t i) {
  if (i >= row.size()) return {};
  if (const auto* t = std::get_if<std::string>(&row[i])) return *t;
  if (const auto* n = std::get_if<std::int64_t>(&row[i])) return std::to_string(*n);
  return {};
}

// Accepts an integer or text that is a number to its last character: "12" gives 12, but "12x"
// gives 0 because only two of three characters were used. Empty or out-of-range text makes stoll
// throw and also ends as 0.
std::int64_t cell_order(const dv::db::Row& row, std::size_t i) {
  if (i >= row.size()) return 0;
  if (const auto* n = std::get_if<std::int64_t>(&row[i])) return *n;
  if (const auto* t = std::get_if<std::string>(&row[i])) {
    try {
      std::size_t used = 0;
      const long long v = std::stoll(*t, &used);
      return used == t->size() ? v : 0;
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

// The second cell of the first row of a SHOW CREATE, as text.
std::optional<std::string> shown_definition(const dv::db::QueryResult& r) {
  // An empty result is reported as no definition; each caller decides whether that is fatal. For a
  // table it is, while a view or sequence is skipped.
  if (r.rows.empty()) return std::nullopt;
  const std::string* t = text_cell(r.rows.front(), 1);
  if (!t) return std::nullopt;
  return *t;
}

// The result is ignored on purpose of the callers' needs: a file that is already gone is as good
// as removed.
void remove_file(const std::string& path) { ::unlink(path.c_str()); }

struct Trigger {
  std::string name, table, timing, event;
  std::int64_t order = 0;
};

// The steps of one database's dump. It borrows the ClientDumpState and keeps only the lists the
// later object steps share.
class ClientDump {
 public:
  ClientDump(ClientDumpState& d) : d_(d) {}

  dv::Expected<LocalBackupManifest> run(const LocalTime& started_at) {
    const std::string& db = d_.database;
    const std::string ext = script_extension(d_.options.compression);
    auto file = expand_backup_path_template(d_.options.target_dir, db, d_.options.path_template, ext, started_at);
    if (!file) return Fail{std::move(file).error()};
    // Derived from the folder, database and extension but not from the start time, so a later run
    // looks at the same part file.
    auto paths = client_dump_resume_paths(d_.options.target_dir, db, ext);
    if (!paths) return Fail{std::move(paths).error()};
    d_.paths = std::move(*paths);
    // Held until run returns, so the clean-up in leave_part still happens under the lock. Nothing
    // is read from the server or written to the part before it is taken.
    auto lock = ClientDumpLock::take(d_.paths, db);
    if (!lock) return Fail{std::move(lock).error()};
    auto m = run_locked(started_at, *file);
    // After cancel_stop the part is already gone, so this finds nothing and stays silent.
    if (!m) leave_part();
    return m;
  }

 private:
  // What a run that did not finish leaves of its own: the part with its
  // checkpoint, told to the page, or nothing.
  void leave_part() {
    // Drops the open writer first, so the part is closed before it is removed or offered for
    // resuming.
    d_.out.reset();
    std::error_code ec;
    if (!fs::exists(d_.paths.part, ec)) return;
    if (!fs::exists(d_.paths.progress, ec)) {
      remove_file(d_.paths.part);
      return;
    }
    LocalBackupProgress kept{d_.job.id(), d_.database, "", std::string(kClientDumpPartKept) + d_.paths.part, 0, 0,
                             d_.state.bytes_done, 0, 0, d_.index, d_.total};
    report_progress(d_.sink, kept);
  }

  dv::Expected<LocalBackupManifest> run_locked(const LocalTime& started_at, const std::string& file) {
    const std::string& db = d_.database;
    // Comes first so that the reads made on the main connection below belong to its snapshot.
    if (auto s = start_snapshots(); !s) return Fail{std::move(s).error()};

    auto listed = read_lists();
    if (!listed) return Fail{std::move(listed).error()};
    // Needs the table list read just above, because a resume is accepted only for the same tables.
    const bool resuming = load_state();
    LocalBackupProgress start{d_.job.id(), db, "", resuming ? std::string(kClientDumpResuming) : "Başlatılıyor", 0, 0,
                              resuming ? d_.state.bytes_done : 0, 0, 0, d_.index, d_.total};
    report_progress(d_.sink, start);
    if (resuming) {
      for (const auto& t : d_.base_tables) {
        if (!d_.completed(t)) continue;
        LocalBackupProgress skipped = start;
        skipped.table = t;
        skipped.step = std::string(kClientDumpSkippedTable);
        report_progress(d_.sink, skipped);
      }
    }
    if (resuming) {
      if (auto r = d_.reopen(); !r) return Fail{std::move(r).error()};
    } else {
      // Creating empties a leftover part that could not be resumed. The digest is the new one
      // load_state prepared, so it covers the file from its first byte.
      auto w = BackupWriter::create(d_.paths.part, d_.options.compression, d_.digest.get());
      if (!w) return Fail{std::move(w).error()};
      d_.out = std::make_unique<PipelinedOut>(std::move(*w));
      // Written straight to the output, so the header, like the footer, is not counted in
      // bytes_done.
      if (auto r = d_.out->write_text(kHeader); !r) return Fail{std::move(r).error()};
      if (auto r = write_definitions(); !r) return Fail{std::move(r).error()};
    }

    // Only the tables still to be dumped count towards the expected rows; those finished by an
    // earlier run are left out.
    std::vector<std::string> pending;
    for (const auto& t : d_.base_tables)
      if (!d_.completed(t)) pending.push_back(t);
    expect_mysql_rows(*d_.main, db, pending, d_.rows);
    d_.rows.begin(ClientDumpRowCount::Clock::now());

    // Takes at least two workers and two tables; with fewer, nothing could run side by side.
    const bool parallel = d_.workers.size() >= 2 && d_.base_tables.size() >= 2;
    auto data = parallel ? dump_tables_parallel(d_) : serial_data();
    if (!data) return Fail{std::move(data).error()};

    // Runs the steps in this order and stops at the first failure. Views follow the tables they
    // read from, and triggers come after the rows, so loading the script does not fire them on the
    // restored data.
    for (auto step : {&ClientDump::write_views, &ClientDump::write_routines, &ClientDump::write_triggers,
         &ClientDump::write_events, &ClientDump::write_sequences}) {
      if (auto r = (this->*step)(); !r) return Fail{std::move(r).error()};
    }
    if (auto r = d_.out->write_text(kFooter); !r) return Fail{std::move(r).error()};
    (void)d_.main->execute("COMMIT");
    // The reading is over, so the results of the commits do not matter to the backup and are
    // dropped.
    for (auto& w : d_.workers) (void)w->execute("COMMIT");
    d_.workers.clear();
    d_.main.reset();

    // Must precede the digest below: finishing still writes the encoder's last bytes and trailer,
    // which belong to the hash.
    auto size = d_.out->finish();
    d_.out.reset();
    if (!size) return Fail{std::move(size).error()};
    const std::string digest = d_.digest->hex();
    // If this fails, the part and its last checkpoint both remain. The next run cuts the footer
    // and the objects off again, back to the checkpoint.
    if (auto published = publish_backup_file(d_.paths.part, file); !published)
      return Fail{"Dosya tamamlanamadı (rename): " + published.error()};
    // Only after the rename, so a failure before it can still be resumed.
    remove_file(d_.paths.progress);

    LocalBackupManifest m;
    m.strategy = StrategyKind::M1ClientDump;
    m.database = db;
    m.server_engine = m.server_version = d_.handle.server_version.value_or("");
    m.started_at = rfc3339(started_at);
    m.finished_at = rfc3339(local_time_now());
    // Counted from the start of this run, so the time an interrupted earlier run spent is not
    // included.
    m.duration_secs = client_dump_seconds_since(d_.start);
    m.file_path = dv::text::to_valid_utf8(file);
    m.file_size_bytes = *size;
    m.sha256 = digest;
    m.compression = d_.options.compression;
    // Includes tables written by an earlier run, since load_state restored their entries.
    for (const BackupTableEntry& e : d_.state.table_entries) m.tables.push_back(e);
    m.triggers = std::move(triggers_written_);
    m.warnings = std::move(d_.warnings);
    return m;
  }

  // Adds the uncompressed length to the running total before handing the text on, so these script
  // texts are counted; the header and footer bypass it.
  dv::Expected<void> write(std::string text) {
    d_.state.bytes_done += text.size();
    return d_.out->write(text);
  }
  // For an object that cannot be read: the dump goes on without it and the manifest says so.
  void warn(const std::string& name, const dv::db::DbError& e) {
    d_.warnings.push_back("`" + name + "` okunamadı: " + e.message());
  }

  // The main connection, and 2..8 workers where tables go in parallel,
  // each in UTC for temporal text and in its consistent read. Without the
  // global lock the tables go one after the other in the main one's read.
  dv::Expected<void> start_snapshots() {
    // Asks for no more than eight workers: a setting of 20 becomes 8, and 3 stays 3.
    dv::db::SnapshotRequest request{d_.database, d_.database, std::min<std::uint32_t>(d_.options.parallel_tables, 8),
                                    {"SET time_zone = '+00:00'"}};
    auto readers = dv::db::open_snapshot_readers(d_.manager, d_.handle, request);
    if (!readers) return Fail{std::move(readers).error()};
    d_.main = std::move(readers->main);
    d_.workers = std::move(readers->workers);
    // Falling back to one connection is not an error; the reason becomes a warning in the
    // manifest.
    if (readers->serial_because)
      d_.warnings.push_back(std::string(kClientDumpSerialFallback) + *readers->serial_because);
    return {};
  }

  dv::Expected<void> read_lists() {
    const std::string& db = d_.database;
    // Read before the tables, because the loop below needs these names to tell sequences from
    // tables.
    auto seq =
        d_.main->run_query("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
                           db::quote_literal_doubled(db::ServerFlavour::Mysql, db) + " AND TABLE_TYPE = 'SEQUENCE'");
    if (!seq) return Fail{"Sekans listesi okunamadı: " + seq.error().message()};
    for (const auto& row : seq->rows)
      if (const std::string* n = text_cell(row, 0)) sequences_.push_back(*n);
    auto tables = d_.manager.list_tables(d_.handle, db);
    if (!tables) return Fail{"Tablo listesi okunamadı: " + tables.error().message()};
    for (const auto& e : *tables) {
      // Lowered so the comparison does not depend on how the kind is capitalised.
      const std::string kind = dv::text::ascii_lower(e.kind);
      if (kind == "view") {
        views_.push_back(e.name);
      } else if ((kind == "base table" || kind == "table") &&
                 std::find(sequences_.begin(), sequences_.end(), e.name) == sequences_.end()) {
        // A sequence listed with a table's kind is left out here, so it is written only by
        // write_sequences and not dumped as rows.
        d_.base_tables.push_back(e.name);
      }
    }
    auto routines = d_.manager.list_routines(d_.handle, db);
    if (!routines) return Fail{"Rutin listesi okunamadı: " + routines.error().message()};
    // One list serves several steps: functions and procedures, events, and triggers as a fallback.
    // Each step picks its own by kind.
    routines_ = std::move(*routines);
    return {};
  }

  // The resume state when every check holds, with the part file cut back
  // to it; otherwise a fresh start. The digest goes on from the prefix.
  bool load_state() {
    // The current identity is filled in even for a fresh start, since each checkpoint saves this
    // state and a later run compares against it.
    ProgressState& now = d_.state;
    now.database = d_.database;
    now.compression = d_.options.compression;
    if (auto profile = d_.manager.get_session_config(d_.handle.session_id)) {
      now.server_host = profile->host;
      // A profile without a port is taken as 3306, so leaving it out and spelling out that default
      // compare as equal.
      now.server_port = profile->port.value_or(3306);
    }
    now.server_version = d_.handle.server_version.value_or("");
    now.base_tables = d_.base_tables;
    d_.digest = std::make_unique<Sha256>();

    auto text = dv::folders::read_whole_file(d_.paths.progress);
    // An unreadable or unparsable resume file counts the same as none.
    std::optional<ProgressState> old = text ? read_progress_state(*text) : std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(d_.paths.part, ec);
    // The part may be longer than the checkpoint, as rows written after it are still there, but
    // never shorter. The table lists must match in order too, so an added, dropped or reordered
    // table means a fresh start.
    const bool fits = old && old->part_bytes > 0 && !ec && size >= old->part_bytes &&
                      old->database == now.database && old->compression == now.compression &&
                      old->server_host == now.server_host && old->server_port == now.server_port &&
                      old->server_version == now.server_version && old->base_tables == now.base_tables &&
                      old->completed_tables.size() == old->table_entries.size();
    if (fits) {
      // Hashes just the checkpointed bytes: with a checkpoint at 5000 and a file of 7300, the
      // first 5000 are checked and the other 2300 cut off. The same digest object then carries on
      // with the appended bytes, so it ends as the hash of the whole file.
      auto prefix = sha256_file_prefix(d_.paths.part, old->part_bytes, *d_.digest);
      if (prefix && d_.digest->hex() == old->part_sha256 && ::truncate(d_.paths.part.c_str(),
                                                                        static_cast<off_t>(old->part_bytes)) == 0) {
        // Only the progress is copied; the identity fields were just found equal.
        now.completed_tables = old->completed_tables;
        now.last_table = old->last_table;
        now.part_bytes = old->part_bytes;
        now.bytes_done = old->bytes_done;
        now.table_entries = old->table_entries;
        now.part_sha256 = old->part_sha256;
        return true;
      }
      // The rejected prefix may already have been fed into the old digest, so a new one is needed.
      d_.digest = std::make_unique<Sha256>();
    }
    // Otherwise a failure before the first new checkpoint would leave the old state beside a part
    // it does not describe.
    remove_file(d_.paths.progress);
    return false;
  }

  // Writes the definitions of all tables before any rows. The first checkpoint therefore already
  // contains them, which is why a resumed run can skip this step entirely.
  dv::Expected<void> write_definitions() {
    for (const auto& t : d_.base_tables) {
      if (d_.job.cancelled()) return d_.cancel_stop();
      auto r = d_.main->run_query("SHOW CREATE TABLE " +
                                  db::quote_identifier_by_family(db::ServerFlavour::Mysql, d_.database) + "." +
                                  db::quote_identifier_by_family(db::ServerFlavour::Mysql, t));
      if (!r) return Fail{fmt::format("Tablo tanımı okunamadı ({}): {}", t, r.error().message())};
      auto def = shown_definition(*r);
      // Unlike a view, a table without a definition fails the run, since its rows could not be
      // restored without it.
      if (!def) return Fail{fmt::format("Tablo tanımı okunamadı ({}): {}", t, "tanım metni yok")};
      auto w = write(fmt::format("-- Tablo: {}\nDROP TABLE IF EXISTS {};\n{};\n\n", t,
                                 db::quote_identifier_by_family(db::ServerFlavour::Mysql, t), *def));
      if (!w) return w;
    }
    return {};
  }

  // Dumps the tables one after another on the main connection. The number shown is the position in
  // the full list: if tables 1 and 2 of 10 were done earlier, the first message says 3/10.
  dv::Expected<void> serial_data() {
    const std::size_t n = d_.base_tables.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& t = d_.base_tables[i];
      if (d_.job.cancelled()) return d_.cancel_stop();
      if (d_.completed(t)) continue;
      LocalBackupProgress p{d_.job.id(), d_.database, t, fmt::format("Veri aktarılıyor ({}/{})", i + 1, n), 0, 0,
                            d_.state.bytes_done, client_dump_rate(d_.state.bytes_done, d_.start), 0, d_.index,
                            d_.total};
      report_progress(d_.sink, p);
      auto rows = dump_mysql_table_rows(d_.table_context(d_.sink), *d_.main, t, *d_.out, d_.state.bytes_done);
      if (!rows) return Fail{std::move(rows).error()};
      // The order of these three steps matters. The table must be recorded before the checkpoint
      // is saved, or a resumed run would write its rows a second time, and the checkpoint closes
      // the output, so it has to be reopened for what follows, after the last table too.
      d_.record_table(t, std::move(*rows));
      if (auto c = d_.save_checkpoint(); !c) return c;
      if (auto r = d_.reopen(); !r) return r;
    }
    return {};
  }

  dv::Expected<void> write_views() {
    std::vector<std::string> defs;
    std::vector<std::string> names;
    // Definitions are collected first and written afterwards, because their order depends on all
    // of them.
    for (const auto& v : views_) {
      auto r = d_.main->run_query("SHOW CREATE VIEW " +
                                  db::quote_identifier_by_family(db::ServerFlavour::Mysql, d_.database) + "." +
                                  db::quote_identifier_by_family(db::ServerFlavour::Mysql, v));
      std::optional<std::string> def = r ? shown_definition(*r) : std::nullopt;
      if (!r) {
        warn(v, r.error());
        continue;
      }
      // A readable answer without definition text is passed over without a warning.
      if (!def) continue;
      // Names and definitions are added together, so one index fits both lists even when views
      // were skipped.
      names.push_back(v);
      defs.push_back(std::move(*def));
    }
    for (std::size_t i : client_dump_view_order(names, defs)) {
      auto w = write(fmt::format("-- View: {}\nDROP VIEW IF EXISTS {};\n{};\n\n", names[i],
                                 db::quote_identifier_by_family(db::ServerFlavour::Mysql, names[i]), defs[i]));
      if (!w) return w;
    }
    return {};
  }

  dv::Expected<void> write_routines() {
    for (const auto& e : routines_) {
      // The lower-case kind is used for the lookup and the comment line, an upper-case copy for
      // the DROP statement.
      const std::string kind = dv::text::ascii_lower(e.kind);
      if (kind != "function" && kind != "procedure") continue;
      auto def = d_.manager.get_routine_def(d_.handle, d_.database, kind, e.name);
      if (!def) {
        warn(e.name, def.error());
        continue;
      }
      std::string upper = kind;
      for (char& c : upper) c = dv::text::ascii_upper(c);
      // The body can contain semicolons, so the delimiter is changed around it; otherwise the
      // client would cut the statement at the first one. Triggers and events are wrapped the same
      // way.
      auto w =
          write(fmt::format("-- {}: {}\nDROP {} IF EXISTS {};\nDELIMITER //\n{}\n//\nDELIMITER ;\n\n", kind, e.name,
                            upper, db::quote_identifier_by_family(db::ServerFlavour::Mysql, e.name), def->definition));
      if (!w) return w;
    }
    return {};
  }

  // Writes the triggers in the server's firing order. Triggers sharing a table, timing and event
  // fire in the order they are created, so sorting by ACTION_ORDER lets a restore reproduce it.
  // Failing to read the list ends the run, while one unreadable trigger is only a warning.
  dv::Expected<void> write_triggers() {
    auto r = d_.main->run_query(
        "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER FROM "
        "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " +
        db::quote_literal_doubled(db::ServerFlavour::Mysql, d_.database) +
        " ORDER BY EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER, TRIGGER_NAME");
    if (!r) return Fail{"Tetikleyici listesi okunamadı: " + r.error().message()};
    std::vector<Trigger> triggers;
    for (const auto& row : r->rows) {
      // A row without a name could not be looked up or written.
      if (row.empty() || std::holds_alternative<std::monostate>(row[0])) continue;
      triggers.push_back({cell_words(row, 0), cell_words(row, 1), cell_words(row, 2), cell_words(row, 3),
                          cell_order(row, 4)});
    }
    // When the query lists none, the names from the routine list are used. Those carry no table,
    // timing, event or order, so their order line is left out and the manifest shows only the
    // name.
    if (triggers.empty())
      for (const auto& e : routines_)
        if (dv::text::ascii_iequals(e.kind, "trigger")) triggers.push_back({e.name, "", "", "", 0});
    for (const auto& t : triggers) {
      auto def = d_.manager.get_routine_def(d_.handle, d_.database, "trigger", t.name);
      if (!def) {
        warn(t.name, def.error());
        continue;
      }
      // For the second BEFORE INSERT trigger of a table orders this gives "-- Trigger order:
      // orders BEFORE INSERT #2".
      const std::string order =
          t.order > 0 ? fmt::format("-- Trigger order: {} {} {} #{}\n", t.table, t.timing, t.event, t.order) : "";
      auto w = write(fmt::format("{}-- Trigger: {}\nDROP TRIGGER IF EXISTS {};\nDELIMITER //\n{}\n//\nDELIMITER ;\n\n",
                                 order, t.name, db::quote_identifier_by_family(db::ServerFlavour::Mysql, t.name),
                                 def->definition));
      if (!w) return w;
      // Recorded after the write, so the manifest lists only triggers that are in the file.
      triggers_written_.push_back({t.name, t.table, t.timing, t.event, t.order});
    }
    return {};
  }

  dv::Expected<void> write_events() {
    for (const auto& e : routines_) {
      // The list also holds routines and triggers, which other steps handle.
      if (!dv::text::ascii_iequals(e.kind, "event")) continue;
      auto def = d_.manager.get_routine_def(d_.handle, d_.database, "event", e.name);
      if (!def) {
        warn(e.name, def.error());
        continue;
      }
      auto w =
          write(fmt::format("-- Event: {}\nDROP EVENT IF EXISTS {};\nDELIMITER //\n{}\n//\nDELIMITER ;\n\n", e.name,
                            db::quote_identifier_by_family(db::ServerFlavour::Mysql, e.name), def->definition));
      if (!w) return w;
    }
    return {};
  }

  // SHOW CREATE SEQUENCE gives no current value: SETVAL puts the next one
  // back where the server would hand it out after a restart.
  dv::Expected<void> write_sequences() {
    for (const auto& s : sequences_) {
      const std::string qualified = db::quote_identifier_by_family(db::ServerFlavour::Mysql, d_.database) + "." +
                                    db::quote_identifier_by_family(db::ServerFlavour::Mysql, s);
      auto r = d_.main->run_query("SHOW CREATE SEQUENCE " + qualified);
      if (!r) {
        warn(s, r.error());
        continue;
      }
      auto def = shown_definition(*r);
      if (!def) continue;
      // Read before anything is written: if the value cannot be read, the sequence is left out
      // whole rather than restored at its starting value.
      auto next = d_.main->run_query("SELECT next_not_cached_value FROM " + qualified);
      if (!next) {
        warn(s, next.error());
        continue;
      }
      std::string value;
      // Integers and text both come out as text; a missing or other value leaves it empty, and the
      // SETVAL line is then omitted.
      if (!next->rows.empty()) value = cell_words(next->rows.front(), 0);
      std::string block = fmt::format("-- Sequence: {}\n{};\n", s, *def);
      // The final 0 marks the value as not yet used: with 101, the next value handed out after a
      // restore is 101, not 102.
      if (!value.empty())
        block +=
            fmt::format("DO SETVAL({}, {}, 0);\n", db::quote_identifier_by_family(db::ServerFlavour::Mysql, s), value);
      block += '\n';
      auto w = write(std::move(block));
      if (!w) return w;
    }
    return {};
  }

  // Borrowed from run_client_dump, which still reads the byte count from it after the run.
  ClientDumpState& d_;
  std::vector<std::string> sequences_;
  std::vector<std::string> views_;
  std::vector<dv::db::RoutineEntry> routines_;
  std::vector<BackupTriggerEntry> triggers_written_;
};

}  // namespace

bool ClientDumpState::completed(const std::string& table) const {
  return std::find(state.completed_tables.begin(), state.completed_tables.end(), table) !=
         state.completed_tables.end();
}

// Adds to both lists at once. They must stay equally long, since load_state refuses a resume state
// where their sizes differ.
void ClientDumpState::record_table(const std::string& table, TableRowsResult result) {
  state.completed_tables.push_back(table);
  state.last_table = table;
  state.table_entries.push_back({table, result.rows, result.has_pk, std::move(result.warnings)});
}

// Needs the previous output finished first, because a new gzip member or zstd frame begins here.
// The digest is passed on unchanged, so it keeps covering the whole file.
dv::Expected<void> ClientDumpState::reopen() {
  auto w = BackupWriter::reopen(paths.part, options.compression, digest.get());
  if (!w) return Fail{std::move(w).error()};
  out = std::make_unique<PipelinedOut>(std::move(*w));
  return {};
}

dv::Expected<void> ClientDumpState::save_checkpoint() {
  // Finishing is what makes the part a valid cut point: the encoder is ended, and the size and
  // digest describe complete members only. Without an open output the earlier size is kept.
  if (out) {
    auto size = out->finish();
    out.reset();
    if (!size) return Fail{std::move(size).error()};
    state.part_bytes = *size;
  }
  // Taken while more bytes are still to come, so hex() must leave the digest able to continue.
  state.part_sha256 = digest->hex();
  // A checkpoint that cannot be saved does not stop the dump: the backup can still complete, so
  // the loss is reported and success returned.
  if (auto saved = save_progress_state(paths.progress, state); !saved) {
    std::string said = saved.error() + std::string(kClientDumpCheckpointLost);
    LocalBackupProgress p{job.id(), database, state.last_table, said, 0, 0, state.bytes_done, 0, 0, index, total};
    report_progress(sink, p);
    // Once in the manifest: each later table would mostly say the same.
    if (!checkpoint_lost) warnings.push_back(std::move(said));
    checkpoint_lost = true;
  }
  return {};
}

// Unlike other failures, this leaves nothing to resume. The output is closed before its file is
// removed, and the returned error makes the callers unwind.
dv::Unexpected<std::string> ClientDumpState::cancel_stop() {
  if (main) (void)main->execute("ROLLBACK");
  out.reset();
  remove_file(paths.part);
  remove_file(paths.progress);
  return Fail{std::string(kClientDumpCancelled)};
}

// Returns indexes into names, each view after those it mentions. The test looks for the quoted
// name in the definition text, so a chance match only adds an ordering constraint. With v1, v2, v3
// where v1 mentions v3, placing v1 first places v3, giving 2, 0, 1.
std::vector<std::size_t> client_dump_view_order(const std::vector<std::string>& names,
                                                const std::vector<std::string>& definitions) {
  const std::size_t n = names.size();
  std::vector<std::vector<std::size_t>> needs(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (i != j &&
          definitions[i].find(db::quote_identifier_by_family(db::ServerFlavour::Mysql, names[j])) != std::string::npos)
        needs[i].push_back(j);
  std::vector<std::size_t> order;
  std::vector<int> mark(n, 0);  // 1: being placed, 2: placed
  // Depth first in list order; a cycle is broken where it closes.
  auto place = [&](auto& self, std::size_t i) -> void {
    // Stops for a view already placed and also for one still being placed, which is what ends the
    // recursion in a cycle.
    if (mark[i]) return;
    mark[i] = 1;
    for (std::size_t j : needs[i]) self(self, j);
    mark[i] = 2;
    order.push_back(i);
  };
  for (std::size_t i = 0; i < n; ++i) place(place, i);
  return order;
}

// Works through the databases in order and stops at the first failure or cancel. The error then
// replaces the manifests gathered so far, although the files already published for earlier
// databases stay.
dv::Expected<std::vector<LocalBackupManifest>> run_client_dump(const BackupProgressSink& sink,
                                                               const dv::jobs::JobRegistration& job,
                                                               dv::db::DbManager& manager,
                                                               const dv::db::ConnectionHandle& handle,
                                                               const LocalBackupOptions& options) {
  std::vector<LocalBackupManifest> manifests;
  const std::uint64_t total = options.databases.size();
  for (std::size_t i = 0; i < options.databases.size(); ++i) {
    if (job.cancelled()) return Fail{"İşlem kullanıcı tarafından iptal edildi."};
    const LocalTime started_at = local_time_now();
    // A fresh state for each database, so no connection, digest or warning carries over. The
    // initialisers go by position and must follow the member order of ClientDumpState.
    ClientDumpState d{sink, job, manager, handle, options, options.databases[i], i, total,
                 std::chrono::steady_clock::now(), {}, {}, {}, {}, {}, {}, {}, {}, {}, false};
    auto m = ClientDump(d).run(started_at);
    if (!m) return Fail{std::move(m).error()};
    // The file is already published here, so a failure to record it ends the run with an error but
    // leaves the file in place.
    if (auto recorded = record_backup(*m, options); !recorded) return Fail{std::move(recorded).error()};
    // The database's whole: its rows, and the rate of the run.
    std::uint64_t rows = 0;
    for (const auto& t : m->tables) rows += t.row_count;
    // Done and total rows are equal by design, so the database shows as complete, and i + 1 now
    // counts it among the finished ones.
    LocalBackupProgress done{job.id(), m->database, "", "Tamamlandı", rows, rows, d.state.bytes_done,
                             client_dump_rate(d.state.bytes_done, d.start), 0, i + 1, total};
    report_progress(sink, done);
    manifests.push_back(std::move(*m));
  }
  return manifests;
}

}  // namespace dv::backup
