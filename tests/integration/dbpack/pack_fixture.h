// What the pack tests on the test MariaDB share: events recorded as they
// come, a plain client connection with several statements a call, and a
// fixture that creates databases of the test's own prefix, drops them at
// the end and compares their tables by CHECKSUM TABLE.
#pragma once

#include <gtest/gtest.h>

#include <mysql.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/event_sink.h"
#include "db/manager/manager.h"
#include "integration/mariadb/mariadb_env.h"

namespace dv::dbpack::pack_test {

using Json = nlohmann::ordered_json;

// A database of every kind of object but views: two routines (DEFINER= in
// a body's literal), two triggers in order on one table, an event.
inline constexpr const char* kObjectsSql = R"SQL(
CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(100));
CREATE TABLE items (id INT PRIMARY KEY, qty INT);
CREATE PROCEDURE p_note(IN w VARCHAR(100)) BEGIN INSERT INTO log (what) VALUES (CONCAT('DEFINER=x y ', w)); END;
CREATE FUNCTION f_twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2;
CREATE TRIGGER t_first BEFORE INSERT ON items FOR EACH ROW SET NEW.qty = NEW.qty + 1;
CREATE TRIGGER t_second BEFORE INSERT ON items FOR EACH ROW FOLLOWS t_first SET NEW.qty = NEW.qty * 10;
CREATE EVENT e_clean ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM log;
INSERT INTO items VALUES (1, 1);
)SQL";

// Events as they come; a hook sees each one first.
class Events final : public dv::EventSink {
 public:
  std::function<void(const Json&)> hook;
  void emit(std::string_view event, const Json& payload) override {
    EXPECT_EQ(event, "job-progress");
    if (hook) hook(payload);
    std::lock_guard lock(mutex_);
    all_.push_back(payload);
  }
  std::vector<Json> all() {
    std::lock_guard lock(mutex_);
    return all_;
  }
  Json last() {
    std::lock_guard lock(mutex_);
    return all_.empty() ? Json() : all_.back();
  }

 private:
  std::mutex mutex_;
  std::vector<Json> all_;
};

// A plain client connection with several statements a call, as a restore
// replays a pack.
class Client {
 public:
  explicit Client(const dv::db::mysql::MysqlConnectOptions& o) {
    m_ = mysql_init(nullptr);
    my_bool no = 0;
    mysql_optionsv(m_, MYSQL_OPT_SSL_ENFORCE, &no);
    mysql_optionsv(m_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    EXPECT_NE(mysql_real_connect(m_, o.host.c_str(), o.user.c_str(), o.password ? o.password->c_str() : nullptr, nullptr, o.port, nullptr,
                                 CLIENT_MULTI_STATEMENTS),
              nullptr)
        << mysql_error(m_);
  }
  ~Client() { mysql_close(m_); }
  // Runs SQL to its last result; the rows of the last result set, as text.
  std::vector<std::vector<std::string>> run(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    if (mysql_real_query(m_, sql.data(), sql.size()) != 0) {
      ADD_FAILURE() << mysql_error(m_) << "\n" << sql.substr(0, 300);
      return rows;
    }
    do {
      if (MYSQL_RES* res = mysql_store_result(m_)) {
        rows.clear();
        const unsigned n = mysql_num_fields(res);
        while (MYSQL_ROW r = mysql_fetch_row(res)) {
          std::vector<std::string> row;
          for (unsigned i = 0; i < n; ++i) row.push_back(r[i] ? r[i] : "NULL");
          rows.push_back(std::move(row));
        }
        mysql_free_result(res);
      }
    } while (mysql_next_result(m_) == 0);
    EXPECT_EQ(mysql_errno(m_), 0u) << mysql_error(m_) << "\n" << sql.substr(0, 300);
    return rows;
  }

 private:
  MYSQL* m_ = nullptr;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> split_pieces(const std::string& text) {
  std::vector<std::string> out;
  const std::string sep = "\n-- <<STMT>>\n";
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(sep, at)) != std::string::npos; at = end + sep.size())
    out.push_back(text.substr(at, end - at));
  if (at < text.size()) out.push_back(text.substr(at));
  return out;
}

class PackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_OPTIONS(o);
    options_ = o;
    DV_MARIADB_PROFILE(p);
    auto h = manager_.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    prefix_ = "dv_pk_" + test;
    client_ = std::make_unique<Client>(options_);
  }
  void TearDown() override {
    if (client_)
      for (const auto& d : created_) client_->run("DROP DATABASE IF EXISTS " + q(d));
    if (!h_.session_id.empty()) (void)manager_.disconnect(h_);
  }
  static std::string q(const std::string& name) {
    std::string out = "`";
    for (char c : name) {
      out += c;
      if (c == '`') out += '`';
    }
    return out + "`";
  }
  std::string make_db(const std::string& suffix, const std::string& body) {
    const std::string name = prefix_ + suffix;
    created_.push_back(name);
    client_->run("DROP DATABASE IF EXISTS " + q(name) + "; CREATE DATABASE " + q(name) +
                 " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci; USE " + q(name) + ";" + body);
    return name;
  }
  // CHECKSUM TABLE of every base table of the databases, by name.
  std::map<std::string, std::string> checksums(const std::vector<std::string>& dbs) {
    std::map<std::string, std::string> out;
    for (const auto& d : dbs) {
      for (const auto& t : client_->run("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                                        escape(d) + "' AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME")) {
        auto r = client_->run("CHECKSUM TABLE " + q(d) + "." + q(t[0]));
        out[d + "." + t[0]] = r.empty() ? "?" : r[0][1];
      }
    }
    return out;
  }
  static std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\'' || c == '\\') out += c;
      out += c;
    }
    return out;
  }

  dv::db::mysql::MysqlConnectOptions options_;
  dv::db::DbManager manager_;
  dv::db::ConnectionHandle h_;
  std::string prefix_;
  std::unique_ptr<Client> client_;
  std::vector<std::string> created_;
};

}  // namespace dv::dbpack::pack_test
