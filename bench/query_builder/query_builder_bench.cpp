// generate_select of a 40-table, 300-column, 60-join model in every dialect,
// against sqlite3_prepare_v2 of the SQLite text over the same tables in
// :memory:. `--write DIR` leaves the MySQL tables and text there for run.sh,
// which times MariaDB's PREPARE of it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "query_builder/generate.h"

namespace {

namespace qb = dv::query_builder;

// The joins use columns 0, 1 and 2 of their tables, so the two sizes must leave each joined table
// at least three columns.
constexpr int kTables = 40;
constexpr int kColumns = 300;

std::string table_name(int t) { return "tablo_" + std::to_string(t); }
std::string column_name(int t, int c) { return "t" + std::to_string(t) + "_kolon_" + std::to_string(c); }
// Spreads the remainder over the first tables: 300 / 40 is 7 with 20 left over, so tables 0 to 19
// get 8 columns and 20 to 39 get 7, which makes 160 + 140 = 300.
int columns_of(int t) { return kColumns / kTables + (t < kColumns % kTables ? 1 : 0); }

// A chain of 39 lines from each table to the next and 21 more two apart,
// which join the ON part of a table already placed; every column shown,
// every tenth filtered, three sorted, a limit.
qb::QueryModel bench_model() {
  qb::QueryModel m;
  for (int t = 0; t < kTables; ++t) m.tables.push_back({"id" + std::to_string(t), std::nullopt, table_name(t), "a" + std::to_string(t)});
  // n counts columns across all tables and is not reset per table, so the picks below are spread
  // over the whole model.
  int n = 0;
  for (int t = 0; t < kTables; ++t) {
    for (int c = 0; c < columns_of(t); ++c, ++n) {
      qb::SelectColumn col;
      col.table_id = "id" + std::to_string(t);
      col.column = column_name(t, c);
      if (n % 10 == 3) col.filter = "> " + std::to_string(n);
      if (n % 10 == 7) col.or_filters = {"IS NULL", "< 0"};
      // Picks n = 5, 105 and 205: the first and last descending, the middle one ascending. Their
      // sort_order values are 295, 195 and 95, so sort order runs against column order.
      if (n % 100 == 5) {
        col.sort = n % 200 == 5 ? qb::SortDirection::Desc : qb::SortDirection::Asc;
        col.sort_order = static_cast<std::uint32_t>(kColumns - n);
      }
      m.columns.push_back(std::move(col));
    }
  }
  // Stops one table short because each line reaches t + 1. Tables 1, 5, 9 and so on up to 37 start
  // a left join, ten of the 39.
  for (int t = 0; t + 1 < kTables; ++t)
    m.joins.push_back({"j" + std::to_string(t), t % 4 == 1 ? qb::JoinType::Left : qb::JoinType::Inner,
                       "id" + std::to_string(t), column_name(t, 0), "id" + std::to_string(t + 1), column_name(t + 1, 1),
                       qb::JoinOperator::Eq});
  // Runs from the later table back to the earlier, the last from table 22 to table 20. The chain
  // above already links both ends.
  for (int k = 0; k < 21; ++k)
    m.joins.push_back({"k" + std::to_string(k), qb::JoinType::Inner, "id" + std::to_string(k + 2), column_name(k + 2, 2),
                       "id" + std::to_string(k), column_name(k, 2), qb::JoinOperator::Le});
  m.limit = 100;
  return m;
}

// Built on the first call and then shared, so later iterations time the generator and not the
// building of the model.
const qb::QueryModel& model() {
  static const qb::QueryModel m = bench_model();
  return m;
}

// Returns all 40 statements in one string, each ended by a semicolon. Names come from the same
// helpers as the model, so the generated SELECT finds its tables.
std::string create_tables(char quote) {
  std::string out;
  for (int t = 0; t < kTables; ++t) {
    out += "CREATE TABLE " + std::string(1, quote) + table_name(t) + quote + " (";
    for (int c = 0; c < columns_of(t); ++c) out += (c ? ", " : "") + std::string(1, quote) + column_name(t, c) + quote + " INTEGER";
    out += ");\n";
  }
  return out;
}

// kNames labels these by position, and DenseRange(0, 5) below walks the same indexes; a new
// dialect needs all three changed.
constexpr qb::QbDialect kDialects[] = {qb::QbDialect::Mysql,  qb::QbDialect::Mariadb, qb::QbDialect::Mssql,
                                       qb::QbDialect::Postgres, qb::QbDialect::Sqlite, qb::QbDialect::Oracle};
constexpr const char* kNames[] = {"mysql", "mariadb", "mssql", "postgres", "sqlite", "oracle"};

void BM_GenerateSelect(benchmark::State& state) {
  const auto dialect = kDialects[state.range(0)];
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = qb::generate_select(model(), dialect, false);
    if (!text) state.SkipWithError(text.error().c_str());
    bytes = text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(kNames[state.range(0)]);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GenerateSelect)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_SqlitePrepare(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  if (sqlite3_exec(db, create_tables('"').c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    state.SkipWithError(sqlite3_errmsg(db));
  // The tables and the text are made before the loop, so only prepare and finalize are timed. The
  // statement is never stepped, so the tables can stay empty.
  const std::string text = *qb::generate_select(model(), qb::QbDialect::Sqlite, false);
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    // Each statement has to be finalized, since sqlite3_close refuses to close a connection that
    // still has one open.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_SqlitePrepare)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Handled before the benchmark library sees the arguments, so writing the files runs no
  // benchmark. The tables are quoted with backquotes here to suit MySQL, against double quotes for
  // SQLite.
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    std::ofstream(std::string(argv[2]) + "/tables.sql") << create_tables('`');
    std::ofstream(std::string(argv[2]) + "/select.sql") << *qb::generate_select(model(), qb::QbDialect::Mysql, false);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
