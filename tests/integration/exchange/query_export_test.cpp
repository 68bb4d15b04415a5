// A query grid's whole result exported by running its statement again, on
// the real MariaDB, PostgreSQL and a SQLite file: the file holds the rows
// the servers' own clients print for the same statement; a statement that
// may write is refused before any file is made, and one that writes
// unseen (a function) is stopped by the server; a million rows pass with
// the heap bounded.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime's own count (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "integration/mariadb/held_app.h"
#include "support/files.h"
#include "support/process.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/test_servers.h"

namespace dv::test {
namespace {

namespace fs = std::filesystem;
using dv::shell::Json;
using Records = std::vector<std::vector<std::string>>;

// Bytes the program's allocator has handed out and not had back: what is
// held, without what the sanitizer keeps of freed blocks.
std::size_t live_heap() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Under the sanitizers malloc is the runtime's own, so glibc's figures would not describe the
  // program's blocks; the runtime's counter does.
  return __sanitizer_get_current_allocated_bytes();
#else
  // uordblks covers the blocks in use inside malloc's arenas and hblkhd those given their own
  // mapping. Large buffers take the second way, so a whole result held in one big block would go
  // unseen without hblkhd.
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// The heap's highest point at the export's progress events.
class MeasuringApp final : public dv::shell::AppHandle {
 public:
  // Takes the manager the fixture's app holds too, so a finish run through this app can use a
  // session opened through the other.
  explicit MeasuringApp(std::shared_ptr<dv::db::DbManager> manager) { state_.manage(std::move(manager)); }
  void emit(std::string_view event, const Json&) override {
    // Other events are neither counted nor measured, so the count tells how many samples the peak
    // rests on.
    if (event != "export-file-progress") return;
    ++events;
    const std::size_t now = live_heap();
    std::size_t seen = peak.load();
    // A failed exchange loads the stored peak into seen, so the loop ends once now is stored or a
    // higher value stands. With now 30 and seen 20, another thread storing 40 makes the exchange
    // fail, seen becomes 40, and 40 stays.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  }
  const dv::shell::ManagedState& state() const override { return state_; }
  std::atomic<std::size_t> peak{0};
  std::atomic<std::size_t> events{0};

 private:
  dv::shell::ManagedState state_;
};

// RFC 4180 records, as the export writes them with '"' quotes.
Records csv_records(const std::string& text) {
  // Reads one character at a time with a single flag, quoted, that decides whether commas and line
  // feeds are data or separators. A record is added only at its line feed, so text after the last
  // one is not returned, and empty text gives no records.
  Records out;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // The next character must be looked at before a quote is taken as the closing one: a doubled
      // quote is one quote of data, and the extra step of i passes its second half. Thus "a""b"
      // reads as a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      // Only a line feed ends a record; a carriage return would stay in the field. The exports
      // read here therefore ask for "\n" as their line ending.
      row.push_back(std::move(field));
      // A moved-from string has no promised content, so it is cleared before the next field is
      // gathered.
      field.clear();
      out.push_back(std::move(row));
      row.clear();
    } else {
      field += c;
    }
  }
  return out;
}

// Records cut by SEP and END, as psql -A and sqlite3 print them with those
// separators; a last END or line break ends the last record.
Records separated(std::string text, char sep, char end) {
  while (!text.empty() && (text.back() == '\n' || text.back() == end)) text.pop_back();
  Records out;
  // An empty result must give no records; going on would return one record with one empty field,
  // and the row counts would differ by one.
  if (text.empty()) return out;
  // A row starts with one empty field and each separator adds another, so two separators side by
  // side give an empty field between them.
  std::vector<std::string> row(1);
  for (char c : text) {
    if (c == sep) {
      row.emplace_back();
    } else if (c == end) {
      out.push_back(std::move(row));
      row.assign(1, std::string());
    } else {
      row.back() += c;
    }
  }
  // The trimming above took the last END away, so the last record is still open here and is added
  // by hand.
  out.push_back(std::move(row));
  return out;
}

// mariadb -B -N: a tab between fields, a line a row, \t \n \\ \0 escaped.
Records batch_records(const std::string& text) {
  // Cutting comes before unescaping: the client escapes the tabs and line feeds of the data, so
  // the bare ones are separators. The other order would turn data into cuts.
  Records out = separated(text, '\t', '\n');
  for (auto& row : out) {
    for (auto& f : row) {
      std::string plain;
      for (std::size_t i = 0; i < f.size(); ++i) {
        // A backslash with nothing after it has no escape to complete and is kept as it is.
        if (f[i] != '\\' || i + 1 == f.size()) {
          plain += f[i];
          continue;
        }
        const char e = f[++i];
        // Any character other than n, t and 0 stands for itself, which is also how a doubled
        // backslash becomes a single one.
        plain += e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e;
      }
      f = std::move(plain);
    }
  }
  return out;
}

// What a test needs of one server: the profile to connect with, the statements that fill its
// table, and a way to read the same rows without the program under test. The entries are filled by
// position, so the order of the fields matters.
struct Server {
  const char* name;
  Json profile;
  std::string database;
  std::string create;  // makes the table qx of kRows rows
  // The client's rows of SQL.
  std::function<Records(const std::string& sql)> client;
};

constexpr int kRows = 2500;  // more than one page of the core's read

// Runs the app's commands by name and waits for their replies. The manager is shared with the app,
// so a session opened by the connect command also serves the statements that run and one send
// straight to the manager.
class QueryExport : public ::testing::Test {
 protected:
  void SetUp() override { app_.manage(manager_); }

