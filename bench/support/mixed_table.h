// The mixed table the run_query benches read on every engine: an id, two
// ints, two decimals, two varchar(40) of 20 to 40 characters with Turkish
// letters, two dates and a text that is NULL in a third of the rows. Each
// engine fills it with its own row generator, so the values agree but for
// how each rounds a decimal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "db/manager/manager.h"
#include "profiles/session_config.h"

namespace dv::bench {

constexpr std::size_t kMixedRows = 200000;
constexpr const char* kMixedQuery = "SELECT * FROM mixed ORDER BY id";

// The statements that make (again) the table mixed of ROWS rows on an
// engine's database.
inline std::vector<std::string> mixed_table_statements(dv::profiles::EngineKind kind, std::size_t rows) {
  using dv::profiles::EngineKind;
  const std::string n = std::to_string(rows);
  const std::string create =
      "CREATE TABLE mixed (id INTEGER PRIMARY KEY, qty INTEGER, stock INTEGER, price DECIMAL(12,2), "
      "rate DECIMAL(10,4), name VARCHAR(40), city VARCHAR(40), born DATE, joined DATE, note ";
  switch (kind) {
    case EngineKind::Mysql:
      return {"DROP TABLE IF EXISTS mixed", create + "TEXT)",
              "INSERT INTO mixed SELECT seq, seq % 1000, seq * 3, seq / 100, seq / 7, "
              "CONCAT('müşteri numarası ', LPAD(seq, 6, '0'), REPEAT('a', seq % 18)), "
              "CONCAT('İstanbul Kadıköy ', seq % 97, REPEAT('ş', 2 + seq % 20)), "
              "'1960-01-01' + INTERVAL (seq % 15000) DAY, '2020-01-01' + INTERVAL (seq % 2000) DAY, "
              "IF(seq % 3 = 0, NULL, CONCAT('bir not: satır ', seq, ' için açıklama')) FROM seq_1_to_" + n};
    case EngineKind::Postgres:
      return {"DROP TABLE IF EXISTS mixed", create + "TEXT)",
              "INSERT INTO mixed SELECT g, g % 1000, g * 3, g / 100.0, g / 7.0, "
              "'müşteri numarası ' || lpad(g::text, 6, '0') || repeat('a', g % 18), "
              "'İstanbul Kadıköy ' || g % 97 || repeat('ş', 2 + g % 20), "
              "DATE '1960-01-01' + g % 15000, DATE '2020-01-01' + g % 2000, "
              "CASE WHEN g % 3 = 0 THEN NULL ELSE 'bir not: satır ' || g || ' için açıklama' END "
              "FROM generate_series(1, " + n + ") g",
              "VACUUM ANALYZE mixed"};
    case EngineKind::Sqlite:
      return {"DROP TABLE IF EXISTS mixed", create + "TEXT)",
              "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + n +
                  ") INSERT INTO mixed SELECT i, i % 1000, i * 3, round(i / 100.0, 2), round(i / 7.0, 4), "
                  "'müşteri numarası ' || printf('%06d', i) || substr('aaaaaaaaaaaaaaaaa', 1, i % 18), "
                  "'İstanbul Kadıköy ' || (i % 97) || substr('şşşşşşşşşşşşşşşşşşşşş', 1, 2 + i % 20), "
                  "date('1960-01-01', '+' || (i % 15000) || ' days'), "
                  "date('2020-01-01', '+' || (i % 2000) || ' days'), "
                  "CASE WHEN i % 3 = 0 THEN NULL ELSE 'bir not: satır ' || i || ' için açıklama' END FROM s"};
    case EngineKind::Interbase:
      // The text is a VARCHAR here: a Firebird TEXT is a blob, fetched by
      // a round trip of its own per value on either side.
      return {"RECREATE TABLE mixed (id INTEGER NOT NULL PRIMARY KEY, qty INTEGER, stock INTEGER, "
              "price DECIMAL(12,2), rate DECIMAL(10,4), name VARCHAR(40), city VARCHAR(40), born DATE, "
              "joined DATE, note VARCHAR(60))",
              "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= " + n +
                  ") DO BEGIN INSERT INTO mixed VALUES (:i, MOD(:i, 1000), :i * 3, CAST(:i AS NUMERIC(12,2)) / 100, "
                  "CAST(:i AS NUMERIC(18,4)) / 7, 'müşteri numarası ' || LPAD(:i, 6, '0') || "
                  "LPAD('', MOD(:i, 18), 'a'), 'İstanbul Kadıköy ' || MOD(:i, 97) || LPAD('', 2 + MOD(:i, 20), 'ş'), "
                  "DATEADD(MOD(:i, 15000) DAY TO DATE '1960-01-01'), DATEADD(MOD(:i, 2000) DAY TO DATE '2020-01-01'), "
                  "CASE WHEN MOD(:i, 3) = 0 THEN NULL ELSE 'bir not: satır ' || :i || ' için açıklama' END); "
                  "i = i + 1; END END"};
    default: return {};
  }
}

// Makes the table on the session H (of the database it belongs in); says why
// not on stderr.
inline bool make_mixed_table(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, dv::profiles::EngineKind kind,
                             const dv::db::OptText& database = std::nullopt, std::size_t rows = kMixedRows) {
  // Outside a transaction: PostgreSQL runs no VACUUM in one.
  auto batch = m.execute_batch(h, mixed_table_statements(kind, rows), database, false);
  if (!batch) std::fprintf(stderr, "%s\n", batch.error().message().c_str());
  return batch.has_value();
}

}  // namespace dv::bench
