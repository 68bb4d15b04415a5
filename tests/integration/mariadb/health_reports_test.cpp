// The health, key, dependency, lock, statistics, size, status and plan
// reports through the dispatcher on the real MariaDB (performance_schema
// and its metadata-lock instrument on): every row over one fixture, locks
// held and awaited by raw client connections, statement digests, sizes
// against the catalog's own figures, and plans.
#include <gtest/gtest.h>

#include <mysql.h>

#include <chrono>
#include <map>
#include <thread>

#include <unistd.h>

#include "db/cell_text.h"
#include "reports/report_table.h"
#include "reports_fixture.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using dv::shell::Json;
using dv::test::reports_fixture::MariadbReports;
using dv::test::reports_fixture::multiset;
using dv::test::reports_fixture::sorted;

// A plain client connection of its own, outside the session's pool, whose
// statement may be sent and its answer read later (one that waits on a lock).
class RawClient {
 public:
  explicit RawClient(const dv::db::mysql::MysqlConnectOptions& o) {
    m_ = mysql_init(nullptr);
    my_bool no = 0;
    mysql_optionsv(m_, MYSQL_OPT_SSL_ENFORCE, &no);
    EXPECT_NE(mysql_real_connect(m_, o.host.c_str(), o.user.c_str(), o.password->c_str(), nullptr, o.port, nullptr, 0),
              nullptr)
        << mysql_error(m_);
  }
  ~RawClient() { mysql_close(m_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void run(const std::string& sql) {
    send(sql);
    finish();
  }
  void send(const std::string& sql) {
    ASSERT_EQ(mysql_send_query(m_, sql.data(), sql.size()), 0) << mysql_error(m_);
  }
  // The answer of the statement sent: its rows dropped.
  void finish() {
    EXPECT_EQ(mysql_read_query_result(m_), 0) << mysql_error(m_);
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
  }
  unsigned long thread_id() { return mysql_thread_id(m_); }

 private:
  MYSQL* m_ = nullptr;
};

class MariadbHealthReports : public MariadbReports {
 protected:
  void SetUp() override {
    MariadbReports::SetUp();
    DV_MARIADB_OPTIONS(o);
    raw_ = o;
  }
  // Objects each report of one database looks for, in A: names with "-",
  // " " and "$", MyISAM, Aria, utf8mb3, a sequence, a system-versioned
  // table, generated and invisible columns, keys of every shape, checks,
  // an event, a trigger, a view and a procedure and a function of one name.
  void fill_health_fixture() {
    for (const std::string& sql : std::vector<std::string>{
             "CREATE TABLE `key-less` (a INT, b INT NOT NULL, UNIQUE KEY uq_b (b))",
             "CREATE TABLE `ba re` (t TINYTEXT, d DATETIME) ENGINE=MyISAM",
             "CREATE TABLE `aria$t` (id INT PRIMARY KEY, b BLOB) ENGINE=Aria",
             "CREATE TABLE old_text (id INT PRIMARY KEY COMMENT 'anahtar', ts TIMESTAMP NULL DEFAULT NULL) CHARACTER "
             "SET utf8mb3 COMMENT 'eski'",
             "CREATE SEQUENCE seq_h",
             "CREATE TABLE versioned (id INT PRIMARY KEY) WITH SYSTEM VERSIONING",
             "CREATE TABLE gen (id INT AUTO_INCREMENT PRIMARY KEY, a INT, hidden INT INVISIBLE, twice INT AS (a * 2) "
             "VIRTUAL, d DATE, opt INT NOT NULL DEFAULT 0)",
             "CREATE TABLE parent (id INT PRIMARY KEY, a INT, b INT, UNIQUE KEY uq_ab (a, b), CONSTRAINT positive "
             "CHECK (a > 0))",
             "CREATE TABLE child (id INT PRIMARY KEY, up INT, pa INT, pb INT, p2 INT, CONSTRAINT fk_self FOREIGN KEY "
             "(up) REFERENCES child (id), CONSTRAINT fk_pair FOREIGN KEY (pa, pb) REFERENCES parent (a, b), "
             "CONSTRAINT fk_p FOREIGN KEY (p2) REFERENCES parent (id))",
             "CREATE VIEW v_h AS SELECT id FROM parent",
             "CREATE TRIGGER trg_h BEFORE INSERT ON gen FOR EACH ROW SET NEW.a = NEW.a",
             "CREATE EVENT ev_h ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1",
             "CREATE PROCEDURE twin() SELECT 1",
             "CREATE FUNCTION twin() RETURNS INT RETURN 1",
             "INSERT INTO `key-less` VALUES (1, 1), (2, 2)",
             // A DELETE without WHERE would empty MyISAM's file.
             "INSERT INTO `ba re` VALUES ('x', NULL), ('y', NULL)",
             "DELETE FROM `ba re` WHERE t IS NOT NULL",
             "INSERT INTO `aria$t` VALUES (1, 'b')",
             "INSERT INTO old_text (id) VALUES (1)",
             "INSERT INTO gen (a) VALUES (1), (2)",
             "INSERT INTO parent VALUES (1, 1, 1), (2, 2, 2)",
             "INSERT INTO child VALUES (1, NULL, 1, 1, 1), (2, 1, 2, 2, 2)",
             "ANALYZE TABLE `key-less`, `ba re`, `aria$t`, old_text, gen, parent, child",
         })
      exec(sql, a_);
  }
  std::vector<std::vector<std::string>> rows_of(const std::string& sql) {
    auto r = manager_->run_query(h_, sql, std::nullopt);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    std::vector<std::vector<std::string>> out;
    if (!r) return out;
    for (const auto& row : r->rows) {
      std::vector<std::string> cells;
      for (const auto& cell : row) cells.push_back(dv::db::cell_to_text(cell).value_or("NULL"));
      out.push_back(std::move(cells));
    }
    return out;
  }
  dv::db::mysql::MysqlConnectOptions raw_;

  // Polls SQL until it answers a row (with ANSWERED false: none), at most 20 s.
  bool eventually(const std::string& sql, bool answered = true) {
    for (int i = 0; i < 200; ++i) {
      if (rows_of(sql).empty() != answered) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

TEST_F(MariadbHealthReports, HealthRowsOverTheFixture) {
  fill_health_fixture();
  const Json in_a = {{"database", a_}};
  const Json ref = "child -> parent";
  std::vector<std::string> uncommented;
  // Four of a sequence's columns carry comments of their own.
  const std::set<std::string> commented = {"old_text.id", "seq_h.start_value", "seq_h.increment", "seq_h.cycle_option",
                                           "seq_h.cycle_count"};
  for (const auto& c : columns_of(a_))
    if (!commented.count(c)) uncommented.push_back(c);
  struct Case {
    const char* command;
    Json args;
    std::vector<std::string> want;  // sorted texts of the reply's elements
  };
  const std::vector<Case> cases = {
      {"list_tables_without_pk", in_a, {"ba re", "key-less"}},
      {"list_tables_without_index", in_a, {"ba re"}},
      {"list_tables_myisam", in_a, {"ba re"}},
      {"list_tables_utf8mb3", in_a, {"old_text"}},
      {"list_collation_mismatches", in_a, {"old_text"}},
      {"list_large_tables", in_a, {}},
      {"list_empty_tables", in_a, {"ba re"}},
      {"list_tables_special_chars", in_a, {"aria$t", "ba re", "key-less"}},
      // A view's comment is VIEW; sequences and versioned tables have none.
      {"list_tables_without_comments",
       in_a,
       {"aria$t", "ba re", "child", "gen", "key-less", "parent", "seq_h", "versioned"}},
      {"check_fk_integrity", in_a, {"aria$t", "ba re", "child", "gen", "key-less", "old_text", "parent"}},
      {"list_sequences_health", in_a, {"seq_h"}},
      {"list_system_versioned_tables", in_a, {"versioned"}},

      {"list_columns_without_comments", in_a, uncommented},
      {"list_columns_without_defaults",
       in_a,
       {"aria$t.id", "child.id", "key-less.b", "old_text.id", "parent.id", "seq_h.cache_size", "seq_h.cycle_count",
        "seq_h.cycle_option", "seq_h.increment", "seq_h.maximum_value", "seq_h.minimum_value",
        "seq_h.next_not_cached_value", "seq_h.start_value", "v_h.id", "versioned.id"}},
      {"list_tables_with_timestamps", in_a, {"old_text"}},
      {"list_tables_zero_date", in_a, {"ba re", "gen", "old_text"}},
      // Tiny text and blob are not among its types.
      {"list_tables_with_blob", in_a, {"aria$t"}},
      {"list_tables_with_auto_increment", in_a, {"gen"}},
      {"list_tables_with_invisible_cols", in_a, {"gen"}},
      {"list_tables_with_generated_cols", in_a, {"gen"}},

      {"list_tables_with_multiple_fk", in_a, {"child"}},
      {"list_tables_with_composite_fk", in_a, {"child"}},
      {"list_tables_with_self_reference", in_a, {"child"}},
      {"list_tables_with_foreign_keys", in_a, {"child"}},
      {"list_fk_without_index", in_a, {"child"}},
      {"list_foreign_keys", in_a, {"child -> child", "child -> parent", "child -> parent", "child -> parent"}},
      {"list_tables_with_check_constraints", in_a, {"parent"}},
      {"list_indexes", in_a, {"PRIMARY", "fk_p", "fk_pair", "fk_self", "uq_ab", "uq_b"}},
      {"list_index_usage", in_a, {"PRIMARY", "fk_p", "fk_pair", "fk_self", "uq_ab", "uq_b"}},
      {"list_duplicate_indexes", in_a, {"PRIMARY", "fk_pair", "uq_ab"}},

      {"list_table_dependencies", in_a, {"child -> child", "child -> parent", "child -> parent", "child -> parent"}},
      {"list_event_dependencies", in_a, {"ev_h -> SELECT 1"}},
      {"list_routine_dependencies", in_a, {"twin -> FUNCTION", "twin -> PROCEDURE"}},
      {"list_trigger_dependencies", in_a, {"trg_h -> gen"}},
      {"list_routine_definitions", in_a, {R"(["twin","RETURN 1"])", R"(["twin","SELECT 1"])"}},
      {"list_columns", {{"database", a_}, {"table", "gen"}}, {"a", "d", "hidden", "id", "opt", "twice"}},
      {"list_columns", {{"database", a_}, {"table", "nope"}}, {}},
      {"list_routines_health", in_a, {"twin", "twin"}},
      {"list_table_comments", in_a, {R"(["old_text","eski"])", R"(["v_h","VIEW"])"}},

      {"get_engine_distribution", in_a, {R"(["Aria",1])", R"(["InnoDB",5])", R"(["MyISAM",1])"}},
      {"get_table_row_estimates",
       in_a,
       {R"(["aria$t",1])", R"(["ba re",0])", R"(["child",2])", R"(["gen",2])", R"(["key-less",2])",
        R"(["old_text",1])", R"(["parent",2])"}},
      // MyISAM keeps a deleted row's space.
      {"list_table_fragmentation", in_a, {R"(["ba re",40])"}},
      {"get_replication_status", Json::object(), {}},
  };
  std::set<std::string> covered;
  for (const Case& c : cases) {
    covered.insert(c.command);
    EXPECT_EQ(multiset(reply(c.command, c.args)), sorted(c.want)) << c.command << " " << c.args.dump();
  }

  // One definition, in order: the view's reply is introspect_views'.
  const Json views = reply("list_view_definitions", in_a);
  EXPECT_EQ(views, reply("introspect_views", in_a));
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(reply("list_view_dependencies", in_a), Json::array({"v_h -> " + views[0][1].get<std::string>()}));
  EXPECT_NE(views[0][1].get<std::string>().find("`parent`"), std::string::npos);

  // Sizes as the catalog's own figures add up.
  const auto figures = rows_of("SELECT table_name, data_length, index_length, table_type FROM information_schema.tables "
                               "WHERE table_schema = " + quoted(a_));
  std::map<std::string, std::int64_t> sizes;
  double bytes = 0;
  for (const auto& f : figures) {
    if (f[3] == "VIEW") continue;
    const std::int64_t n = std::stoll(f[1]) + std::stoll(f[2] == "NULL" ? "0" : f[2]);
    bytes += static_cast<double>(n);
    if (f[3] == "BASE TABLE") sizes[f[0]] = n;
  }
  const Json by_size = reply("list_table_sizes", in_a);
  ASSERT_EQ(by_size.size(), sizes.size()) << by_size.dump();
  for (std::size_t i = 0; i < by_size.size(); ++i) {
    EXPECT_EQ(by_size[i][1], sizes.at(by_size[i][0].get<std::string>())) << by_size.dump();
    if (i) {
      EXPECT_GE(by_size[i - 1][1].get<std::int64_t>(), by_size[i][1].get<std::int64_t>());
    }
  }
  // The server's DECIMAL quotient keeps eight places.
  EXPECT_NEAR(reply("get_database_size_mb", in_a).get<double>(), bytes / 1024 / 1024, 5e-9);
  EXPECT_EQ(reply("get_database_size_mb", Json::object()), 0.0);
  // Index sizes, a sum per name over every table: the digits of a DECIMAL.
  std::map<std::string, std::int64_t> pages;
  for (const auto& r : rows_of("SELECT index_name, stat_value, @@innodb_page_size FROM mysql.innodb_index_stats WHERE "
                               "stat_name = 'size' AND database_name = " + quoted(a_)))
    pages[r[0]] += std::stoll(r[1]) * std::stoll(r[2]);
  Json want_pages = Json::array();
  for (const auto& [name, n] : pages) want_pages.push_back(Json::array({name, n}));
  ASSERT_GT(pages.at("PRIMARY"), 16384) << "PRIMARY of five InnoDB tables";
  EXPECT_EQ(multiset(reply("get_index_size_report", in_a)), multiset(want_pages));

  for (const char* row : {"list_view_definitions", "list_view_dependencies", "list_table_sizes",
                          "get_database_size_mb", "get_index_size_report"})
    covered.insert(row);
  for (const char* row : {"list_metadata_locks", "list_table_locks", "list_active_transactions", "list_lock_waits",
                          "list_blocking_sessions"})
    covered.insert(row);  // LocksOfRawConnections
  for (const char* row : {"list_long_running_queries", "list_top_queries_by_rows", "list_top_queries_by_time",
                          "list_slow_queries", "list_unused_indexes"})
    covered.insert(row);  // DigestsAndUnusedIndexes
  for (const char* row : {"get_active_connection_count", "get_innodb_status", "explain_query_json",
                          "analyze_query_json"})
    covered.insert(row);  // ServerStatusAndPlans
  for (const auto& row : dv::reports::kHealthReports)
    EXPECT_TRUE(covered.count(std::string(row.command))) << row.command;

  // No database: the literal is empty and matches no schema.
  for (const char* row : {"list_tables_without_pk", "list_foreign_keys", "get_engine_distribution"})
    EXPECT_EQ(reply(row, Json::object()), Json::array()) << row;
}

TEST_F(MariadbHealthReports, LargeTablesAreAboveAMillionRows) {
  exec("CREATE TABLE million (id INT) ENGINE=MyISAM", a_);
  exec("CREATE TABLE million_and_one (id INT) ENGINE=MyISAM", a_);
  exec("INSERT INTO million SELECT seq FROM seq_1_to_1000000", a_);
  exec("INSERT INTO million_and_one SELECT seq FROM seq_1_to_1000001", a_);
  EXPECT_EQ(reply("list_large_tables", {{"database", a_}}), Json::array({"million_and_one"}));
}

TEST_F(MariadbHealthReports, LocksOfRawConnections) {
  exec("CREATE TABLE lk (id INT PRIMARY KEY, v INT)", a_);
  exec("CREATE TABLE lk2 (id INT PRIMARY KEY)", a_);
  exec("CREATE TABLE lk3 (id INT PRIMARY KEY)", a_);
  exec("INSERT INTO lk VALUES (1, 0)", a_);
  const std::string lk = "`" + a_ + "`.lk";
  RawClient holder(raw_), waiter(raw_), tables(raw_), alter(raw_);
  holder.run("START TRANSACTION");
  holder.run("UPDATE " + lk + " SET v = 1 WHERE id = 1");
  waiter.run("SET SESSION innodb_lock_wait_timeout = 30");
  waiter.send("UPDATE " + lk + " SET v = 2 WHERE id = 1");
  const std::string ids = "SELECT CAST(trx_id AS CHAR) FROM information_schema.innodb_trx WHERE trx_mysql_thread_id = ";
  ASSERT_TRUE(eventually(ids + std::to_string(waiter.thread_id()) + " AND trx_state = 'LOCK WAIT'"));
  const std::string held = rows_of(ids + std::to_string(holder.thread_id())).at(0).at(0);
  const std::string waiting = rows_of(ids + std::to_string(waiter.thread_id())).at(0).at(0);

  const auto has = [](const Json& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  const Json active = reply("list_active_transactions", {{"database", a_}});
  EXPECT_TRUE(has(active, held) && has(active, waiting)) << active.dump() << " " << held << " " << waiting;
  const Json waits = reply("list_lock_waits", Json::object());
  EXPECT_TRUE(has(waits, waiting) && !has(waits, held)) << waits.dump();
  const Json blocking = reply("list_blocking_sessions", Json::object());
  EXPECT_TRUE(has(blocking, held) && !has(blocking, waiting)) << blocking.dump();

  // Two tables of A in use: A twice (other tests' databases may stand too).
  tables.run("LOCK TABLES `" + a_ + "`.lk2 READ, `" + a_ + "`.lk3 READ");
  const Json in_use = reply("list_table_locks", {{"database", a_}});
  EXPECT_GE(std::count(in_use.begin(), in_use.end(), a_), 2) << in_use.dump();

  // An ALTER waits for the open transaction's metadata lock.
  alter.run("SET SESSION lock_wait_timeout = 30");
  alter.send("ALTER TABLE " + lk + " ADD COLUMN w INT");
  ASSERT_TRUE(eventually("SELECT 1 FROM performance_schema.metadata_locks WHERE lock_status = 'PENDING' AND "
                         "object_schema = " + quoted(a_) + " AND object_name = 'lk'"));
  EXPECT_TRUE(has(reply("list_metadata_locks", {{"database", a_}}), "lk"));

  holder.run("ROLLBACK");
  waiter.finish();
  alter.finish();
  tables.run("UNLOCK TABLES");
  EXPECT_FALSE(has(reply("list_metadata_locks", Json::object()), "lk"));
  // The server's InnoDB transaction tables are a copy it renews only once
  // nobody has read them for 0.1 s: their news of the waiter's end first.
  ASSERT_TRUE(eventually(ids + std::to_string(waiter.thread_id()), false));
  EXPECT_FALSE(has(reply("list_lock_waits", Json::object()), waiting));
}

TEST_F(MariadbHealthReports, DigestsAndUnusedIndexes) {
  exec("CREATE TABLE ui (id INT PRIMARY KEY, k INT, KEY k_idx (k))", a_);
  exec("INSERT INTO ui VALUES (1, 1), (2, 2)", a_);
  EXPECT_EQ(reply("list_unused_indexes", {{"database", a_}}), Json::array({"ui", "ui"}));

  // The server digests statements of the text protocol: run by its client.
  // The statement reports' test clears the digests: not between our run and read.
  const dv::test::ProcessLock digests("mariadb-digests");
  DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
  DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
  DV_SERVER_VALUE(user, "DV_MARIADB_USER");
  DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
  const std::string alias = "probe_" + std::to_string(::getpid());
  const std::string script = "SELECT SLEEP(0.3) AS `" + alias + "`;\nSELECT * FROM ui FORCE INDEX (k_idx) WHERE k = 1;\n";
  const auto ran = dv::test::run_process(
      {"mariadb", "--no-defaults", "--protocol=TCP", "-h", host, "-P", port, "-u", user, "--batch", a_}, script,
      {"MYSQL_PWD=" + password});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_EQ(reply("list_unused_indexes", {{"database", a_}}), Json::array({"ui"}));

  const std::string digest = "SELECT `SLEEP` (?) AS `" + alias + "` ";
  // Other tests' statements move the digests between two reads: compare the
  // lists of one moment, the slow list read alike before and after.
  Json slow, long_running;
  for (int attempt = 0; attempt < 20; ++attempt) {
    slow = reply("list_slow_queries", Json::object());
    long_running = reply("list_long_running_queries", {{"database", a_}});
    if (reply("list_slow_queries", Json::object()) == slow) break;
  }
  EXPECT_NE(std::find(long_running.begin(), long_running.end(), digest), long_running.end()) << long_running.dump();
  EXPECT_LE(slow.size(), 20u);
  // Both order by the average; the long-running ones are the slow ones above a millisecond.
  for (const auto& text : long_running)
    EXPECT_NE(std::find(slow.begin(), slow.end(), text), slow.end()) << text << " " << slow.dump();
  for (const char* command : {"list_top_queries_by_rows", "list_top_queries_by_time"}) {
    const Json r = reply(command, Json::object());
    EXPECT_LE(r.size(), 20u) << command;
    EXPECT_FALSE(r.empty()) << command;
    for (const auto& text : r) EXPECT_TRUE(text.is_string()) << command;
  }
}

TEST_F(MariadbHealthReports, ServerStatusAndPlans) {
  exec("CREATE TABLE kept (id INT PRIMARY KEY, v INT)", a_);
  exec("INSERT INTO kept VALUES (1, 10), (2, 20)", a_);
  // Connections come and go with other tests: compare when the count holds.
  bool compared = false;
  for (int i = 0; i < 10 && !compared; ++i) {
    const auto before = rows_of("SELECT COUNT(id) FROM information_schema.processlist").at(0).at(0);
    const Json count = reply("get_active_connection_count", {{"database", "ignored"}});
    const auto after = rows_of("SELECT COUNT(id) FROM information_schema.processlist").at(0).at(0);
    if (before != after) continue;
    EXPECT_EQ(count, std::stoll(before));
    compared = true;
  }
  EXPECT_TRUE(compared);
  const std::string status = reply("get_innodb_status", Json::object()).get<std::string>();
  EXPECT_EQ(status.rfind("InnoDB\n\n", 0), 0u) << status.substr(0, 80);
  EXPECT_NE(status.find("TRANSACTIONS"), std::string::npos);

  const Json explain = Json::parse(reply("explain_query_json", {{"database", a_}, {"sql", "SELECT * FROM kept WHERE id = 1"}})
                                       .get<std::string>());
  EXPECT_TRUE(explain.contains("query_block")) << explain.dump();
  const Json analyze = Json::parse(reply("analyze_query_json", {{"database", a_}, {"sql", "SELECT v FROM kept WHERE v > 5"}})
                                       .get<std::string>());
  EXPECT_TRUE(analyze["query_block"].contains("r_loops")) << analyze.dump();

  // ANALYZE runs what it analyses: a write is refused and changes nothing.
  for (const char* write : {"UPDATE kept SET v = 0", "DELETE FROM kept"}) {
    const auto r = invoke("analyze_query_json", {{"handle", handle_}, {"database", a_}, {"sql", write}});
    EXPECT_EQ(r.error(), "Sorgu çalıştırılamadı: 1792 (25006): Cannot execute statement in a READ ONLY transaction")
        << write;
  }
  EXPECT_EQ(texts("SELECT CONCAT(id, ':', v) FROM `" + a_ + "`.kept ORDER BY id"),
            (std::vector<std::string>{"1:10", "2:20"}));
  // The session is not left read-only.
  exec("INSERT INTO kept VALUES (3, 30)", a_);
  EXPECT_EQ(invoke("explain_query_json", {{"handle", handle_}, {"database", a_}, {"sql", ""}}).error().rfind(
                "Sorgu çalıştırılamadı: 1064 (42000)", 0),
            0u);
}

}  // namespace
