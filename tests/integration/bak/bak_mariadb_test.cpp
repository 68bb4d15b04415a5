// Tables of a written backup copied into the test MariaDB: every row as
// written, a table named twice, and the failures the command reports.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bak/bak_catalog.h"
#include "bak/migrate.h"
#include "db/manager/manager.h"
#include "integration/mariadb/mariadb_env.h"
#include "support/bak_writer.h"
#include "support/files.h"
#include "support/hex_text.h"
#include "support/own_mariadb.h"
#include "support/temp_dir.h"
#include "unit/bak/bak_fixture.h"

namespace dv::bak {
namespace {

namespace w = dv::test::bak;

// The false asks for lower-case digits, as MariaDB's MD5() writes them; the data column uses the
// default form to match HEX(), which writes capitals.
std::string md5_hex(const std::string& s) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), digest, &n, EVP_md5(), nullptr);
  return dv::test::hex_text(std::string(reinterpret_cast<char*>(digest), n), false);
}

// The sign is written apart because whole units alone would lose it: -5 gives a = 5, then "-",
// "0", "." and a padded "05", so "-0.05". MariaDB prints a DECIMAL with two places the same way.
std::string cents_text(long long c) {
  const long long a = c < 0 ? -c : c;
  return (c < 0 ? "-" : "") + std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100);
}

// 2,500 rows over several pages, and the text each should read back as in
// MariaDB (nulls as N, bytes in hex).
struct BigTable {
  w::Table table;
  // One line per row, fields parted by | and lines by a newline, in the order of id. The query in
  // the test has to build exactly the same text.
  std::string expected;
};

BigTable big_table() {
  BigTable b;
  b.table.id = 800;
  b.table.name = "Big";
  b.table.columns = {{"id", 56, 4, 10, 0, false}, {"name", 231, 100}, {"amount", 106, 5, 10, 2},
                     {"flag", 104, 1},            {"data", 165, 16},   {"note", 167, 20}};
  // The divisors 5, 7, 10 and 11 spread nulls and odd text differently per column, so they meet in
  // changing combinations. A change to one of them also changes the counts the test expects.
  for (int i = 1; i <= 2500; ++i) {
    w::Row row;
    const std::string name = "ad_" + std::to_string(i) + (i % 7 == 0 ? "ş'" : "");
    // Runs from -4963 to 87500 and turns positive at row 136, so both signs are stored.
    const long long cents = i * 37LL - 5000;
    // Built from a list of characters because the zero byte in the middle would end a C string.
    // Row 258 holds 02 00 FF.
    const std::string data = {static_cast<char>(i & 0xFF), '\0', static_cast<char>(0xFF)};
    // The word NULL as plain text must not be confused with a real null, and the closing backslash
    // would swallow the end quote of a badly escaped SQL literal.
    const std::string notes[] = {"NULL", "", "O'Brien", "ends\\", "n" + std::to_string(i)};
    // The values follow the order of the columns. An amount is one sign byte, 0 for negative and 1
    // otherwise, and then the size without sign as four little-endian bytes: row 1 is 0 followed
    // by 4963. An empty w::Value is a null.
    row.values = {w::le32(static_cast<std::uint32_t>(i)),
                  i % 10 == 3 ? w::Value{} : w::utf16(name),
                  std::string(1, cents < 0 ? '\0' : '\1') + w::le32(static_cast<std::uint32_t>(cents < 0 ? -cents : cents)),
                  std::string(1, static_cast<char>(i % 2)),
                  i % 11 == 0 ? w::Value{} : data,
                  i % 5 == 1 ? w::Value{} : notes[i % 5]};
    b.table.rows.push_back(row);
    // The newline goes between rows and not after the last, as SEPARATOR does it in GROUP_CONCAT.
    if (i > 1) b.expected += '\n';
    b.expected += std::to_string(i) + "|" + (i % 10 == 3 ? "N" : name) + "|" + cents_text(cents) + "|" +
                  std::to_string(i % 2) + "|" + (i % 11 == 0 ? "N" : dv::test::hex_text(data)) + "|" +
                  (i % 5 == 1 ? "N" : notes[i % 5]);
  }
  return b;
}

class BakMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_PROFILE(profile);
    auto h = manager_.connect(profile);
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
    // Names the database after the running test, in lower case, so tests do not share one.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (auto& c : test) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    db_ = "dv_bak_" + test;
    exec("DROP DATABASE IF EXISTS `" + db_ + "`");
    exec("CREATE DATABASE `" + db_ + "` CHARACTER SET utf8mb4");
  }
  void TearDown() override {
    // The session id is empty when SetUp did not get as far as a connection; there is nothing to
    // drop then.
    if (h_.session_id.empty()) return;
    (void)manager_.execute(h_, "DROP DATABASE IF EXISTS `" + db_ + "`", std::nullopt);
    (void)manager_.disconnect(h_);
  }
  // Runs with no default database, so statements must name it themselves, unlike those given to
  // scalar, which run inside db_.
  void exec(const std::string& sql) {
    auto r = manager_.execute(h_, sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Answers the first cell of the first row as text, an empty string when there is none, and "?"
  // for a cell that is neither text nor a whole number, a null included.
  std::string scalar(const std::string& sql) {
    auto r = manager_.run_query(h_, sql, db_);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    if (!r || r->rows.empty() || r->rows[0].empty()) return {};
    const auto& cell = r->rows[0][0];
    if (const auto* s = std::get_if<std::string>(&cell)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
    return "?";
  }
  // Always the same path: a second call replaces the file, which also brings back one that was
  // cut.
  std::string write(const w::Spec& spec) {
    dv::test::write_file(dir_.path() / "m.bak", w::bak_bytes(spec));
    return (dir_.path() / "m.bak").string();
  }

  dv::test::TempDir dir_;
  dv::db::DbManager manager_;
  dv::db::ConnectionHandle h_;
  std::string db_;
};

TEST_F(BakMigration, EveryRowArrivesAsWritten) {
  const BigTable big = big_table();
  w::Spec spec = w::two_table_spec();
  spec.tables.push_back(big.table);
  auto done = migrate_bak_to_mariadb(manager_, h_, write(spec), {"big", "People", "BIG", "missing"}, db_);
  ASSERT_TRUE(done) << done.error();
  // Names are matched without regard to case and answered as the backup spells them, in the order
  // asked. "BIG" repeats "big" and is copied once, and "missing" is left out without an error.
  EXPECT_EQ(done->transferred_tables, (std::vector<std::string>{"Big", "People"}));
  EXPECT_EQ(done->total_tables, 2u);
  EXPECT_EQ(done->message, "2 tablo başarıyla hedef veritabanına aktarıldı.");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `Big`"), "2500");
  // One digest compares all 2500 rows at once. IFNULL is needed because CONCAT_WS skips nulls,
  // which would shift the fields; ORDER BY fixes the order the expected text was built in.
  EXPECT_EQ(scalar("SELECT MD5(GROUP_CONCAT(CONCAT_WS('|', id, IFNULL(name, 'N'), amount, flag, "
                   "IFNULL(HEX(data), 'N'), IFNULL(note, 'N')) ORDER BY id SEPARATOR '\\n')) FROM `Big`"),
            md5_hex(big.expected));
  // Every fifth row has a real null and another fifth the word NULL: 2500 / 5 is 500 for each, so
  // neither may turn into the other.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `Big` WHERE note IS NULL"), "500");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `Big` WHERE note = 'NULL'"), "500");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `People` WHERE city IS NULL"), "1");
  EXPECT_EQ(scalar("SELECT city FROM `People` WHERE id = 1"), "İzmir");
}

TEST_F(BakMigration, FailuresEndTheCommandAndEarlierTablesStay) {
  w::Spec spec = w::two_table_spec();
  // Has no columns, and MariaDB refuses to create such a table; the last but one case below needs
  // that.
  w::Table empty;
  empty.id = 810;
  empty.name = "empty";
  spec.tables.push_back(empty);
  const std::string path = write(spec);

  // Asking for no tables is a success that copied nothing.
  auto none = migrate_bak_to_mariadb(manager_, h_, path, {}, db_);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->total_tables, 0u);
  EXPECT_EQ(none->message, "0 tablo başarıyla hedef veritabanına aktarıldı.");

  auto no_db = migrate_bak_to_mariadb(manager_, h_, path, {"People"}, db_ + "_missing");
  ASSERT_FALSE(no_db);
  EXPECT_TRUE(no_db.error().starts_with("Hedef veritabanı seçilemedi: ")) << no_db.error();

  // A table already there with other columns refuses the rows.
  exec("CREATE TABLE `" + db_ + "`.`orders` (x INT)");
  // The tables are taken in this order: People is complete, orders fails on its rows, and empty is
  // not reached. The two counts below check both ends.
  auto insert = migrate_bak_to_mariadb(manager_, h_, path, {"People", "orders", "empty"}, db_);
  ASSERT_FALSE(insert);
  EXPECT_TRUE(insert.error().starts_with("Tablo verisi aktarılamadı (orders): ")) << insert.error();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `People`"), "3");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = 'empty'"),
            "0");

  // Asked for alone, so that its failing CREATE TABLE is what ends the command.
  auto create = migrate_bak_to_mariadb(manager_, h_, path, {"empty"}, db_);
  ASSERT_FALSE(create);
  EXPECT_TRUE(create.error().starts_with("Tablo oluşturulamadı (empty): ")) << create.error();

  auto file = migrate_bak_to_mariadb(manager_, h_, (dir_.path() / "none.bak").string(), {"People"}, db_);
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().starts_with("Dosya açılamadı: ")) << file.error();
}

