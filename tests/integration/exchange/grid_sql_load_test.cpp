// The grid export's SQL text of every cell kind, loaded by each server's own
// client (sqlite3, mariadb, psql) and read back through the engines equal,
// cell for cell: quoting, escapes, bytes, booleans and doubles at the ends
// of their range.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "db/manager/manager.h"
#include "export/grid/grid_export.h"
#include "integration/exchange/servers_fixture.h"
#include "support/temp_dir.h"

namespace dv::export_ {
namespace {

using dv::db::Bytes;
using dv::db::CellList;
using dv::db::CellValue;
using dv::db::ColumnMeta;
using dv::profiles::EngineKind;
using dv::profiles::SessionConfig;

// The text ends at the first NUL of the literal, so zero bytes are tested through bytes() instead.
CellValue text(const char* s) { return CellValue{std::string(s)}; }
CellValue bytes(std::initializer_list<std::uint8_t> b) { return CellValue{Bytes(b)}; }
CellValue num(double x) { return CellValue{x}; }
CellValue integer(std::int64_t n) { return CellValue{n}; }

constexpr double kInf = std::numeric_limits<double>::infinity();

// A boolean comes back as 1 or 0 from a family without booleans.
bool same(const CellValue& want, const CellValue& got) {
  // Only the wanted side may be a boolean here: true matches the integer 1 and false matches 0.
  // When the engine returns a real boolean, the inner test fails and the plain comparison at the
  // end decides.
  if (const bool* b = std::get_if<bool>(&want)) {
    if (const auto* n = std::get_if<std::int64_t>(&got)) return *n == (*b ? 1 : 0);
  }
  // Doubles must survive the trip exactly, so there is no tolerance. NaN never equals itself and
  // needs its own test. A double that comes back as another type leaves y null and counts as a
  // mismatch.
  if (const double* x = std::get_if<double>(&want)) {
    const double* y = std::get_if<double>(&got);
    return y && (*x == *y || (std::isnan(*x) && std::isnan(*y)));
  }
  // Variants are equal only when they hold the same alternative, so NULL differs from an empty
  // text, and a text differs from bytes with the same content.
  return want == got;
}

std::string describe(const CellValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using V = std::decay_t<decltype(x)>;
        // Bytes show only their length, so two blobs of equal size but different content print
        // alike in a failure message.
        if constexpr (std::is_same_v<V, std::monostate>) return "NULL";
        else if constexpr (std::is_same_v<V, bool>) return x ? "true" : "false";
        else if constexpr (std::is_same_v<V, std::int64_t>) return std::to_string(x);
        else if constexpr (std::is_same_v<V, double>) {
          // Seventeen significant digits tell any two doubles apart. The longest finite result,
          // such as -1.7976931348623157e+308, has 24 characters and fits.
          char buf[40];
          std::snprintf(buf, sizeof buf, "%.17g", x);
          return buf;
        } else if constexpr (std::is_same_v<V, std::string>) return "'" + x + "'";
        else return "bytes(" + std::to_string(x.size()) + ")";
      },
      v);
}

// Columns: a boolean, an integer, a double, a text whose name holds every
// quote character, bytes; the first cell of a row is its key.
const std::vector<ColumnMeta> kColumns = {
    {"k", std::nullopt}, {"b", std::nullopt}, {"n", std::nullopt},
    {"x", std::nullopt}, {"n'o\"t`e", std::nullopt}, {"data", std::nullopt}};

