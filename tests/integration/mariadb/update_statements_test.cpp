// The update generator on the real MariaDB: a table of awkward columns
// copied and scrambled, the generated statements run by the mariadb client
// on the copy, and both tables' checksums compared.
#include <gtest/gtest.h>

#include "db/cell_text.h"
#include "reports_fixture.h"
#include "support/process.h"

namespace {

using dv::shell::Json;
using dv::test::reports_fixture::MariadbReports;

// Checks that generated UPDATE statements can restore a table exactly. Table a holds the original
// rows and b a copy whose stored columns are overwritten; the statements are generated from a, run
// by the mariadb client inside b, and must make the two checksums equal again. In between, the
// text of some statements is checked value by value, and the end covers requests that yield
// nothing or are refused.
TEST_F(MariadbReports, GeneratedUpdatesRestoreAScrambledCopy) {
  const std::string table = "o'r`d";
  const std::string in_a = q(a_) + "." + q(table), in_b = q(b_) + "." + q(table);
  // Leaves out g and vg, since generated columns take no values. It names inv because an invisible
  // column is skipped unless it is listed.
  const std::string stored = "id, y, bits, p, bl, t, f, fl, u, inv, amount, dt, `n``q`, bo, vb";
  exec("CREATE TABLE " + in_a +
       " (id INT PRIMARY KEY, y YEAR, bits BIT(10), p POINT, bl BLOB, t TEXT, f DOUBLE, fl FLOAT, u BIGINT "
       "UNSIGNED, inv INT INVISIBLE, g INT AS (id * 2) STORED, vg VARCHAR(20) AS (CONCAT('v', id)) VIRTUAL, amount "
       "DECIMAL(30,10), dt DATETIME(6), `n``q` VARCHAR(10), bo BOOLEAN, vb VARBINARY(8)) CHARACTER SET utf8mb4");
  exec("INSERT INTO " + in_a + " (" + stored +
       ") VALUES "
       "(1, 2024, b'1010101010', POINT(1.5, -2), '', 'it''s a \\\\ back\nline', 0.1e0 + 0.2e0, 1.1, "
       "18446744073709551615, 7, 12345678901234567890.0123456789, '2024-02-29 23:59:59.123456', NULL, TRUE, 0x00FF), "
       "(2, NULL, NULL, NULL, NULL, NULL, -1e300, NULL, 0, NULL, NULL, NULL, 'ş\"', FALSE, ''), "
       "(3, 1901, b'0', POINT(0, 0), 0x00, '''', 1e-300, -0.5, 1, -2147483648, -0.0000000001, '1000-01-01 00:00:00', "
       "'', NULL, NULL), "
       // A BOOLEAN is a TINYINT(1) and holds any such integer.
       "(4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 5, NULL)");
  // LIKE copies the whole definition, with the generated and invisible columns, so only row data
  // can make the checksums differ.
  exec("CREATE TABLE " + in_b + " LIKE " + in_a);
  exec("INSERT INTO " + in_b + " (" + stored + ") SELECT " + stored + " FROM " + in_a);
  // Every stored column is overwritten except id, which the generated WHERE clauses need to find
  // their rows.
  exec("UPDATE " + in_b +
       " SET y = 2000, bits = b'1', p = POINT(9, 9), bl = 'zz', t = 'zz', f = 9, fl = 9, u = 9, inv = 9, amount = 9, "
       "dt = '2000-01-01', `n``q` = 'zz', bo = TRUE, vb = 0x01");
  // CHECKSUM TABLE returns the table name and then the checksum, so field 1 is read. A failed
  // query gives an empty string besides the recorded failure.
  const auto sum = [&](const std::string& name) {
    auto r = manager_->run_query(h_, "CHECKSUM TABLE " + name, std::nullopt);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r && !r->rows.empty() ? dv::db::cell_to_text(r->rows[0].at(1)).value_or("NULL") : std::string();
  };
  // Without this the final comparison could pass on a copy that had never been changed.
  ASSERT_NE(sum(in_a), sum(in_b));

  const Json statements =
      reply("generate_update_statements", {{"database", a_}, {"table", table}, {"pkColumn", "id"}});
  ASSERT_EQ(statements.size(), 4u) << statements.dump();
  // Generated columns are read, never set; the invisible one is.
  const std::string first = statements[0].get<std::string>();
  // b'1010101010' is 512 + 128 + 32 + 8 + 2 = 682. The statement names the table without a
  // database, which is what lets the script run in b.
  EXPECT_EQ(first.rfind("UPDATE `o'r``d` SET `y` = 2024, `bits` = 682, `p` = 0x", 0), 0u) << first;
  EXPECT_EQ(first.find("`g` ="), std::string::npos) << first;
  EXPECT_EQ(first.find("`vg` ="), std::string::npos) << first;
  // The sum 0.1 + 0.2 appears with every digit its double needs, and 1.1 appears as the value a
  // FLOAT really holds. The largest BIGINT UNSIGNED does not fit a signed 64-bit integer and must
  // still come out whole.
  EXPECT_NE(first.find("`bl` = X'', `t` = 'it''s a \\\\ back\nline', `f` = 0.30000000000000004, `fl` = 1.100000023841858, "
                       "`u` = '18446744073709551615', `inv` = 7, "),
            std::string::npos)
      << first;
  // The leading zero byte of vb has to survive, and TRUE is written as the 1 it is stored as.
  EXPECT_NE(first.find("`n``q` = NULL, `bo` = 1, `vb` = 0x00FF WHERE `id` = 1;"), std::string::npos) << first;
  EXPECT_NE(statements[3].get<std::string>().find("`bo` = 5, "), std::string::npos) << statements[3];

  std::string script;
  for (const auto& s : statements) script += s.get<std::string>() + "\n";
  DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
  DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
  DV_SERVER_VALUE(user, "DV_MARIADB_USER");
  DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
  const auto ran = dv::test::run_process({"mariadb", "--no-defaults", "--protocol=TCP", "-h", host, "-P", port, "-u",
                                          user, "--default-character-set=utf8mb4", "--batch", b_},
                                         script, {"MYSQL_PWD=" + password});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_EQ(sum(in_a), sum(in_b));

  // No such table: no columns, no statements; a key that is no column, or
  // the only one to set, is refused before the rows are read.
  exec("CREATE TABLE only_key (id INT PRIMARY KEY, twice INT AS (id * 2))", a_);
  EXPECT_EQ(reply("generate_update_statements", {{"database", a_}, {"table", "nope"}, {"pkColumn", "id"}}),
            Json::array());
  // "ID" is refused although MariaDB itself ignores case in column names: the key must be spelled
  // as in the table.
  EXPECT_EQ(invoke("generate_update_statements", {{"handle", handle_}, {"database", a_}, {"table", table}, {"pkColumn", "ID"}})
                .error(),
            "\"ID\" kolonu tabloda yok");
  EXPECT_EQ(invoke("generate_update_statements", {{"handle", handle_}, {"database", a_}, {"table", "only_key"}, {"pkColumn", "id"}})
                .error(),
            "Anahtar dışında güncellenecek kolon yok");
  // A request without a database is answered with an empty list, not with an error.
  EXPECT_EQ(reply("generate_update_statements", {{"table", table}, {"pkColumn", "id"}}), Json::array());
}

}  // namespace
