// The procedure generators on a PostgreSQL session: refused, nothing sent.
#include <gtest/gtest.h>

#include "postgres_env.h"
#include "support/procgen_refusals.h"

namespace {

TEST(PostgresProcgen, GeneratorsAreRefusedAndNothingIsSent) {
  DV_POSTGRES_PROFILE(p);
  p.id = "pg-procgen";
  dv::test::expect_procgen_refused_on(p);
}

}  // namespace
