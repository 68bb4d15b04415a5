// The report commands on a Firebird session: every row is refused before
// any SQL.
#include <gtest/gtest.h>

#include "firebird_env.h"
#include "support/report_refusals.h"

namespace {

TEST(FirebirdReports, EveryRowIsRefusedAndNothingIsSent) {
  DV_FIREBIRD_PROFILE(p);
  p.id = "fb-reports";
  dv::test::expect_refused_on(p, "Firebird");
}

}  // namespace
