// The MariaDB table of 1,000,000 rows x 10 columns (or ROWS) that the dump
// and sync benches read: every cell kind, a text with non-ASCII letters,
// bytes; and its PostgreSQL twin for the sync bench.
#pragma once

#include <cstdio>
#include <string>

#include "db/manager/manager.h"

namespace dv::bench {

constexpr const char* kWideDatabase = "dv_bench_dump";

// Creates (again) the database and its table wide on the session H.
inline bool make_wide_table(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, long rows = 1000000,
                            const std::string& database = kWideDatabase) {
  auto batch = m.execute_batch(
      h,
      {"CREATE DATABASE IF NOT EXISTS " + database + " CHARACTER SET utf8mb4", "USE " + database,
       "DROP TABLE IF EXISTS wide",
       "CREATE TABLE wide (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE, price DECIMAL(12,2), "
       "name VARCHAR(40), note TEXT, made DATETIME(3), day DATE, flag TINYINT(1), tag VARBINARY(16))",
       "INSERT INTO wide SELECT seq, seq * 7919, seq / 7.0, seq / 100, CONCAT('name-', seq), "
       "CONCAT('a note about row ', seq, ' çğış'), '2024-01-02 03:04:05.125' + INTERVAL seq SECOND, "
       "'2024-01-02' + INTERVAL (seq % 1000) DAY, seq % 2, UNHEX(LPAD(HEX(seq), 8, '0')) FROM seq_1_to_" +
           std::to_string(rows)},
      std::nullopt, false);
  if (!batch) std::fprintf(stderr, "%s\n", batch.error().message().c_str());
  return batch.has_value();
}

// The same rows in the table wide of a PostgreSQL database, on the session
// H of that database.
inline bool make_postgres_wide_table(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, long rows) {
  auto batch = m.execute_batch(
      h,
      {"DROP TABLE IF EXISTS wide",
       "CREATE TABLE wide (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE PRECISION, price DECIMAL(12,2), "
       "name VARCHAR(40), note TEXT, made TIMESTAMP, day DATE, flag BOOLEAN, tag BYTEA)",
       "INSERT INTO wide SELECT g, g::bigint * 7919, g / 7.0, g / 100.0, 'name-' || g, "
       "'a note about row ' || g || ' çğış', TIMESTAMP '2024-01-02 03:04:05.125' + g * INTERVAL '1 second', "
       "DATE '2024-01-02' + g % 1000, g % 2 = 1, decode(lpad(to_hex(g), 8, '0'), 'hex') FROM generate_series(1, " +
           std::to_string(rows) + ") g"},
      std::nullopt, false);
  if (!batch) std::fprintf(stderr, "%s\n", batch.error().message().c_str());
  return batch.has_value();
}

}  // namespace dv::bench