// Keys must be unique and ascending, because rows are read back ordered by k and compared by
// position. Row 2 has empty bytes and row 3 an empty text beside NULL bytes, to keep empty apart
// from NULL. Row 4 puts client commands at the start of lines inside a text, where a client that
// lost track of the quotes would run them. Texts such as NULL, 0x41 and x'41' look like SQL
// literals but must stay text.
std::vector<CellList> common_rows() {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  // The digits of this value without the sign are one above the int64 maximum, which makes it a
  // hard case for a parser that reads the minus separately.
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  return {
      {{integer(1), CellValue{true}, integer(max), num(0.1), text("it's a \\ back\\slash \\' \\\\"),
        bytes({0x00, 0xAB, 0xFF})}},
      {{integer(2), CellValue{false}, integer(min), num(-1.5), text("çok\nsatırlı\r\nnot\rşğüİı 😀\t"), bytes({})}},
      {{integer(3), CellValue{}, integer(0), num(1e300), text(""), CellValue{}}},
      {{integer(4), CellValue{}, CellValue{}, num(1e-300),
        text("--;/* */ $$ \"x\"\n.quit\n\\q\ndelimiter //\n\\."), bytes({0x5C, 0x27, 0x0A})}},
      {{integer(5), CellValue{true}, integer(-1), num(std::numeric_limits<double>::denorm_min()), text("NULL"),
        bytes({0x00})}},
      {{integer(6), CellValue{false}, integer(1), num(std::numeric_limits<double>::max()), text("0x41"),
        bytes({0x22})}},
      {{integer(7), CellValue{false}, integer(2), num(18446744073709551615.0), text("x'41'"), CellValue{}}},
      {{integer(8), CellValue{true}, integer(3), num(-123456.789e-12), text("N'a'"), CellValue{}}},
      {{integer(9), CellValue{true}, integer(4), num(1.2345678901234567e21), text("é"), CellValue{}}},
      {{integer(10), CellValue{true}, integer(5), CellValue{}, CellValue{}, CellValue{}}},
  };
}

struct Family {
  const char* label;
  EngineKind kind;
  std::string create;              // the table in the family's own DDL
  // These rows follow the common ones, so their keys have to be above 10 and ascending too.
  std::vector<CellList> own_rows;  // values only this family holds
};

Family family(EngineKind kind) {
  // Each DDL doubles its own quote character inside the odd column name: the double quote for
  // SQLite and PostgreSQL, the backtick for MariaDB. MariaDB gets no extra rows because its DOUBLE
  // holds neither infinity nor NaN; SQLite has no NaN row because it stores NaN as NULL.
  const Family all[] = {
      {"sqlite",
       EngineKind::Sqlite,
       "CREATE TABLE \"grid.export\" (k INTEGER PRIMARY KEY, b INTEGER, n INTEGER, x REAL, \"n'o\"\"t`e\" TEXT, "
       "data BLOB);",
       {{{integer(20), CellValue{}, CellValue{}, num(kInf), CellValue{}, CellValue{}}},
        {{integer(21), CellValue{}, CellValue{}, num(-kInf), CellValue{}, CellValue{}}}}},
      {"mariadb",
       EngineKind::Mysql,
       "CREATE TABLE `grid.export` (k INT PRIMARY KEY, b BOOLEAN, n BIGINT, x DOUBLE, `n'o\"t``e` LONGTEXT, data "
       "LONGBLOB) CHARACTER SET utf8mb4;",
       {}},
      {"postgres",
       EngineKind::Postgres,
       "CREATE TABLE \"grid.export\" (k INT PRIMARY KEY, b BOOLEAN, n BIGINT, x DOUBLE PRECISION, \"n'o\"\"t`e\" "
       "TEXT, data BYTEA);",
       {{{integer(20), CellValue{}, CellValue{}, num(kInf), CellValue{}, CellValue{}}},
        {{integer(21), CellValue{}, CellValue{}, num(-kInf), CellValue{}, CellValue{}}},
        {{integer(22), CellValue{}, CellValue{}, num(std::nan("")), CellValue{}, CellValue{}}}}},
  };
  for (const Family& f : all) {
    if (f.kind == kind) return f;
  }
  // A kind that is not in the table gets the SQLite entry.
  return all[0];
}