  Settled invoke(const char* name, Json args, dv::shell::AppHandle* app = nullptr) {
    ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    // Without an app of the caller's own the command runs on the fixture's; a test passes its own
    // to receive the events.
    request.app = app ? app : &app_;
    dv::app::run_command(*dv::app::find_command(name), std::move(request));
    // The limit is wide enough for the export of a million rows; a reply that never comes fails
    // the test here, and the caller gets an empty Settled.
    auto settled = capture.wait(std::chrono::seconds(240));
    EXPECT_TRUE(settled.has_value()) << name;
    return settled.value_or(Settled{});
  }
  Json connect(const Json& profile) {
    const auto r = invoke("connect", {{"session", profile}});
    EXPECT_TRUE(r.ok) << r.body;
    // A null value tells the caller that the connection failed, since the expectation above does
    // not stop the test.
    return r.ok ? Json::parse(r.body) : Json();
  }
  void run(const Json& handle, const std::string& database, const std::string& sql) {
    dv::db::ConnectionHandle h;
    h.session_id = handle["session_id"];
    // SQLite's entry has an empty database name, which is passed as no database at all.
    auto r = manager_->execute(h, sql, database.empty() ? std::nullopt : dv::db::OptText(database));
    // The assertion leaves only this helper; the calling test goes on after a failed statement.
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // The first cell of a one-row result as text, so that values taken before and after an export
  // compare as strings. A cell that is neither an integer nor text, such as a NULL, gives "?".
  std::string one(const Json& handle, const std::string& database, const std::string& sql) {
    dv::db::ConnectionHandle h;
    h.session_id = handle["session_id"];
    auto r = manager_->run_query(h, sql, database.empty() ? std::nullopt : dv::db::OptText(database));
    EXPECT_TRUE(r && r->rows.size() == 1) << sql;
    if (!r || r->rows.size() != 1) return {};
    const auto& c = r->rows[0][0];
    if (const auto* n = std::get_if<std::int64_t>(&c)) return std::to_string(*n);
    if (const auto* s = std::get_if<std::string>(&c)) return *s;
    return "?";
  }
  // The export of SQL's whole result as CSV at PATH: the job's start and its
  // finish, each reply.
  std::pair<Settled, Settled> export_query(const Json& handle, const std::string& database, const std::string& sql,
                                           const fs::path& path, const std::string& engine, Json options = {},
                                           dv::shell::AppHandle* app = nullptr) {
    // The defaults match what the clients are told to print: no heading row and NULL as a word,
    // with the line feed that csv_records cuts at.
    if (options.is_null()) options = {{"headers", false}, {"nullText", "NULL"}, {"lineEnding", "\n"}};
    // Overwriting is asked for because the queries of one server are exported to the same path one
    // after another.
    const Json args = {{"path", path.string()},
                       {"columns", Json::array()},
                       {"format", "csv"},
                       {"options", options},
                       {"dbType", engine},
                       {"overwrite", true},
                       {"query", {{"handle", handle}, {"database", database}, {"sql", sql}}}};
    const auto started = invoke("export_file_start", args);
    // A refused start has no job to finish, so the second reply stays empty and callers must check
    // the first before they read it.
    if (!started.ok) return {started, Settled{}};
    // The start's reply is the job's id as JSON. Only the finish gets the caller's app, since the
    // progress events come while it reads and writes the rows.
    return {started, invoke("export_file_finish", {{"jobId", Json::parse(started.body)}}, app)};
  }

  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  TestApp app_;
};

// The order is relied on: the tests take MariaDB as 0, PostgreSQL as 1 and SQLite as 2. Nothing is
// connected here; the entries only describe how.
std::vector<Server> servers(const fs::path& dir) {
  std::vector<Server> out;
  const auto value = [](const char* key) {
    bool missing = false;
    return dv::test::require_server_value(key, &missing);
  };
  const std::string my_host = value("DV_MARIADB_HOST"), my_port = value("DV_MARIADB_PORT"),
                    my_user = value("DV_MARIADB_USER"), my_password = value("DV_MARIADB_PASSWORD"),
                    my_db = value("DV_MARIADB_DATABASE");
  // The rows carry what a CSV writer can get wrong: every fifth n is NULL, each name holds a quote
  // and a letter outside ASCII, and every third adds a comma, a line feed, a tab and a backslash.
  // Row 15 has both, with d at 16.875. At row 2499 n is 2,499,007,497, past a signed 32-bit
  // integer.
  out.push_back(
      {"MariaDB",
       {{"id", "qx-my"}, {"name", "qx"}, {"db_type", "mysql"}, {"host", my_host}, {"port", std::stoi(my_port)},
        {"user", my_user}, {"password", my_password}, {"timeout", 10}},
       my_db,
       "CREATE TABLE qx (id INT PRIMARY KEY, n BIGINT, d DECIMAL(12,3), name VARCHAR(80), day DATE) CHARACTER SET "
       "utf8mb4; INSERT INTO qx SELECT seq, IF(seq % 5 = 0, NULL, seq * 1000003), seq * 1.125, CONCAT('ad-çğ \"', "
       "seq, IF(seq % 3 = 0, ',\\nsatır\\tsekme\\\\', '')), DATE '2026-01-01' + INTERVAL seq DAY FROM seq_1_to_2500",
       [=](const std::string& sql) {
         // The lambda holds copies of the connection values, since it is called after this
         // function has returned. The password goes by the environment, which keeps it off the
         // command line.
         auto r = run_process({"mariadb", "--no-defaults", "-h", my_host, "-P", my_port, "-u", my_user, "--skip-ssl",
                               "--default-character-set=utf8mb4", "-B", "-N", my_db, "-e", sql},
                              "", {"MYSQL_PWD=" + my_password});
         EXPECT_EQ(r.exit_code, 0) << r.err;
         return batch_records(r.out);
       }});
  const std::string pg_host = value("DV_POSTGRES_HOST"), pg_port = value("DV_POSTGRES_PORT"),
                    pg_user = value("DV_POSTGRES_USER"), pg_password = value("DV_POSTGRES_PASSWORD"),
                    pg_db = value("DV_POSTGRES_DATABASE");
  // The cast to bigint is needed: g is a 32-bit integer, and from row 2148 on the product would be
  // out of its range and fail the insert. The E'' form makes the backslash escapes work.
  out.push_back(
      {"PostgreSQL",
       {{"id", "qx-pg"}, {"name", "qx"}, {"db_type", "postgres"}, {"host", pg_host}, {"port", std::stoi(pg_port)},
        {"user", pg_user}, {"password", pg_password}, {"database", pg_db}, {"timeout", 10}},
       pg_db,
       "CREATE TABLE qx (id INT PRIMARY KEY, n BIGINT, d NUMERIC(12,3), name VARCHAR(80), day DATE); "
       "INSERT INTO qx SELECT g, CASE WHEN g % 5 = 0 THEN NULL ELSE g * 1000003::bigint END, g * 1.125, 'ad-çğ \"' "
       "|| g || CASE WHEN g % 3 = 0 THEN E',\\nsatır\\tsekme\\\\' ELSE '' END, DATE '2026-01-01' + g FROM "
       "generate_series(1, 2500) g",
       [=](const std::string& sql) {
         // psql does not escape data in unaligned output, and the names hold commas, tabs and line
         // feeds, so control characters that no row contains separate fields and records. -X keeps
         // a user's psqlrc from changing the output.
         auto r = run_process({"psql", "-X", "-A", "-t", "-F", "\x1f", "-R", "\x1e", "-P", "null=NULL", "-h", pg_host,
                               "-p", pg_port, "-U", pg_user, "-d", pg_db, "-c", sql},
                              "", {"PGPASSWORD=" + pg_password});
         EXPECT_EQ(r.exit_code, 0) << r.err;
         return separated(r.out, '\x1f', '\x1e');
       }});
  // The database lies in the test's temporary folder, so the entry is of use only while that
  // folder exists.
  const std::string file = (dir / "qx.sqlite").string();
  // SQLite has no backslash escapes in its literals, hence char(10) and char(9). A d of g + 0.5 is
  // exact in binary, so its printed form does not depend on rounding.
  out.push_back(
      {"SQLite",
       {{"id", "qx-lite"}, {"name", "qx"}, {"db_type", "sqlite"}, {"database", file}},
       "",
       "CREATE TABLE qx (id INTEGER PRIMARY KEY, n INTEGER, d REAL, name TEXT, day TEXT); "
       "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 2500) "
       "INSERT INTO qx SELECT g, CASE WHEN g % 5 = 0 THEN NULL ELSE g * 1000003 END, g + 0.5, 'ad-çğ \"' || g || "
       "CASE WHEN g % 3 = 0 THEN ',' || char(10) || 'satır' || char(9) || 'sekme\\' ELSE '' END, "
       "date('2026-01-01', '+' || g || ' days') FROM s",
       [=](const std::string& sql) {
         // The client is a separate process that opens the same file, so it sees what the session
         // has committed.
         auto r = run_process({"sqlite3", "-batch", "-noheader", "-separator", "\x1f", "-newline", "\x1e",
                               "-nullvalue", "NULL", file, sql},
                              "");
         EXPECT_EQ(r.exit_code, 0) << r.err;
         return separated(r.out, '\x1f', '\x1e');
       }});
  return out;
}

TEST_F(QueryExport, TheFileHoldsTheRowsTheServersOwnClientsPrint) {
  DV_SERVER_VALUE(my_host, "DV_MARIADB_HOST");
  DV_SERVER_VALUE(pg_host, "DV_POSTGRES_HOST");
  TempDir dir;
  // The second query opens with a comment and ends with a semicolon, both of which the export must
  // accept. Its n is NULL for several rows, so id settles their order. The third has no rows and
  // must give an empty file and a count of 0.
  const char* queries[] = {
      "SELECT id, n, d, name, day FROM qx ORDER BY id",
      "  -- a filter and an order of the user's own\n"
      "WITH odd AS (SELECT * FROM qx WHERE id % 2 = 1) SELECT name, id FROM odd ORDER BY n DESC, id;",
      "SELECT id FROM qx WHERE id < 0",
  };
  for (const Server& s : servers(dir.path())) {
    const Json handle = connect(s.profile);
    ASSERT_FALSE(handle.is_null()) << s.name;
    // A run that stopped halfway may have left the table behind.
    run(handle, s.database, "DROP TABLE IF EXISTS qx");
    for (const std::string& sql : {std::string(s.create)}) {
      std::size_t from = 0;
      while (from < sql.size()) {
        // Cuts the text at "; " and sends each statement alone. After the last one find gives
        // npos, which min brings down to the text's size. For "A; B" the pieces are at 0 and 3,
        // and from then becomes 6, past the end.
        const auto to = std::min(sql.find("; ", from), sql.size());
        run(handle, s.database, sql.substr(from, to - from));
        from = to + 2;
      }
    }
    for (const char* sql : queries) {
      const fs::path path = dir.path() / (std::string(s.name) + ".csv");
      const auto [started, finished] = export_query(handle, s.database, sql, path, s.profile["db_type"]);
      ASSERT_TRUE(started.ok) << s.name << ": " << started.body;
      ASSERT_TRUE(finished.ok) << s.name << ": " << finished.body;
      const Records theirs = s.client(sql);
      // The finish replies with the number of rows written, which is checked against the client's
      // count apart from the file's content.
      EXPECT_EQ(finished.body, std::to_string(theirs.size())) << s.name << ": " << sql;
      const Records ours = csv_records(read_file(path));
      EXPECT_EQ(ours.size(), theirs.size()) << s.name << ": " << sql;
      // The comparison is of whole records in order; the message shows only the first of each side
      // to stay readable.
      EXPECT_TRUE(ours == theirs) << s.name << ": " << sql << "\n first row: "
                                  << (ours.empty() ? "" : Json(ours[0]).dump()) << " / "
                                  << (theirs.empty() ? "" : Json(theirs[0]).dump());
    }
    run(handle, s.database, "DROP TABLE qx");
    (void)invoke("disconnect", {{"handle", handle}});
  }
}

TEST_F(QueryExport, AStatementThatMayWriteMakesNoFileAndChangesNothing) {
  DV_SERVER_VALUE(my_host, "DV_MARIADB_HOST");
  DV_SERVER_VALUE(pg_host, "DV_POSTGRES_HOST");
  TempDir dir;
  std::vector<Server> all = servers(dir.path());
  struct Case {
    std::size_t server;
    const char* setup;  // statements apart by "; "
    const char* sql;
    const char* refusal;  // at the start; null: the server refuses at the finish
    const char* count;    // qw's rows after, or the sequence's value
  };
  // The sequence's state needs both columns: a new one has last_value 1 with is_called false, and
  // the first nextval leaves last_value at 1 but sets is_called. The expression gives 1 before and
  // 2 after, where last_value alone would hide the call.
  const Case cases[] = {
      {0, "", "DELETE FROM qw",
       "Yalnızca okuyan bir sorgu (SELECT, WITH … SELECT, VALUES, SHOW) sunucuda yeniden çalıştırılabilir; bu ifade "
       "DELETE ile başlıyor",
       "SELECT COUNT(*) FROM qw"},
      {0, "", "SELECT * FROM qw FOR UPDATE",
       "İfade UPDATE içeriyor: sunucuda yeniden çalıştırılırsa veri değiştirebilir ya da kilit alabilir",
       "SELECT COUNT(*) FROM qw"},
      // A function that writes passes the words; the server refuses it.
      {0, "CREATE FUNCTION qw_add() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO qw VALUES (99); RETURN 1; END",
       "SELECT qw_add()", nullptr, "SELECT COUNT(*) FROM qw"},
      {1, "", "SELECT 1; DELETE FROM qw",
       "Metin birden çok ifade içeriyor: yalnızca tek bir sorgu yeniden çalıştırılabilir", "SELECT COUNT(*) FROM qw"},
      {1, "CREATE SEQUENCE qw_seq", "SELECT nextval('qw_seq')", nullptr,
       "SELECT last_value + CASE WHEN is_called THEN 1 ELSE 0 END FROM qw_seq"},
      {2, "", "DROP TABLE qw",
       "Yalnızca okuyan bir sorgu (SELECT, WITH … SELECT, VALUES, SHOW) sunucuda yeniden çalıştırılabilir; bu ifade "
       "DROP ile başlıyor",
       "SELECT COUNT(*) FROM qw"},
  };
  for (const Case& c : cases) {
    const Server& s = all[c.server];
    const Json handle = connect(s.profile);
    run(handle, s.database, "DROP TABLE IF EXISTS qw");
    if (c.server == 0) run(handle, s.database, "DROP FUNCTION IF EXISTS qw_add");
    if (c.server == 1) run(handle, s.database, "DROP SEQUENCE IF EXISTS qw_seq");
    run(handle, s.database, "CREATE TABLE qw (id INT)");
    run(handle, s.database, "INSERT INTO qw VALUES (1), (2)");
    // The setup goes as one call, not cut at its semicolons, because the function's body holds
    // some of its own.
    if (*c.setup) run(handle, s.database, c.setup);
    // Taken after the setup and before the export, so that any difference later comes from the
    // exported statement.
    const std::string before = one(handle, s.database, c.count);
    // A folder of its own keeps SQLite's database file, which lies one level up, out of the
    // listing that must be empty.
    const fs::path path = dir.path() / "yok" / "qw.csv";
    fs::create_directories(path.parent_path());
    const auto [started, finished] = export_query(handle, s.database, c.sql, path, s.profile["db_type"]);
    // Two ways to be refused: by the statement's words, before a job exists, or by the server,
    // when the finish runs a statement whose words looked harmless.
    if (c.refusal) {
      EXPECT_FALSE(started.ok) << s.name << ": " << c.sql;
      EXPECT_EQ(started.error(), c.refusal) << s.name << ": " << c.sql;
    } else {
      ASSERT_TRUE(started.ok) << s.name << ": " << started.body;
      EXPECT_FALSE(finished.ok) << s.name << ": " << c.sql << " " << finished.body;
      // The server's own refusal of a write in a read-only transaction.
      const std::string why = finished.error();
      // MariaDB words it with READ ONLY and PostgreSQL with read-only; either shows that the
      // statement ran in a read-only transaction and did not fail for some other reason.
      EXPECT_TRUE(why.find("READ ONLY") != std::string::npos || why.find("read-only") != std::string::npos) << why;
    }
    EXPECT_EQ(files_below(path.parent_path()), std::vector<std::string>{}) << s.name << ": " << c.sql;
    EXPECT_EQ(one(handle, s.database, c.count), before) << s.name << ": " << c.sql;
    if (c.server == 0) run(handle, s.database, "DROP FUNCTION IF EXISTS qw_add");
    if (c.server == 1) run(handle, s.database, "DROP SEQUENCE IF EXISTS qw_seq");
    run(handle, s.database, "DROP TABLE qw");
    (void)invoke("disconnect", {{"handle", handle}});
  }
}

TEST_F(QueryExport, AMillionRowsStreamWithTheHeapBounded) {
  DV_SERVER_VALUE(my_host, "DV_MARIADB_HOST");
  TempDir dir;
  const Server s = servers(dir.path())[0];
  const Json handle = connect(s.profile);
  // MariaDB's sequence tables make the rows on the fly, so no table has to be filled. No value
  // needs quoting or escaping, which lets the file be compared byte for byte with the client's
  // output.
  const std::string sql = "SELECT seq, CONCAT('satır ', seq), REPEAT('x', 100), seq * 3 FROM seq_1_to_1000000";
  const fs::path path = dir.path() / "m1.tsv";
  MeasuringApp measuring(manager_);
  // Measured once the session is open, so that the connection's own memory is not counted as
  // growth.
  const std::size_t before = live_heap();
  const auto [started, finished] =
      export_query(handle, s.database, sql, path, "mysql",
                   {{"headers", false}, {"delimiter", "\t"}, {"nullText", "NULL"}, {"lineEnding", "\n"}}, &measuring);
  ASSERT_TRUE(started.ok) << started.body;
  ASSERT_TRUE(finished.ok) << finished.body;
  EXPECT_EQ(finished.body, "1000000");
  const std::uintmax_t size = fs::file_size(path);
  // The rows come to 129,407,424 bytes, about 123 MiB: 100 for the x's, 7 for the word and its
  // space, 4 for tabs and line feed, and the digits of three numbers. The bound of 120 MiB lies
  // just below.
  EXPECT_GT(size, std::uintmax_t{120} << 20);
  // The peak is only seen at these events; a hundred or more keep a steady growth from passing
  // between samples.
  EXPECT_GE(measuring.events.load(), 100u) << "progress told as the rows are written";
  // The rows held at any time are a page's and the file's buffer: a few MiB,
  // where the whole result would be hundreds.
  const std::size_t grown = measuring.peak.load() > before ? measuring.peak.load() - before : 0;
  std::printf("1000000 rows, a %ju MiB file: the heap grew by %zu KiB at most\n", size >> 20, grown >> 10);
  EXPECT_LT(grown, std::size_t{48} << 20) << "heap grew by " << (grown >> 20) << " MiB for a " << (size >> 20)
                                          << " MiB file";
  // The client's whole output is held in memory here, so it is fetched only after the export's
  // growth has been judged.
  auto theirs = run_process({"mariadb", "--no-defaults", "-h", s.profile["host"], "-P",
                             std::to_string(s.profile["port"].get<int>()), "-u", s.profile["user"], "--skip-ssl",
                             "--default-character-set=utf8mb4", "-B", "-N", s.database, "-e", sql},
                            "", {"MYSQL_PWD=" + s.profile["password"].get<std::string>()});
  ASSERT_EQ(theirs.exit_code, 0) << theirs.err;
  const std::string ours = read_file(path);
  EXPECT_EQ(ours.size(), theirs.out.size());
  EXPECT_TRUE(ours == theirs.out) << "the bytes mariadb -B prints";
  (void)invoke("disconnect", {{"handle", handle}});
}

TEST_F(QueryExport, ACancelDuringTheReadLeavesNoFile) {
  DV_SERVER_VALUE(my_host, "DV_MARIADB_HOST");
  TempDir dir;
  const Server s = servers(dir.path())[0];
  const Json handle = connect(s.profile);
  const fs::path path = dir.path() / "yarim.csv";
  const Json args = {{"path", path.string()},
                     {"columns", Json::array()},
                     {"format", "csv"},
                     {"options", Json::object()},
                     {"dbType", "mysql"},
                     {"query", {{"handle", handle}, {"database", s.database}, {"sql", "SELECT seq FROM seq_1_to_200000"}}}};
  const auto started = invoke("export_file_start", args);
  ASSERT_TRUE(started.ok) << started.body;
  const std::string id = Json::parse(started.body);

  // Holds the export at its first progress event, so the cancel surely meets a job in the middle
  // of its read and not one already done.
  HeldApp held(manager_, "export-file-progress");
  ReplyCapture finishing;
  auto request = finishing.request("export_file_finish", {{"jobId", id}});
  request.app = &held;
  // Sent without invoke, which would wait for the reply; the finish cannot reply while its event
  // is held.
  dv::app::run_command(*dv::app::find_command("export_file_finish"), std::move(request));
  held.wait_reached();
  // The order is the test: the event reached, the cancel answered, and only then the release that
  // lets the finish go on and find its job gone.
  EXPECT_EQ(invoke("export_file_cancel", {{"jobId", id}}).body, "true");
  held.release();
  const auto finished = finishing.wait(std::chrono::seconds(60));
  ASSERT_TRUE(finished.has_value());
  EXPECT_FALSE(finished->ok);
  // A cancelled job answers its finish as an unknown one, with the same id in the text.
  EXPECT_EQ(Json::parse(finished->body), "Dışa aktarma işi bulunamadı: " + id);
  // The whole folder is listed, so a partial file under another name would show too. SQLite's
  // entry is never opened here and leaves nothing of its own.
  EXPECT_EQ(files_below(dir.path()), std::vector<std::string>{});
  // The session's connections are fit for the next statement.
  EXPECT_EQ(one(handle, s.database, "SELECT COUNT(*) FROM seq_1_to_10"), "10");
  (void)invoke("disconnect", {{"handle", handle}});
}

}  // namespace
}  // namespace dv::test