// A file cut anywhere before its last announced page copies nothing: a cut
// one answered "2 tablo başarıyla hedef veritabanına aktarıldı." over empty
// or short tables.
TEST_F(BakMigration, NoCutOfTheFileBeforeItsLastPageIsCopied) {
  const w::Spec spec = w::two_table_spec();
  const std::string path = write(spec);
  auto whole = open_bak_stream(path);
  ASSERT_TRUE(whole) << whole.error();
  // The first byte behind the last page; the loop starts with a file one byte short of it.
  const std::uint64_t pages_end = whole->data_start() + whole->data_length();
  int wrong = 0;
  // Tries every length from pages_end - 1 down to 0. Going down means truncate only ever shortens
  // the file and one file serves for all lengths. Five wrong answers are enough to stop.
  for (std::uint64_t size = pages_end; size-- > 0 && wrong < 5;) {
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    auto done = migrate_bak_to_mariadb(manager_, h_, path, {"People", "orders"}, db_);
    // No cut may succeed. Where the cut lies inside the pages the error must say the file is cut
    // short; before data_start the headers themselves are damaged, and any error will do.
    if (done) {
      ++wrong;
      ADD_FAILURE() << "cut to " << size << " bytes: " << done->message;
    } else if (size >= whole->data_start() && !done.error().starts_with("Yedek dosyası eksik (kesilmiş): ")) {
      ++wrong;
      ADD_FAILURE() << "cut to " << size << " bytes: " << done.error();
    }
  }
  // Not even an empty table may be left: the cut has to be noticed before the first CREATE TABLE.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE()"), "0");
  // The same road with the whole file copies every row.
  auto done = migrate_bak_to_mariadb(manager_, h_, write(spec), {"People", "orders"}, db_);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `People`"), "3");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `orders`"), "2");
}

// A server of the test's own dies while the rows after the second chunk wait
// in a trigger: the failure names the table and the rows it kept.
TEST(BakMigrationKilled, AServerLostMidTableSaysWhichTableHoldsPartialRows) {
  // The server is killed below, which would break other tests on a shared one.
  dv::test::OwnMariadb server;
  w::Spec spec;
  spec.tables = {big_table().table};
  dv::test::TempDir dir;
  dv::test::write_file(dir.path() / "m.bak", w::bak_bytes(spec));
  auto reader = open_bak_stream((dir.path() / "m.bak").string());
  ASSERT_TRUE(reader) << reader.error();
  // Read here so that the table can be made with the same column definitions the command would
  // use, with the trigger already on it.
  auto catalog = read_bak_catalog(*reader);
  ASSERT_TRUE(catalog) << catalog.error();
  // The command's own CREATE TABLE IF NOT EXISTS then finds the table with its trigger.
  server.sql("CREATE DATABASE shop;\nUSE shop;\n" + mariadb_create_table(catalog->inspection.tables.at(0)) +
             "CREATE TRIGGER hold BEFORE INSERT ON `Big` FOR EACH ROW SET @x = IF(NEW.id = 201, SLEEP(600), 0);\n");
  dv::db::DbManager manager;
  auto h = manager.connect(server.profile());
  ASSERT_TRUE(h) << h.error().message();
  // The copy blocks in the trigger, so it runs on a thread of its own while this one watches and
  // kills the server. It borrows the locals by reference; run.get() below ends that before they
  // go.
  auto run = std::async(std::launch::async, [&] {
    return migrate_bak_to_mariadb(manager, *h, (dir.path() / "m.bak").string(), {"Big"}, "shop");
  });
  // Once the sleep shows, rows 1 to 200 are stored and the insert that begins with row 201 hangs.
  // Killing earlier could leave fewer rows than the message is checked for.
  while (server.sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep'") != "1\n")
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  server.kill9();
  auto done = run.get();
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Tablo verisi aktarılamadı (Big): ")) << done.error();
  // The figure counts rows of finished inserts; the insert that was hanging adds none.
  EXPECT_TRUE(done.error().ends_with(" — 'Big' tablosunda yarım satırlar kaldı: 200 satır aktarıldı, kalanı aktarılmadı."))
      << done.error();
  server.restart();
  // After the restart the server itself confirms the 200: the rows reported as kept are really
  // there, and nothing of the broken insert is.
  EXPECT_EQ(server.sql("SELECT COUNT(*) FROM shop.Big"), "200\n");
  (void)manager.disconnect(*h);
}

}  // namespace
}  // namespace dv::bak
