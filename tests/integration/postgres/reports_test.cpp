// The report commands on a PostgreSQL session: every row is refused before
// any SQL (the server would take the catalog texts and answer empty lists).
#include <gtest/gtest.h>

#include "postgres_env.h"
#include "support/report_refusals.h"

namespace {

TEST(PostgresReports, EveryRowIsRefusedAndNothingIsSent) {
  DV_POSTGRES_PROFILE(p);
  p.id = "pg-reports";
  dv::test::expect_refused_on(p, "PostgreSQL");
}

}  // namespace