class GridSqlLoad : public dv::test::ManagerTest {
 protected:
  // The SQL export loaded by CLIENT, then read back through READER's session.
  void load_and_compare(const Family& f, const SessionConfig& reader,
                        const std::function<dv::test::ProcessResult(const std::string&)>& client) {
    std::vector<CellList> rows = common_rows();
    rows.insert(rows.end(), f.own_rows.begin(), f.own_rows.end());
    // Headers on with LF, off (values in table order) with CR LF.
    for (const bool headers : {true, false}) {
      SCOPED_TRACE(headers ? "headers, LF" : "no headers, CRLF");
      ExportOptions o;
      o.headers = headers;
      o.line_ending = headers ? "\n" : "\r\n";
      // The script creates the table as grid.export, so the INSERTs reach it only if the export
      // trims the outer spaces and quotes the name as one identifier, not as schema and table.
      o.table_name = "  grid.export ";
      // The drop comes first because the second pass finds the table of the first one still there,
      // filled with the same keys.
      const std::string script =
          "DROP TABLE IF EXISTS " + std::string(f.kind == EngineKind::Mysql ? "`grid.export`" : "\"grid.export\"") +
          ";\n" + f.create + "\n" + format_grid_export(kColumns, rows, ExportFormat::Sql, o, f.kind);
      const auto loaded = client(script);
      ASSERT_EQ(loaded.exit_code, 0) << loaded.err << "\n" << script;
      const auto h = open(reader);
      // SELECT * returns the columns in table order, which must match kColumns because cells are
      // paired by index.
      const std::string select = f.kind == EngineKind::Mysql ? "SELECT * FROM `grid.export` ORDER BY k"
                                                             : "SELECT * FROM \"grid.export\" ORDER BY k";
      auto back = m_.run_query(h, select, std::nullopt);
      ASSERT_TRUE(back) << back.error().message();
      // The row count, and below it the cell count, are fatal checks since the loops index both
      // sides.
      ASSERT_EQ(back->rows.size(), rows.size());
      for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(back->rows[r].size(), kColumns.size());
        for (std::size_t c = 0; c < kColumns.size(); ++c) {
          // A mismatch does not stop the loop, so one run reports every bad cell. The row printed
          // is a position, not the key: key 20 shows as row 11.
          EXPECT_TRUE(same(rows[r].cells[c], back->rows[r][c]))
              << f.label << " row " << r + 1 << " column " << kColumns[c].name << ": wrote "
              << describe(rows[r].cells[c]) << ", read " << describe(back->rows[r][c]);
        }
      }
      (void)m_.disconnect(h);
    }
  }

  // The process id keeps the databases of test runs at the same time on one server apart.
  const std::string tag_ = std::to_string(::getpid());
};

TEST_F(GridSqlLoad, Sqlite3LoadsEveryCellKind) {
  const dv::test::TempDir dir;
  SessionConfig lite;
  lite.name = "lite";
  lite.db_type = EngineKind::Sqlite;
  lite.database = (dir.path() / "grid.db").string();
  // Client and reader share the data only through this file, so dir has to outlive the call.
  load_and_compare(family(EngineKind::Sqlite), lite,
                   [&](const std::string& s) { return dv::test::sqlite3_client(*lite.database, s); });
}

TEST_F(GridSqlLoad, MariadbClientLoadsEveryCellKind) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  const std::string db = "dv_grid_sql_" + tag_;
  // The admin session starts without a default database, since the one for the test does not exist
  // yet.
  maria.database.reset();
  const auto admin = open(maria);
  exec(admin, "DROP DATABASE IF EXISTS `" + db + "`");
  // utf8mb4 is needed for the emoji in the common rows, which takes four bytes in UTF-8.
  exec(admin, "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4");
  SessionConfig reader = maria;
  reader.database = db;
  load_and_compare(family(EngineKind::Mysql), reader,
                   [&](const std::string& s) { return dv::test::mariadb_client(maria, db, s); });
  exec(admin, "DROP DATABASE `" + db + "`");
}

TEST_F(GridSqlLoad, PsqlLoadsEveryCellKind) {
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  const std::string db = "dv_grid_sql_" + tag_;
  // PostgreSQL sessions always belong to a database, so the admin stays in the profile's own while
  // it creates and drops the other.
  const auto admin = open(pg);
  exec(admin, "DROP DATABASE IF EXISTS \"" + db + "\"");
  exec(admin, "CREATE DATABASE \"" + db + "\"");
  SessionConfig reader = pg;
  reader.database = db;
  load_and_compare(family(EngineKind::Postgres), reader,
                   [&](const std::string& s) { return dv::test::psql_client(pg, db, s); });
  // PostgreSQL refuses to drop a database that still has sessions, so the reader must have
  // disconnected by now.
  exec(admin, "DROP DATABASE \"" + db + "\"");
}

}  // namespace
}  // namespace dv::export_
