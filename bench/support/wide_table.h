// The MariaDB table of 1,000,000 rows x 10 columns that the dump and sync
// benches read: every cell kind, a text with non-ASCII letters, bytes.
#pragma once

#include <cstdio>
#include <string>

#include "db/manager/manager.h"

namespace dv::bench {

constexpr const char* kWideDatabase = "dv_bench_dump";

// Creates (again) the database and its table wide on the session H.
inline bool make_wide_table(dv::db::DbManager& m, const dv::db::ConnectionHandle& h) {
  auto batch = m.execute_batch(
      h,
      {std::string("CREATE DATABASE IF NOT EXISTS ") + kWideDatabase + " CHARACTER SET utf8mb4",
       std::string("USE ") + kWideDatabase, "DROP TABLE IF EXISTS wide",
       "CREATE TABLE wide (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE, price DECIMAL(12,2), "
       "name VARCHAR(40), note TEXT, made DATETIME(3), day DATE, flag TINYINT(1), tag VARBINARY(16))",
       "INSERT INTO wide SELECT seq, seq * 7919, seq / 7.0, seq / 100, CONCAT('name-', seq), "
       "CONCAT('a note about row ', seq, ' çğış'), '2024-01-02 03:04:05.125' + INTERVAL seq SECOND, "
       "'2024-01-02' + INTERVAL (seq % 1000) DAY, seq % 2, UNHEX(LPAD(HEX(seq), 8, '0')) FROM seq_1_to_1000000"},
      std::nullopt, false);
  if (!batch) std::fprintf(stderr, "%s\n", batch.error().message().c_str());
  return batch.has_value();
}

}  // namespace dv::bench
