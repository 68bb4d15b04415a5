// The client dump's time left, walked through simulated runs: each table's
// rows arrive in chunks at the table's rate, batches of tables read side by
// side as the parallel dump reads them, with the server's estimates off as
// InnoDB's often are.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "backup/client_dump/table_rows.h"

namespace dv::backup {
namespace {

struct SimTable {
  std::uint64_t estimate;
  std::uint64_t rows;
  double rows_per_sec;
};

struct Point {
  double at;
  std::size_t table;
  std::uint64_t rows;  // the table's rows so far
  bool last;
};

struct Case {
  const char* name;
  std::vector<SimTable> tables;
  std::size_t readers;  // tables read at once
  bool steady;          // exact estimates and one rate: the time left never grows
};

// Every chunk's arrival, in time order; a batch of READERS tables starts
// when the one before it has ended.
std::vector<Point> points_of(const Case& c, std::uint64_t chunk) {
  std::vector<Point> out;
  double batch_start = 0;
  for (std::size_t at = 0; at < c.tables.size(); at += c.readers) {
    double batch_end = batch_start;
    for (std::size_t k = at; k < std::min(c.tables.size(), at + c.readers); ++k) {
      const SimTable& t = c.tables[k];
      for (std::uint64_t r = chunk;; r += chunk) {
        const std::uint64_t rows = std::min(r, t.rows);
        const double when = batch_start + static_cast<double>(rows) / t.rows_per_sec;
        out.push_back({when, k, rows, rows == t.rows});
        batch_end = std::max(batch_end, when);
        if (rows == t.rows) break;
      }
    }
    batch_start = batch_end;
  }
  std::stable_sort(out.begin(), out.end(), [](const Point& a, const Point& b) { return a.at < b.at; });
  return out;
}

TEST(ClientDumpTimeLeft, FallsAndStaysWithinTwiceTheTruthOnceATenthIsRead) {
  const std::vector<Case> cases = {
      {"three tables, exact, one rate", {{400000, 400000, 10000}, {300000, 300000, 10000}, {300000, 300000, 10000}},
       1, true},
      {"one small table before a big one", {{1000, 1000, 5000}, {999000, 999000, 5000}}, 1, true},
      {"many equal tables", std::vector<SimTable>(12, {250000, 250000, 20000}), 1, true},
      {"estimates low and high",
       {{70000, 100000, 8000}, {500000, 350000, 8000}, {200000, 260000, 8000}, {100000, 100000, 8000}}, 1, false},
      {"wide and narrow rows", {{300000, 300000, 12000}, {300000, 300000, 6000}, {400000, 400000, 9000}}, 1, false},
      {"four readers, eight tables",
       {{250000, 250000, 6000}, {250000, 240000, 6000}, {250000, 260000, 6000}, {250000, 250000, 6000},
        {250000, 250000, 6000}, {250000, 250000, 6000}, {250000, 250000, 6000}, {250000, 250000, 6000}},
       4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientDumpRowCount count;
    const ClientDumpRowCount::Clock::time_point zero{};
    const auto at = [&](double s) {
      return zero + std::chrono::duration_cast<ClientDumpRowCount::Clock::duration>(std::chrono::duration<double>(s));
    };
    count.begin(zero);
    std::uint64_t total = 0;
    for (const auto& t : c.tables) {
      count.expect(t.estimate);
      total += t.rows;
    }
    const std::vector<Point> points = points_of(c, 5000);
    const double end = points.back().at;
    std::vector<std::uint64_t> seen(c.tables.size(), 0);
    std::uint64_t previous = count.eta_secs(zero);
    EXPECT_EQ(previous, 0u) << "nothing read yet";
    for (const Point& p : points) {
      count.read(c.tables[p.table].estimate, seen[p.table], p.rows);
      seen[p.table] = p.rows;
      if (p.last) count.ended(c.tables[p.table].estimate, p.rows);
      const std::uint64_t eta = count.eta_secs(at(p.at));
      const double truth = end - p.at;
      if (c.steady) {
        EXPECT_LE(eta, previous == 0 ? eta : previous) << "grew at " << p.at << " s";
      }
      previous = eta;
      // Whole seconds blur the last two; where an estimate is off, so does
      // the table's error in the last tenth, which no reading can foresee.
      const double tail = c.steady ? 2 : std::max(2.0, end / 10);
      if (count.rows_read() * 10 >= total && truth >= tail) {
        EXPECT_GE(static_cast<double>(eta), truth / 2) << "at " << p.at << " s of " << end;
        EXPECT_LE(static_cast<double>(eta), truth * 2) << "at " << p.at << " s of " << end;
      }
    }
    EXPECT_EQ(count.rows_read(), total);
    EXPECT_EQ(count.eta_secs(at(end)), 0u) << "the run is over";
  }
}

TEST(ClientDumpTimeLeft, RowsPastTheEstimatesLeaveNoTimeRatherThanWrapping) {
  const ClientDumpRowCount::Clock::time_point zero{};
  const auto three = zero + std::chrono::seconds(3);
  ClientDumpRowCount count;
  count.begin(zero);
  count.expect(100);
  count.read(100, 0, 150);
  EXPECT_EQ(count.eta_secs(three), 0u);
  count.ended(100, 150);
  EXPECT_EQ(count.eta_secs(three), 0u);
  count.ended(500, 10);  // an estimate larger than everything expected
  EXPECT_EQ(count.eta_secs(three), 0u);
  ClientDumpRowCount none;
  none.begin(zero);
  none.expect(1000);
  EXPECT_EQ(none.eta_secs(three), 0u) << "no rate before the first row";
}

}  // namespace
}  // namespace dv::backup
