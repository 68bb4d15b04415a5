/*
 * Carries out the steps of a restore plan, one call of run for each. MySQL-type steps get their
 * session from connection(), which keeps one connection for as long as the steps name the same
 * database, and remembers on it whether the header has run and the database is selected.
 * run_member then streams a member out of the archive, cuts it into statements and executes them
 * there. The steps of one database must therefore stand together in the plan: a step for another
 * database closes the session and its settings with it. A .bak restore goes through the manager
 * instead.
 */
#include "dbpack/restore_steps.h"

#include <fmt/format.h>

#include <map>

#include "core/text/ascii.h"
#include "core/text/join.h"
#include "core/text/number.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "dbpack/pack_members.h"
#include "dbpack/statement_pieces.h"

namespace dv::dbpack {

namespace {

using dv::db::DbError;
using dv::db::DbResult;
using dv::db::ServerFlavour;

DbResult<void> own_failure(std::string text) { return dv::db::db_fail(DbError::unknown(std::move(text))); }

// The pointer leads into ARGS and lives no longer than it. A missing key and a value that is not a
// string both answer null, so a number counts as not given.
const std::string* arg_text(const dv::json::Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Character set and collation names stand unquoted in the statement.
bool plain_name(std::string_view s) {
  // An empty name would leave COLLATE or CHARACTER SET with nothing after it.
  if (s.empty()) return false;
  // Spaces, quotes and semicolons are refused, which matters because the connection accepts
  // several statements in one text. The ranges are spelled out so that the locale has no say.
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Null for a column past the end of the row as well as for a cell that holds no text.
const std::string* cell_text(const dv::db::Row& row, std::size_t i) {
  return i < row.size() ? std::get_if<std::string>(&row[i]) : nullptr;
}

// A count may arrive as an integer or as text. No row, unreadable text or text above 4294967295
// gives 0.
std::uint32_t count_of(const dv::db::QueryResult& r) {
  if (r.rows.empty() || r.rows[0].empty()) return 0;
  const auto& cell = r.rows[0][0];
  if (const auto* n = std::get_if<std::int64_t>(&cell)) return static_cast<std::uint32_t>(*n);
  if (const auto* t = std::get_if<std::string>(&cell)) {
    const auto v = dv::text::parse_unsigned_decimal(*t);
    return v && *v <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*v) : 0;
  }
  return 0;
}

// Expects the order in the second column, as verify selects it. An unreadable order becomes 0,
// which cannot equal the positive orders verify compares, so such a trigger is reported as moved.
std::int64_t order_of(const dv::db::Row& row) {
  if (row.size() < 2) return 0;
  if (const auto* n = std::get_if<std::int64_t>(&row[1])) return *n;
  if (const auto* t = std::get_if<std::string>(&row[1])) return dv::text::parse_signed_decimal(*t).value_or(0);
  return 0;
}

}  // namespace

// For "databases/shop/data/orders.sql" the search starts after the 10 characters of the root and
// finds the slash at 14, which gives "databases/shop/00_header.sql". "databases/shop" has no
// second slash and answers none.
std::optional<std::string> header_member_of(const std::string& member) {
  constexpr std::string_view root = "databases/";
  if (member.compare(0, root.size(), root) != 0) return std::nullopt;
  const std::size_t slash = member.find('/', root.size());
  if (slash == std::string::npos) return std::nullopt;
  return member.substr(0, slash) + "/00_header.sql";
}

// The manager, handle, archive, manifest and options are held by reference and must outlive this
// object.
RestoreSteps::RestoreSteps(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                           dv::db::EngineKind kind, const PackArchive& archive, const PackManifest& manifest,
                           const RestoreOptions& options)
    : manager_(manager),
      handle_(handle),
      kind_(kind),
      archive_(archive),
      manifest_(manifest),
      options_(options),
      collations_(options.collation_mappings) {}

// Destroying conn_ needs the complete JobConnection type, so the destructor is defined here, where
// the manager's header is included, and not inline.
RestoreSteps::~RestoreSteps() = default;

// The tests on file and database are the preconditions of exec_sql and verify, which dereference
// them unchecked. A step without them succeeds and does nothing, while an unknown type is a
// failure.
DbResult<void> RestoreSteps::run(const RestoreStep& step) {
  const std::string& type = step.step_type;
  if (type == "create_database") return create_database(step);
  if (type == "exec_sql") return step.file ? exec_sql(step) : DbResult<void>{};
  if (type == "verify") return step.database ? verify(step) : DbResult<void>{};
  if (type == "mssql_restore_bak") return restore_bak(step);
  if (type == "sftp_upload") {
    const std::string* local = arg_text(step.args, "localPath");
    const std::string* remote = arg_text(step.args, "remotePath");
    if (local && remote && !local->empty() && !remote->empty()) return {};
    return own_failure("SFTP yükleme için localPath/remotePath gerekli");
  }
  return own_failure("Bilinmeyen adım türü: " + type);
}

DbResult<dv::db::JobConnection*> RestoreSteps::connection(const RestoreStep& step, bool select) {
  if (!conn_ || conn_database_ != step.database) {
    // The old session is closed before the new one is opened. If opening fails, conn_ stays null
    // and the next step tries again, whatever conn_database_ still says.
    conn_.reset();
    auto leased = manager_.open_job_connection(handle_, std::nullopt, /*multi_statements=*/true);
    if (!leased) return dv::db::db_fail(std::move(leased).error());
    conn_ = std::move(*leased);
    conn_database_ = step.database;
    // Both flags describe the session, and a new one has neither run a header nor selected a
    // database.
    header_run_ = false;
    selected_ = false;
  }
  // A create_database step may carry no file, so the header can wait until a later step of the
  // same database names a member of its folder.
  if (!header_run_ && step.file) {
    if (auto header = header_member_of(*step.file)) {
      // Set before the run: a failing header fails this step and is not repeated by later steps on
      // the same connection.
      header_run_ = true;
      if (auto ran = run_member(*conn_, *header, false); !ran) return dv::db::db_fail(std::move(ran).error());
    }
  }
  // USE is sent once for each connection, after the header. The flag is set only on success, so a
  // failed USE is tried again by the next step.
  if (select && step.database && !selected_) {
    if (auto used = conn_->execute(dv::db::mysql_use_statement(*step.database)); !used)
      return dv::db::db_fail(std::move(used).error());
    selected_ = true;
  }
  // The pointer is borrowed; a later call for another database destroys what it points to.
  return conn_.get();
}

// The statement is built and its names checked before a connection is opened, so a refused
// character set or collation fails the step while an existing database is still untouched.
DbResult<void> RestoreSteps::create_database(const RestoreStep& step) {
  const std::string name = step.database.value_or("default");
  std::string sql = "CREATE DATABASE IF NOT EXISTS " + dv::db::quote_identifier_by_family(ServerFlavour::Mysql, name);
  if (const std::string* charset = arg_text(step.args, "charset")) {
    if (!plain_name(*charset)) return own_failure("Geçersiz karakter seti veya collation: " + *charset);
    sql += " DEFAULT CHARACTER SET " + *charset;
  }
  if (const std::string* collation = arg_text(step.args, "collation")) {
    // The check is made on the mapped name because that is the one put into the statement, so a
    // mapping's target must pass plain_name too.
    const std::string mapped(collations_.map_name(*collation));
    if (!plain_name(mapped)) return own_failure("Geçersiz karakter seti veya collation: " + mapped);
    sql += " COLLATE " + mapped;
  }
  sql += ";";
  // No USE here: the database may not exist yet, or is about to be dropped.
  auto c = connection(step, false);
  if (!c) return dv::db::db_fail(std::move(c).error());
  // Overwriting: the database goes just before its own restore, so that a
  // stop at an earlier database's error leaves the later ones as they are.
  if (options_.drop_existing)
    if (auto dropped = (*c)->execute("DROP DATABASE IF EXISTS " +
                                     dv::db::quote_identifier_by_family(ServerFlavour::Mysql, name) + ";");
        !dropped)
      return dv::db::db_fail(std::move(dropped).error());
  // Without drop_existing, a database that is already there stays as it is, its character set and
  // collation included.
  auto ran = (*c)->execute(sql);
  if (!ran) return dv::db::db_fail(std::move(ran).error());
  return {};
}

// holds_definitions decides two things: whether collation names are rewritten in the member, and
// whether a failure part way is reported as half-loaded rows.
DbResult<void> RestoreSteps::exec_sql(const RestoreStep& step) {
  auto c = connection(step, true);
  if (!c) return dv::db::db_fail(std::move(c).error());
  std::size_t ran = 0;
  auto done = run_member(**c, *step.file, holds_definitions(*step.file), &ran);
  // With no statement done there are no partial rows to report, so the plain error goes back
  // unchanged.
  if (done || ran == 0 || holds_definitions(*step.file)) return done;
  // Statements before the failure stay in: the table is neither empty nor whole.
  std::string table = *step.file;
  if (step.database)
    if (auto named = data_step_table(step.title, *step.database)) table = *step.database + "." + *named;
  // The error keeps its kind, and only the text grows, by the table and the number of statements
  // that ran.
  const DbError& e = done.error();
  return dv::db::db_fail(DbError(e.kind(), fmt::format("{} — '{}' tablosunda yarım satırlar kaldı: bu adımın {} "
                                                       "ifadesi çalıştı, kalanı yüklenmedi.",
                                                       e.detail(), table, ran)));
}

DbResult<void> RestoreSteps::run_member(dv::db::JobConnection& c, const std::string& member,
                                        bool map_collations, std::size_t* ran_count) {
  // failed and first serve a run that goes on after errors. stopped carries the server's full
  // error out of the callback, whose own result can hold only text.
  std::size_t failed = 0;
  std::optional<DbError> first, stopped;
  StatementPieces pieces([&](std::string_view raw) -> dv::Expected<void> {
    const std::string_view piece = runnable_piece(raw);
    if (piece.empty()) return {};
    // Invalid UTF-8 ends the member even when stop_on_error is off; statements already executed
    // stay in.
    if (!dv::text::is_valid_utf8(piece))
      return dv::unexpected("'" + member + "' okunamadı: stream did not contain valid UTF-8");
    // Rows are sent as they stand, so a value that happens to contain a collation's name is not
    // altered.
    auto ran = c.execute(map_collations ? collations_.apply(piece) : std::string(piece));
    if (ran) {
      if (ran_count) ++*ran_count;
      return {};
    }
    if (options_.stop_on_error) {
      stopped = std::move(ran).error();
      // The empty text merely halts the stream; stopped is looked at first below, so it does not
      // reach the caller.
      return dv::unexpected(std::string());
    }
    // Every failure is counted but the first error alone is kept: three failures report 3 and the
    // text of the first.
    if (failed++ == 0) first = std::move(ran).error();
    return {};
  });
  auto read = archive_.stream(member, [&](std::string_view bytes) { return pieces.feed(bytes); });
  if (read) read = pieces.finish();
  // The order matters: a stop also makes read fail, with empty text, so the real error is returned
  // before read is examined. A read failure in turn outranks the count of failed statements.
  if (stopped) return dv::db::db_fail(std::move(*stopped));
  if (!read) return own_failure(std::move(read).error());
  if (failed) return own_failure(fmt::format("{} ifade çalıştırılamadı; ilk hata: {}", failed, first->message()));
  return {};
}

// Needs step.database, which run has checked. It compares the manifest's entry with the server's
// information_schema: first the table count, then the triggers.
DbResult<void> RestoreSteps::verify(const RestoreStep& step) {
  const std::string& name = *step.database;
  const PackDatabaseEntry* entry = nullptr;
  for (const auto& d : manifest_.databases)
    if (dv::text::ascii_iequals(d.name, name)) {
      entry = &d;
      break;
    }
  if (!entry) return own_failure("Doğrulama başarısız: manifestte '" + name + "' veritabanı yok");
  auto c = connection(step, true);
  if (!c) return dv::db::db_fail(std::move(c).error());
  const std::string literal = dv::db::quote_literal_doubled(ServerFlavour::Mysql, name);
  auto counted = (*c)->run_query("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = " + literal +
                                 " AND table_type = 'BASE TABLE'");
  if (!counted) return dv::db::db_fail(std::move(counted).error());
  const std::uint32_t found = count_of(*counted);
  // A count of 0 in the manifest skips the comparison. Otherwise it must be equal, so surplus
  // tables fail as well: 12 expected and 13 found is an error.
  if (entry->tables != 0 && entry->tables != found)
    return own_failure(fmt::format("Doğrulama başarısız: beklenen {} tablo, bulunan {}", entry->tables, found));
  if (entry->trigger_order.empty()) return {};

  auto triggers = (*c)->run_query("SELECT TRIGGER_NAME, ACTION_ORDER FROM information_schema.TRIGGERS WHERE "
                                  "TRIGGER_SCHEMA = " + literal);
  if (!triggers) return dv::db::db_fail(std::move(triggers).error());
  std::map<std::string, std::int64_t> orders;
  // Keys are lower-cased here and again at the lookup, so a trigger whose name changed case is
  // still found.
  for (const auto& row : triggers->rows)
    if (const std::string* t = cell_text(row, 0)) orders[dv::text::to_lower_text(*t)] = order_of(row);
  std::vector<std::string> missing, moved;
  for (const auto& t : entry->trigger_order) {
    // An expected order of 0 or less asks only for presence. With 2 expected and 1 found, the
    // trigger is listed as "(beklenen 2, bulunan 1)". Triggers the manifest does not name are not
    // reported.
    const auto it = orders.find(dv::text::to_lower_text(t.name));
    if (it == orders.end()) missing.push_back(t.name);
    else if (t.action_order > 0 && t.action_order != it->second)
      moved.push_back(fmt::format("{} (beklenen {}, bulunan {})", t.name, t.action_order, it->second));
  }
  std::vector<std::string> problems;
  if (!missing.empty()) problems.push_back("eksik trigger: " + dv::text::join_texts(missing, ", "));
  if (!moved.empty()) problems.push_back("ACTION_ORDER farklı: " + dv::text::join_texts(moved, ", "));
  if (!problems.empty()) return own_failure("Trigger doğrulaması başarısız: " + dv::text::join_texts(problems, "; "));
  return {};
}

// The statement is SQL Server's own, hence the refusal of other engines. SQL Server opens the file
// itself, so bakPath must be a path as the server sees it. REPLACE lets it overwrite an existing
// database, and RECOVERY brings the database online at the end.
DbResult<void> RestoreSteps::restore_bak(const RestoreStep& step) {
  if (kind_ != dv::db::EngineKind::Mssql) return own_failure("mssql_restore_bak yalnızca SQL Server oturumlarında çalışır.");
  const std::string name = step.database.value_or("default");
  const std::string* path = arg_text(step.args, "bakPath");
  const std::string sql = "RESTORE DATABASE " + dv::db::quote_identifier_by_family(ServerFlavour::Mssql, name) +
                          " FROM DISK = " +
                          dv::db::quote_literal_doubled(ServerFlavour::Mssql, path ? *path : std::string(), true) +
                          (options_.drop_existing ? " WITH REPLACE, RECOVERY;" : " WITH RECOVERY;");
  auto ran = manager_.execute(handle_, sql, std::nullopt);
  if (!ran) return dv::db::db_fail(std::move(ran).error());
  return {};
}

}  // namespace dv::dbpack
